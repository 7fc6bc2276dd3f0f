#include "tools/core/flash_session.h"

#include <cstring>

#include "board/firmware/capsule.h"
#include "board/firmware/flash_smi/flash_firmware.h"
#include "board/firmware/platform_firmware.h"
#include "board/firmware/smm/smm_variables.h"
#include "tools/core/loadable_code.h"

namespace bsp::core {
namespace {

struct CodeWords {
    uint32_t code;
    const char* name;
    const char* words;
};
constexpr CodeWords kCodes[] = {
    {0x00000000, "success", "success"},
    {0x80000001, "wrong_project", "the running firmware's project code is not this board's"},
    {0x80000002, "wrong_model", "the running firmware's model is not this board's"},
    {0x80000004, "wrong_brand", "the running firmware's brand is not this board's"},
    {0x80000005, "not_compatible", "the running firmware is not hardware-compatible"},
    {0x80000009, "volume_check_failed", "firmware-volume pre-check failed"},
    {0x80000010, "no_information_block",
     "no firmware information block (or management-engine manifest) in the flash"},
    {0x80000020, "mapping_failed", "the flash window or a firmware buffer could not be mapped"},
    {0x80000021, "image_too_short", "the image buffer is shorter than 16 MiB"},
    {0x80000022, "caller_refused", "the caller identifier is not accepted"},
    {0x80000040, "verify_failed", "a flash block did not verify after its retries"},
    {0x80001000, "capsule_header_not_recognised", "the capsule header is not recognised"},
    {0x80001001, "capsule_refused", "wrong capsule size, or the firmware refused the capsule"},
    {0x80001002, "secure_flash_failed",
     "secure flash not offered, or the capsule failed verification"},
    {0xFFFFFFFF, "unknown_pre_check", "unknown pre-check type"},
};

constexpr uint32_t kBlock = board::FlashChip::kBlockSize;
constexpr uint8_t kSmiRead = 0x21, kSmiErase = 0x22, kSmiWrite = 0x23;

PluginResult Result(uint32_t code, const char* message) {
    PluginResult r{code, "unknown_result", "unknown result", message ? message : ""};
    for (const CodeWords& c : kCodes) {
        if (c.code == code) r.name = c.name, r.words = c.words;
    }
    return r;
}

// An update that stops part-way (a power cut) leaves the update marker in CMOS and the main
// user volume without its signature; the next boot finds the old firmware's settings gone.
constexpr uint8_t kCmosUpdateMarker = 0x6E;
constexpr uint8_t kUpdateInProgress = 0x5A;
constexpr uint32_t kFvSignatureOffset = 40;
constexpr uint32_t kFvSignature = 0x4856465F;  // "_FVH"

std::string AreaOf(uint32_t offset) {
    for (const board::image::Area& a : board::image::GetAreas()) {
        if (offset >= a.offset && offset - a.offset < a.size) return a.name;
    }
    return "?";
}

// Changed blocks (ascending) as ranges that stay within one area.
std::vector<ChangedRange> Ranges(const std::vector<uint64_t>& blocks) {
    std::vector<ChangedRange> out;
    for (const uint64_t block : blocks) {
        const auto at = static_cast<uint32_t>(block);
        const std::string area = AreaOf(at);
        if (!out.empty() && out.back().end + 1 == at && out.back().area == area) {
            out.back().end = at + kBlock - 1;
        } else {
            out.push_back({area, at, at + kBlock - 1});
        }
    }
    return out;
}

// Follows an update from the board's side: the flash SMIs it raises and QUOR_block_count.
// A stage is reported once its SMI has been served, so its byte counts include it; the
// verifying after a write and the comparing of blocks found equal show between SMIs.
class UpdateWatcher {
  public:
    UpdateWatcher(board::FlashFirmware& flash, const uint32_t* left, const UpdateObserver& observer)
        : flash_(flash), left_(left), observer_(observer) {
        event_.blocksTotal = *left;
        lastLeft_ = *left;
    }
    void Entered(uint8_t command) {
        FinishPending();
        // A write counts its own block down before it raises its SMI; anything more went down
        // as blocks compared equal and skipped.
        const uint32_t expected = command == kSmiWrite && lastLeft_ > 0 ? lastLeft_ - 1 : lastLeft_;
        if (*left_ < expected) Emit(UpdateStage::kComparing);
        lastLeft_ = *left_;
        pending_ = command == kSmiRead    ? std::optional(UpdateStage::kReading)
                   : command == kSmiErase ? std::optional(UpdateStage::kErasing)
                   : command == kSmiWrite ? std::optional(UpdateStage::kWriting)
                                          : std::nullopt;
    }
    void Done() {
        FinishPending();
        if (*left_ < lastLeft_) Emit(UpdateStage::kComparing);
        Emit(UpdateStage::kDone);
    }

  private:
    // The stage of the SMI served last, with its bytes counted.
    void FinishPending() {
        if (!pending_) return;
        const board::FlashServiceStats& s = flash_.Flash().Stats();
        event_.bytesRead = s.bytesRead;
        event_.bytesErased = s.bytesErased;
        event_.bytesWritten = s.bytesWritten;
        Emit(*pending_);
        if (*pending_ == UpdateStage::kWriting) {
            // The plug-in compares what it wrote before it raises its next SMI.
            event_.bytesVerified = s.bytesWritten;
            Emit(UpdateStage::kVerifying);
        }
        pending_.reset();
    }
    void Emit(UpdateStage stage) {
        event_.stage = stage;
        event_.blocksLeft = *left_;
        if (observer_) observer_(event_);
    }

    board::FlashFirmware& flash_;
    const uint32_t* left_;
    const UpdateObserver& observer_;
    UpdateEvent event_;
    std::optional<UpdateStage> pending_;
    uint32_t lastLeft_ = 0;
};

}  // namespace

const char* StageName(UpdateStage stage) {
    static const char* const kNames[] = {"reading", "comparing", "erasing",
                                         "writing", "verifying", "done"};
    return kNames[static_cast<int>(stage)];
}

bool CheckCapsuleBytes(std::span<const uint8_t> capsule, const std::string& name,
                       std::string& error) {
    if (capsule.size() != board::capsule::kCapsuleSize) {
        error = name + " is " + std::to_string(capsule.size()) + " bytes; a capsule is " +
                std::to_string(board::capsule::kCapsuleSize) + " bytes (0x1001000)";
        return false;
    }
    if (std::memcmp(capsule.data(), board::capsule::kCapsuleGuid, 16) != 0) {
        error = name + " is not a capsule of this board (wrong capsule GUID)";
        return false;
    }
    return true;
}

FlashSession::FlashSession() = default;
FlashSession::~FlashSession() = default;

bool FlashSession::Open(const std::string& boardOption, const std::string& pluginPath,
                        bool forUpdate, uint32_t callerId, std::string& error) {
    session_ = OpenBoard(boardOption,
                         forUpdate ? board::LockMode::kExclusive : board::LockMode::kShared, error);
    if (!session_.board) return false;
    session_.board->Install();
    const std::string path =
        CheckLoadableFile(pluginPath.empty() ? RomwriterPlugin::DefaultPath() : pluginPath, error);
    if (path.empty()) return false;
    if (!plugin_.Load(path)) {
        error = "cannot load the plug-in: " + plugin_.error;
        return false;
    }
    *plugin_.callerId = callerId;
    return true;
}

std::string FlashSession::InterruptedUpdate() {
    board::PortBus& ports = session_.board->GetMachine().Ports();
    ports.Write(0x70, kCmosUpdateMarker, 1);
    const bool marker = (ports.Read(0x71, 1) & 0xFF) == kUpdateInProgress;
    bool signatureMissing = false;
    if (board::FlashFirmware* flash = board::FlashFirmware::Of(*session_.board)) {
        uint32_t signature = 0;
        const uint32_t at = board::image::GetArea("FV_US_MAIN").offset + kFvSignatureOffset;
        signatureMissing = flash->Chip().Read(at, &signature, 4) && signature != kFvSignature;
    }
    if (!marker && !signatureMissing) return {};
    std::string why = marker ? "the update marker is still set in CMOS" : "";
    if (signatureMissing)
        why += std::string(why.empty() ? "" : " and ") + "FV_US_MAIN has no signature";
    return "a firmware update was interrupted (" + why +
           "): the flash holds a partial image and the NVRAM areas may have lost their "
           "settings; run the update again";
}

PluginInfo FlashSession::Info() {
    RomwriterPlugin& p = plugin_;
    PluginInfo i;
    i.interfaceVersion = p.checkBiosSwVersion();
    i.callerId = *p.callerId;
    i.mb = p.mb;
    i.modelString = p.modelString;
    i.customer = p.customer;
    i.majorVersion = p.majorVersion;
    i.minorVersion = p.minorVersion;
    i.hardwareCompatibleVersion = p.hardwareCompatibleVersion;
    i.date = p.date;
    i.flashSize = *p.flashSize;
    i.systemflag = *p.systemflag;
    i.pmbase = *p.pmbase;
    i.aS5Pkg = *p.aS5Pkg;
    i.logo = *p.logo;
    i.product = *p.product;
    std::memcpy(i.bootBlockVersion.data(), p.bootBlockVersion, 4);
    board::image::Identity id;
    board::FlashFirmware* flash = board::FlashFirmware::Of(*session_.board);
    if (flash && board::image::ReadIdentity({flash->Chip().GetBytes(), flash->Chip().Size()}, id))
        i.running = id;
    uint32_t advice = 0;
    const uint32_t me = p.platformSpecificUpdatePreCheck(1, &advice);
    i.managementEngine = Result(me, p.message);
    i.backUpRecoveryKey = me == 0 && advice != 0;
    return i;
}

CheckResult FlashSession::Check(std::span<uint8_t> capsule, uint32_t flags) {
    CheckResult r;
    r.check = Result(plugin_.checkBiosImage(capsule.data(), 0, flags), plugin_.message);
    r.blocks = *plugin_.blockCount;
    if (!r.check.Ok()) return r;
    // The update itself on the board in memory shows what it changes; the board is not saved.
    board::FlashFirmware* flash = board::FlashFirmware::Of(*session_.board);
    if (flash == nullptr) return r;
    flash->Chip().WatchChanges();
    const PluginResult trial =
        Result(plugin_.updateBiosFirmware(capsule.data(), 0, flags), plugin_.message);
    r.changes = Ranges(flash->Chip().ChangedBlocks());
    if (!trial.Ok()) r.trial = trial;
    return r;
}

UpdateResult FlashSession::Update(std::span<uint8_t> capsule, uint32_t flags,
                                  const UpdateObserver& observer) {
    UpdateResult r;
    r.check = Result(plugin_.checkBiosImage(capsule.data(), 0, flags), plugin_.message);
    r.blocks = *plugin_.blockCount;
    if (!r.check.Ok()) return r;
    board::FlashFirmware* flash = board::FlashFirmware::Of(*session_.board);
    auto watcher =
        flash ? std::make_shared<UpdateWatcher>(*flash, plugin_.blockCount, observer) : nullptr;
    board::PlatformFirmware* platform = board::PlatformFirmware::Of(*session_.board);
    // The hook stays with the board's SMI dispatcher; it follows this update only.
    auto active = std::make_shared<bool>(true);
    if (platform && watcher) {
        platform->Smi().AddEntryHook([watcher, active](uint8_t command) {
            if (*active) watcher->Entered(command);
        });
    }
    r.update = Result(plugin_.updateBiosFirmware(capsule.data(), 0, flags), plugin_.message);
    *active = false;
    if (watcher) watcher->Done();
    r.leftToFirmware = r.update->Ok() && r.update->message == "Image integrity check failed.";
    return r;
}

PluginResult FlashSession::ReadImage(std::vector<uint8_t>& image) {
    image.assign(board::capsule::kImageSize, 0);
    uint32_t length = static_cast<uint32_t>(image.size());
    const PluginResult r = Result(plugin_.getBiosImage(image.data(), &length), plugin_.message);
    image.resize(r.Ok() ? length : 0);
    return r;
}

std::string FlashSession::BoardFailure() {
    return board::SmmVariables::StartFailure(*session_.board);
}

bool FlashSession::Save(std::string& error) { return session_.board->Save(error); }

}  // namespace bsp::core
