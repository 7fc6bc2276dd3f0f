/*
 * Renders the secure boot state as JSON: the mode variables as one object, then the key databases
 * with their entries. SecureBootModesJson also stands alone for callers that need just the modes.
 */
#include "tools/bsp/documents/secure_boot_document.h"

#include "tools/core/guid_text.h"

namespace bsp {
namespace {

// Puts an underscore before each ASCII capital except at the start and lowers it: "SetupMode"
// becomes "setup_mode". Capitals in a row are split too, so "ABc" becomes "a_bc".
std::string SnakeCase(const std::string& name) {
    std::string out;
    for (char ch : name) {
        if (ch >= 'A' && ch <= 'Z') {
            if (!out.empty()) out += '_';
            out += static_cast<char>(ch - 'A' + 'a');
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace

cli::Json SecureBootModesJson(const core::SecureBootStatus& s) {
    cli::Json modes = cli::Json::object();
    for (const core::ModeVariable& m : s.modes)
        modes[SnakeCase(m.name)] = m.value ? cli::Json(*m.value) : cli::Json(nullptr);
    return modes;
}

cli::Json SecureBootDocument(const core::SecureBootStatus& s) {
    cli::Json databases = cli::Json::array();
    for (const core::KeyDatabase& db : s.databases) {
        cli::Json entries = cli::Json::array();
        for (const core::SignatureEntry& e : db.entries) {
            cli::Json entry = {{"type", e.type}, {"owner", core::GuidText(e.owner)}};
            // The digest field goes out under two keys: "sha256" beside the subject for a
            // certificate, and "data" for other types, which get no subject.
            if (e.type == "x509") {
                entry["subject"] = e.subject;
                entry["sha256"] = e.digest;
            } else {
                entry["data"] = e.digest;
            }
            entries.push_back(entry);
        }
        databases.push_back(
            {{"name", db.name},
             {"entries", entries},
             {"malformed_at", db.malformedAt ? cli::Json(*db.malformedAt) : cli::Json(nullptr)}});
    }
    return {{"modes", SecureBootModesJson(s)}, {"databases", databases}};
}

}  // namespace bsp
