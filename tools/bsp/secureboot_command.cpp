// bsp secureboot: the secure-boot state and keys of the board, through the running driver.
#include <string>
#include <vector>

#include "tools/bsp/cli/command.h"
#include "tools/bsp/cli/files.h"
#include "tools/bsp/cli/terminal_text.h"
#include "tools/bsp/common_text.h"
#include "tools/bsp/documents/secure_boot_document.h"
#include "tools/core/efi_status.h"
#include "tools/core/guid_text.h"
#include "tools/core/secure_boot.h"

namespace bsp {
namespace {

constexpr uint64_t kPayloadLimit = 0x100000;

struct SecureBootArgs {
    std::string database, file, mode;
    bool append = false, bootTime = false;
};

std::string StatusText(const core::SecureBootStatus& s) {
    std::string text;
    for (const core::ModeVariable& m : s.modes) {
        const std::string label = std::string(m.name) + ":";
        text += label + std::string(14 - label.size(), ' ') +
                (m.value ? std::to_string(*m.value) : "(absent)") + "\n";
    }
    for (const core::KeyDatabase& db : s.databases) {
        text += db.name + ":" + (db.entries.empty() && !db.malformedAt ? " (none)" : "") + "\n";
        for (const core::SignatureEntry& e : db.entries) {
            text += "  owner " + core::GuidText(e.owner) + "\n    " + e.type + " " +
                    (e.type == "x509" ? cli::Escaped(e.subject) + " sha256:" : "") + e.digest +
                    "\n";
        }
        if (db.malformedAt)
            text += "    (malformed list at " + std::to_string(*db.malformedAt) + ")\n";
    }
    return text;
}

std::unique_ptr<core::RunningBoard> Boot(cli::Context& c, const SecureBootArgs& a) {
    auto board = std::make_unique<core::RunningBoard>(
        c.BoardOption(),
        a.bootTime ? core::RunningBoard::Phase::kBootTime : core::RunningBoard::Phase::kRuntime);
    NoteNewBoard(c, board->Created(), board->Directory());
    if (!board->Ok()) {
        c.Fail(board->Error());
        return nullptr;
    }
    return board;
}

int Status(cli::Context& c, const SecureBootArgs& a) {
    auto board = Boot(c, a);
    if (!board) return cli::kExitFailure;
    const core::SecureBootStatus status = core::ReadSecureBoot(*board);
    c.WantsJson() ? c.Emit(SecureBootDocument(status)) : c.Print(StatusText(status));
    return board->Save() ? cli::kExitDone : c.Fail(board->Error());
}

int Enroll(cli::Context& c, const SecureBootArgs& a) {
    if (!core::IsKeyDatabase(a.database))
        return c.Usage("enroll takes PK, KEK, db or dbx, not '" + a.database + "'");
    if (a.append && a.database == "PK")
        return c.Usage("PK holds one key and cannot be appended to");
    std::vector<uint8_t> payload;
    std::string error;
    if (!cli::ReadInput(a.file, kPayloadLimit, payload, error)) return c.Fail(error);
    auto board = Boot(c, a);
    if (!board) return cli::kExitFailure;
    const EFI_STATUS s = core::Enroll(*board, a.database, payload, a.append);
    const core::SecureBootStatus after = core::ReadSecureBoot(*board);
    if (!board->Save()) return c.Fail(board->Error());
    if (s != EFI_SUCCESS) {
        const bool notSignedForAppend = a.append && s == EFI_SECURITY_VIOLATION;
        return c.Fail("cannot enroll " + a.database + ": " + core::StatusText(s) +
                      (notSignedForAppend ? "; --append needs a payload signed for append "
                                            "(sign-efi-sig-list -a)"
                                          : ""));
    }
    // The mode changes at once; the firmware enforces secure boot from the next boot on.
    const bool nextBoot =
        core::ModeValue(after, "SetupMode") == 0 && core::ModeValue(after, "SecureBoot") != 1;
    if (c.WantsJson()) {
        c.Emit({{"action", "enroll"},
                {"database", a.database},
                {"append", a.append},
                {"modes", SecureBootModesJson(after)},
                {"secure_boot_from_next_boot", nextBoot}});
        return cli::kExitDone;
    }
    c.Line(a.append ? "appended to " + a.database : a.database + " enrolled");
    if (nextBoot)
        c.Note("secure boot is enforced from the next boot ('bsp board reset' reboots the board)");
    return cli::kExitDone;
}

int SetupMode(cli::Context& c) {
    bool created = false;
    std::string error;
    const bool ok = core::EnterSetupMode(c.BoardOption(), created, error);
    if (!ok) return c.Fail(error);
    if (c.WantsJson()) {
        c.Emit({{"action", "setup-mode"}, {"pk_removed", true}});
    } else {
        c.Line("PK removed: the board has been rebooted and boots in setup mode");
    }
    return cli::kExitDone;
}

int Mode(cli::Context& c, const SecureBootArgs& a) {
    const std::optional<uint8_t> value = core::DeploymentModeValue(a.mode);
    if (!value) return c.Usage("the mode is setup, user, audit or deployed, not '" + a.mode + "'");
    bool pkEnrolled = false, created = false;
    std::string error;
    if (!core::ProgramDeploymentMode(c.BoardOption(), *value, pkEnrolled, created, error))
        return c.Fail(error);
    if (a.mode == "deployed" && !pkEnrolled) {
        c.Warn(
            "deployed mode is set with no PK enrolled: nothing can be verified against the "
            "platform key, and only the factory programming leaves this mode");
    }
    if (c.WantsJson()) {
        c.Emit({{"action", "mode"},
                {"mode", a.mode},
                {"pk_enrolled", pkEnrolled},
                {"effective", "next_boot"}});
    } else {
        c.Line("the board starts in " + a.mode + " mode at its next boot (it has been reset)");
    }
    return cli::kExitDone;
}

void Declare(cli::Command& sb) {
    SecureBootArgs& a = sb.Keep<SecureBootArgs>();
    sb.Flag("--boot-time", a.bootTime,
            "act before exit boot services (default: as the operating system)");
    sb.Sub("status",
           "SetupMode, SecureBoot, AuditMode, DeployedMode, VendorKeys and the enrolled keys")
        .Run([&a](cli::Context& c) { return Status(c, a); });
    sb.Sub("enroll", "write a signed payload (e.g. from sign-efi-sig-list) into PK, KEK, db or dbx")
        .Argument("DATABASE", a.database, "PK, KEK, db or dbx")
        .Argument("FILE", a.file, "the signed payload (.auth; '-': standard input)")
        .Flag("--append", a.append,
              "add to KEK, db or dbx instead of replacing it; needs a payload signed for append "
              "(sign-efi-sig-list -a)")
        .Describe(
            "Enrolling PK leaves setup mode at once; the firmware enforces secure boot "
            "from the next boot on.")
        .Run([&a](cli::Context& c) { return Enroll(c, a); });
    sb.Sub("setup-mode", "back to setup mode as the firmware's setup screen does it")
        .Describe(
            "Reboots the board, opens key management during pre-boot, removes PK, closes "
            "it and reboots again.")
        .Run([](cli::Context& c) { return SetupMode(c); });
    sb.Sub("mode", "the deployment mode the board starts in, programmed as a factory would")
        .Argument("MODE", a.mode, "setup, user, audit or deployed")
        .Describe(
            "Programs DeploymentModeNv into the board's flash and resets the board: the "
            "mode takes effect at the next boot. The driver itself never leaves audit or "
            "deployed mode.")
        .Run([&a](cli::Context& c) { return Mode(c, a); });
}

}  // namespace

BSP_COMMAND("secureboot", "secure-boot state and keys: status, enroll, back to setup mode",
            Declare);

}  // namespace bsp
