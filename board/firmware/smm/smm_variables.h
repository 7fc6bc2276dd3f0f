#pragma once
// The board's variable store in SMM: the variable driver (varsmm.efi or libvarsmm.so, the
// image beside the board library) dispatched into an SMM environment over the board's flash chip, so that the
// NVRAM lives in NVAR format in the areas at 0x500000 and 0x530000. The firmware's variable
// interface (used by the mailbox SMI 0x90 and the variable service 0xEF) is served through
// the driver's SMM variable protocol.
//
// The driver starts at the first variable request, after a saved board state has been loaded
// into the flash. Its firmware volume holds the defaults file with the setup variables, which
// the driver takes at the first start of a board whose NVRAM has no defaults yet.
// Without the driver image, or while another board of the process runs it, the board keeps its
// interim store.
#include <memory>
#include <string>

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
    uint64_t getVariable(const std::u16string& name, const Guid& guid, uint32_t* attributes,
                         std::vector<uint8_t>* data) override;
    uint64_t setVariable(const std::u16string& name, const Guid& guid, uint32_t attributes,
                         const std::vector<uint8_t>& data) override;

  private:
    const SMM_VARIABLE_PROTOCOL* protocol_;
};

class SmmVariables : public BoardPart {
  public:
    static constexpr const char* kPartName = "smm-variables";

    explicit SmmVariables(Board& board);
    ~SmmVariables() override;

    static SmmVariables* of(Board& board);
    // The driver image the board uses, beside the board library: varsmm.efi (the firmware
    // form, loaded by the SMM environment's PE loader) where the tree built it, else
    // libvarsmm.so.
    static std::string driverPath();
    static std::string EfiImagePath();
    static std::string SharedObjectPath();

    // Dispatches the driver when it is not running yet; false (see error()) when it cannot run.
    bool ensureRunning();
    bool running() const { return services_ != nullptr; }
    const std::string& error() const { return error_; }
    SmmEnvironment* environment() { return env_.get(); }

  private:
    class Lazy : public VariableServices {
      public:
        explicit Lazy(SmmVariables& owner) : owner_(owner) {}
        uint64_t getVariable(const std::u16string& name, const Guid& guid, uint32_t* attributes,
                             std::vector<uint8_t>* data) override;
        uint64_t setVariable(const std::u16string& name, const Guid& guid, uint32_t attributes,
                             const std::vector<uint8_t>& data) override;

      private:
        VariableServices& target();
        SmmVariables& owner_;
    };

    Board& board_;
    std::unique_ptr<FlashAccess> flash_;
    std::unique_ptr<SmmEnvironment> env_;
    std::unique_ptr<SmmVariableProtocolServices> services_;
    Lazy lazy_{*this};
    bool plugged_ = false;
    bool failed_ = false;
    std::string error_;
};

}  // namespace board
