#pragma once
// The board's variable store in SMM: the variable driver (varsmm.efi or libvarsmm.so, the
// image beside the board library) dispatched into an SMM environment over the board's flash chip,
// so that the NVRAM lives in NVAR format in the areas at 0x500000 and 0x530000. The firmware's
// variable interface (used by the mailbox SMI 0x90 and the variable service 0xEF) is served through
// the driver's SMM variable protocol.
//
// The driver starts at the first variable request, after a saved board state has been loaded
// into the flash. Its firmware volume holds the defaults file with the setup variables, which
// the driver takes at the first start of a board whose NVRAM has no defaults yet.
// A driver that cannot start (no image, an image that fails, another board of the process
// running it) is an error: every variable request answers EFI_NOT_READY, failed() turns true
// and error() says why, and the hosts report it (StartFailure).
//
// The machine keeps running between commands: the volatile store and how far the boot has
// come are a persistent part ("running") of the board state, handed to the driver at its next
// start as the boot-time half hands over its volatile store; Reset() forgets both, so the next
// start is a new boot from flash. Platform SMM services of the floors above firmware (the 64-bit
// board's crypto service) join each environment through AddPlatformService.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board/firmware/flash_access.h"
#include "board/firmware/smm/smm_environment.h"
#include "board/firmware/variable_services.h"
#include "board/profile/board.h"

namespace board {

// The firmware's variable interface over the SMM variable protocol.
class SmmVariableProtocolServices : public VariableServices {
  public:
    explicit SmmVariableProtocolServices(const SMM_VARIABLE_PROTOCOL* protocol)
        : protocol_(protocol) {}
    uint64_t GetVariable(const std::u16string& name, const Guid& guid, uint32_t* attributes,
                         std::vector<uint8_t>* data) override;
    uint64_t SetVariable(const std::u16string& name, const Guid& guid, uint32_t attributes,
                         const std::vector<uint8_t>& data) override;

  private:
    const SMM_VARIABLE_PROTOCOL* protocol_;
};

class SmmVariables : public BoardPart {
  public:
    static constexpr const char* kPartName = "smm-variables";

    explicit SmmVariables(Board& board);
    ~SmmVariables() override;

    static SmmVariables* Of(Board& board);
    // The driver image the board uses, beside the board library: varsmm.efi (the firmware
    // form, loaded by the SMM environment's PE loader) where the tree built it, else
    // libvarsmm.so.
    static std::string DriverPath();
    static std::string EfiImagePath();
    static std::string SharedObjectPath();
    // Another image for this board's driver (a test's); only before the driver starts.
    void SetDriverPath(std::string path) { driverPath_ = std::move(path); }

    // Dispatches the driver when it is not running yet; false (see error()) when it cannot run.
    bool EnsureRunning();
    bool Running() const { return services_ != nullptr; }
    // A variable request found that the driver cannot run.
    bool Failed() const { return failed_; }
    const std::string& Error() const { return error_; }

    // Empty while the board's variables are served or were never asked for; otherwise what a
    // host reports: the driver could not start, and why.
    static std::string StartFailure(Board& board);
    SmmEnvironment* Environment() { return env_.get(); }

    // How far the boot has come; it only moves forward until the board is reset.
    enum class Phase : uint8_t { kPreBoot = 0, kBootTime = 1, kRuntime = 2 };
    Phase CurrentPhase() const { return phase_; }
    // Runs the boot on to the phase: the end of pre-boot, then exit boot services. False (see
    // error()) when the driver cannot run or the board is already past the phase.
    bool BootTo(Phase phase);
    // A reboot: volatile state and boot progress are forgotten.
    void Reset();
    // Installs a platform SMM service into every environment before the driver is dispatched.
    using PlatformService = std::function<void(SmmEnvironment&)>;
    void AddPlatformService(PlatformService install) {
        platformServices_.push_back(std::move(install));
    }

  private:
    class Lazy : public VariableServices {
      public:
        explicit Lazy(SmmVariables& owner) : owner_(owner) {}
        uint64_t GetVariable(const std::u16string& name, const Guid& guid, uint32_t* attributes,
                             std::vector<uint8_t>* data) override;
        uint64_t SetVariable(const std::u16string& name, const Guid& guid, uint32_t attributes,
                             const std::vector<uint8_t>& data) override;

      private:
        SmmVariables& owner_;
    };

    Board& board_;
    std::unique_ptr<FlashAccess> flash_;
    std::unique_ptr<SmmEnvironment> env_;
    std::unique_ptr<SmmVariableProtocolServices> services_;
    Lazy lazy_{*this};
    bool Start();
    void Advance(Phase phase);

    std::vector<uint8_t> savedVolatile_;  // the volatile store handed over at the next start
    Phase phase_ = Phase::kPreBoot;
    std::vector<PlatformService> platformServices_;
    std::string driverPath_;
    bool plugged_ = false;
    bool failed_ = false;
    std::string error_;
};

}  // namespace board
