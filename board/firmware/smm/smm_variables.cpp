/*
 * Starts the board's variable driver on demand and passes variable requests on to it. The
 * constructor plugs a lazy service into the platform firmware; a request on it goes through
 * EnsureRunning, which calls Start to build flash access and environment, dispatch the image and
 * wrap the driver's protocol. EnsureRunning then seeds a new board or replays the saved boot phase
 * on a resumed one. BootTo moves a running board forward, and Reset drops it all so that the next
 * request boots afresh.
 */
#include "board/firmware/smm/smm_variables.h"

#include <cstring>
#include <filesystem>

#include "board/firmware/flash_smi/flash_firmware.h"
#include "board/firmware/platform_firmware.h"
#include "board/firmware/smm/boot_manager.h"
#include "board/firmware/smm/defaults_file.h"
#include "board/firmware/smm/fan_setup.h"
#include "board/firmware/smm/secure_boot_platform.h"
#include "board/firmware/smm/variable_smi_client.h"
#include "board/profile/shared_library.h"

namespace board {

namespace {

void AddSmmVariables(Board& board) { board.Add<SmmVariables>(SmmVariables::kPartName, board); }

// The driver image keeps its state in one process-wide instance, and the SMM environment's
// tables answer for the most recent environment: one board at a time may run it.
const SmmVariables* g_running = nullptr;

// The interface speaks 64-bit status values; a 32-bit driver's error bit is bit 31.
uint64_t Widen(EFI_STATUS s) {
    // Success and warnings pass unchanged. An error such as 0x8000000E from a 32-bit driver loses
    // bit 31, leaving 0x0E, and gets the 64-bit error bit instead.
    if (!EFI_ERROR(s)) return s;
    return efi::kErrorBit | (static_cast<uint64_t>(s) & ~static_cast<uint64_t>(EFI_MAX_BIT));
}

// A plain byte copy without reordering, so Guid must hold its bytes in EFI_GUID's memory layout.
EFI_GUID EfiGuid(const Guid& g) {
    EFI_GUID e;
    std::memcpy(&e, g.bytes.data(), sizeof e);
    return e;
}

}  // namespace

// After the platform firmware (10) and the flash (20).
BSP_BOARD_PART(SmmVariables::kPartName, 30, AddSmmVariables);

// Asks with size 0 first to learn the length, then fetches into a buffer of that size. On failure
// the caller's outputs stay untouched.
uint64_t SmmVariableProtocolServices::GetVariable(const std::u16string& name, const Guid& guid,
                                                  uint32_t* attributes,
                                                  std::vector<uint8_t>* data) {
    EFI_GUID g = EfiGuid(guid);
    UINT32 a = 0;
    UINTN size = 0;
    EFI_STATUS s = protocol_->SmmGetVariable(name.c_str(), &g, &a, &size, nullptr);
    std::vector<uint8_t> buffer;
    // The second try covers a length that changed between calls; after that the too-small status
    // goes back to the caller.
    for (int tries = 0; s == EFI_BUFFER_TOO_SMALL && tries < 2; ++tries) {
        buffer.resize(size);
        s = protocol_->SmmGetVariable(name.c_str(), &g, &a, &size, buffer.data());
    }
    if (s != EFI_SUCCESS) return Widen(s);
    // The driver may deliver less than the buffer holds, so the vector is cut to the size it
    // reported last.
    buffer.resize(size);
    if (attributes != nullptr) *attributes = a;
    if (data != nullptr) *data = std::move(buffer);
    return s;
}

uint64_t SmmVariableProtocolServices::SetVariable(const std::u16string& name, const Guid& guid,
                                                  uint32_t attributes,
                                                  const std::vector<uint8_t>& data) {
    EFI_GUID g = EfiGuid(guid);
    // Empty data deletes, whatever the attributes.
    return Widen(protocol_->SmmSetVariable(name.c_str(), &g, data.empty() ? 0 : attributes,
                                           data.size(), data.empty() ? nullptr : data.data()));
}

namespace {

std::string BesideBoardLibrary(const char* name) {
    // The address serves only to find the module that contains this code, so the driver is looked
    // up beside the library and not in the working directory.
    const std::string module = ModuleFileOf(reinterpret_cast<const void*>(&AddSmmVariables));
    if (module.empty()) return {};
    return (std::filesystem::path(module).parent_path() / name).string();
}

}  // namespace

std::string SmmVariables::EfiImagePath() { return BesideBoardLibrary("varsmm.efi"); }

std::string SmmVariables::SharedObjectPath() { return BesideBoardLibrary("libvarsmm.so"); }

std::string SmmVariables::DriverPath() {
    std::error_code ec;
    const std::string efi = EfiImagePath();
    // With the error_code overload a file system error counts as "no file" instead of throwing.
    // The fallback path is not tested here; EnsureRunning does that before the start.
    return std::filesystem::exists(efi, ec) ? efi : SharedObjectPath();
}

SmmVariables::SmmVariables(Board& board) : board_(board), driverPath_(DriverPath()) {
    PlatformFirmware* platform = PlatformFirmware::Of(board);
    // Without platform firmware or flash the part stays unplugged, and EnsureRunning refuses.
    // Start relies on this when it uses the flash firmware without a null check.
    if (platform == nullptr || FlashFirmware::Of(board) == nullptr) return;
    platform->SetVariableServices(&lazy_);
    plugged_ = true;
    board.GetState().Add(
        "running",
        [this] {
            std::vector<uint8_t> blob;
            // A live environment refreshes the copy. Without one, the copy loaded earlier is saved
            // again, so a run that never asks for a variable does not lose it.
            if (env_ != nullptr) savedVolatile_ = env_->BootStack().VolatileImage();
            if (savedVolatile_.empty()) return blob;
            // One phase byte, then the store: at kBootTime a store of n bytes gives n + 1 bytes,
            // the first of them 1.
            blob.push_back(static_cast<uint8_t>(phase_));
            blob.insert(blob.end(), savedVolatile_.begin(), savedVolatile_.end());
            return blob;
        },
        [this](const std::vector<uint8_t>& blob) -> std::string {
            if (blob.empty()) return {};
            // Checked before the cast and before anything is changed: 0 to 2 are accepted, while 3
            // is refused and leaves phase and store as they were.
            if (blob[0] > static_cast<uint8_t>(Phase::kRuntime)) return "unknown boot phase";
            phase_ = static_cast<Phase>(blob[0]);
            savedVolatile_.assign(blob.begin() + 1, blob.end());
            return {};
        });
}

std::string SmmVariables::StartFailure(Board& board) {
    const SmmVariables* smm = Of(board);
    if (smm == nullptr || !smm->failed_) return {};
    return "the board's variable driver cannot start: " + smm->error_;
}

SmmVariables::~SmmVariables() {
    if (PlatformFirmware* platform = PlatformFirmware::Of(board_);
        plugged_ && platform != nullptr) {
        // The platform holds a pointer to lazy_, which must be withdrawn before this object goes.
        platform->SetVariableServices(nullptr);
    }
    if (g_running == this) g_running = nullptr;
    // The services point into the driver's protocol and the environment was given the flash
    // pointer, so they go in this order.
    services_.reset();
    env_.reset();
    flash_.reset();
}

SmmVariables* SmmVariables::Of(Board& board) { return board.Get<SmmVariables>(kPartName); }

// Builds everything from nothing, also when called a second time. services_ is set last, and only
// once the protocol was found, because it is what marks the driver as running.
bool SmmVariables::Start() {
    FlashFirmware* firmware = FlashFirmware::Of(board_);
    services_.reset();
    env_.reset();
    flash_ = std::make_unique<FlashAccess>(firmware->Chip());
    env_ = std::make_unique<SmmEnvironment>(flash_.get(), SmmOptions{}, &board_.GetMachine());
    env_->Volumes().AddRawSection(env_->Volumes().AddVolume(), DEFAULTS_FILE_GUID,
                                  SetupDefaultsFile());
    // A machine that kept running hands its volatile store over as the boot-time half does.
    std::vector<uint8_t>& handOver = env_->BootStack().VolatileImage();
    // Only a store of exactly the new environment's size is taken over; otherwise the fresh one
    // stays. EnsureRunning repeats this comparison to tell a resumed board from a new one.
    if (savedVolatile_.size() == handOver.size()) handOver = savedVolatile_;
    // This runs at every Start, which can be twice within one EnsureRunning, so an install
    // function must stand repeated calls.
    for (const PlatformService& install : platformServices_) install(*env_);
    EFI_STATUS s = env_->DispatchImage(driverPath_, "VarsmmDriverEntry", &error_);
    auto* protocol = static_cast<const SMM_VARIABLE_PROTOCOL*>(
        env_->LocateSmmProtocol(SMM_VARIABLE_PROTOCOL_GUID));
    // An image that reports success but publishes no protocol counts as failed too.
    if (s != EFI_SUCCESS || protocol == nullptr) {
        if (error_.empty())
            error_ = "the variable driver did not start (status " + std::to_string(s) + ")";
        env_.reset();
        flash_.reset();
        return false;
    }
    services_ = std::make_unique<SmmVariableProtocolServices>(protocol);
    return true;
}

// The steps add up: kRuntime sends both, kBootTime only the first, kPreBoot none.
void SmmVariables::Advance(Phase phase) {
    if (phase >= Phase::kBootTime) env_->SignalPreBootEnd();
    if (phase >= Phase::kRuntime) VariableSmiClient(*env_).ExitBootServices();
}

bool SmmVariables::EnsureRunning() {
    if (services_ != nullptr) return true;
    // After a failure no new attempt is made until Reset lowers failed_. As the flag is also up
    // during the start, a request arriving while services_ is still null is refused instead of
    // starting the driver again.
    if (failed_ || !plugged_) return false;
    // Every failure below is final for this board.
    failed_ = true;
    if (g_running != nullptr) {
        error_ = "another board of this process runs the variable driver";
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::exists(driverPath_, ec)) {
        error_ = "the variable driver " + driverPath_ + " was not found";
        return false;
    }
    if (!Start()) return false;
    bool resumed = savedVolatile_.size() == env_->BootStack().VolatileImage().size();
    auto* protocol = static_cast<const SMM_VARIABLE_PROTOCOL*>(
        env_->LocateSmmProtocol(SMM_VARIABLE_PROTOCOL_GUID));
    // A new NVRAM gets the delivery variables; the driver reads them at its next start.
    if (!resumed && SeedSecureBootVariables(*protocol)) {
        // The second Start destroys the first environment, so the old protocol pointer is dead and
        // must be looked up again.
        if (!Start()) return false;
        protocol = static_cast<const SMM_VARIABLE_PROTOCOL*>(
            env_->LocateSmmProtocol(SMM_VARIABLE_PROTOCOL_GUID));
    }
    failed_ = false;
    g_running = this;
    // Steps of a new boot, done before ready-to-lock. A resumed board skips them and goes on with
    // the state handed over.
    if (!resumed) {
        PublishSecureBootState(*protocol);
        SeedBootManagerVariables(*protocol);
        PublishBootCurrent(*protocol);
        ApplyFanSetup(*protocol, board_.GetMachine().Ports());
    }
    // The platform's boot reaches ready-to-lock before anything else runs.
    env_->SignalReadyToLock();
    // The environment is new and has seen no boot signals, so a resumed board is brought up to its
    // saved phase here.
    Advance(phase_);
    return true;
}

bool SmmVariables::BootTo(Phase phase) {
    if (!EnsureRunning()) return false;
    // Asking for the current phase again succeeds and does nothing. In the error case phase_ is at
    // least kBootTime, so two texts are enough.
    if (phase < phase_) {
        error_ = phase_ == Phase::kRuntime
                     ? "the board is past exit boot services; `bsp board reset` reboots it"
                     : "the board is past the end of pre-boot; `bsp board reset` reboots it";
        return false;
    }
    if (phase > phase_) {
        Phase from = phase_;
        phase_ = phase;
        // Only the steps not yet taken are sent: from kPreBoot to kRuntime both, from kBootTime to
        // kRuntime just the exit. Advance would signal the end of pre-boot again.
        if (from < Phase::kBootTime && phase >= Phase::kBootTime) env_->SignalPreBootEnd();
        if (phase >= Phase::kRuntime) VariableSmiClient(*env_).ExitBootServices();
    }
    return true;
}

// Giving up g_running lets another board start its driver. The driver path, the platform services
// and the plugged-in lazy service are kept for the next start.
void SmmVariables::Reset() {
    if (g_running == this) g_running = nullptr;
    services_.reset();
    env_.reset();
    flash_.reset();
    savedVolatile_.clear();
    phase_ = Phase::kPreBoot;
    failed_ = false;
}

uint64_t SmmVariables::Lazy::GetVariable(const std::u16string& name, const Guid& guid,
                                         uint32_t* attributes, std::vector<uint8_t>* data) {
    if (!owner_.EnsureRunning()) return efi::kNotReady;
    // services_ is fetched anew at each call, since Start and Reset replace the object.
    return owner_.services_->GetVariable(name, guid, attributes, data);
}

uint64_t SmmVariables::Lazy::SetVariable(const std::u16string& name, const Guid& guid,
                                         uint32_t attributes, const std::vector<uint8_t>& data) {
    if (!owner_.EnsureRunning()) return efi::kNotReady;
    return owner_.services_->SetVariable(name, guid, attributes, data);
}

}  // namespace board
