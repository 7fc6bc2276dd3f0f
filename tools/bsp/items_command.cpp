// bsp items: the item provider's items on the board model, in their units. The core
// (tools/core/items) reads, checks and sets them; this file only declares the command and
// renders what the core returns.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/bsp/cli/command.h"
#include "tools/bsp/cli/context.h"
#include "tools/bsp/cli/files.h"
#include "tools/bsp/cli/json.h"
#include "tools/bsp/cli/table.h"
#include "tools/bsp/cli/terminal_text.h"
#include "tools/bsp/documents/items_document.h"
#include "tools/bsp/common_text.h"
#include "tools/core/items/item_json.h"
#include "tools/core/items/item_profile.h"
#include "tools/core/items/item_session.h"
#include "tools/core/items/item_settings.h"
#include "tools/core/items/item_view.h"

namespace bsp {
namespace {

using cli::Column;
using cli::Context;
using cli::Json;
using cli::Table;

constexpr const char* kValuesHelp =
    "A value is shown in its unit beside its raw value: ratios (28x), frequencies (MHz),\n"
    "voltages (V) and offsets (mV), temperatures (°C), fan speeds (rpm), option names.\n"
    "To set one, give its raw value as a bare number (decimal or 0x...), a value with its\n"
    "unit (30x, -50mV, 1.25V, 45C, 100MHz) or an option's name (Auto). A value outside the\n"
    "item's range is refused with the range in units (--force sends it anyway).\n"
    "An ITEM is its id (0x030600FD) or its name (\"CPU Cache Ratio\", exactly or ignoring\n"
    "case); a name several items bear is refused with their ids.\n";

// The options shared by the subcommands. An empty `trace` means no tracing, and an empty `image`
// leaves the choice of provider to the session. Open rejects other spellings of `trace`, so code
// that runs after it need only compare with "all" or test for empty.
struct Common {
    std::string trace;  // "", "calls" or "all"
    std::string image;
};

void DeclareCommon(cli::Command& c, Common& a) {
    c.FlagWithValue("--trace", "all", a.trace, "calls",
                    "also the provider's trace lines of the calls made (standard error; in the "
                    "JSON with --json); --trace=all also those of loading the provider")
        .Option("--image", "FILE", a.image,
                "the item provider to run: libhwitems32.so beside the companion (default) or "
                "hwitems32.dll. It is native code that bsp runs: a file other users can change "
                "is refused");
}

// True for "calls" and "all" alike; the load trace needs "all" and is tested for in
// PrintLoadTrace.
bool TraceWanted(const Common& a) { return !a.trace.empty(); }

// Opens the one session a subcommand works in, or returns null with `error`. The trace option is
// checked first, so a misspelt value fails before the provider is loaded. `write` is true only for
// a set or load that is not a dry run.
std::unique_ptr<core::ItemSession> Open(Context& c, const Common& a, bool write, std::string& error) {
    if (!a.trace.empty() && a.trace != "calls" && a.trace != "all") {
        error = "--trace takes no value or =all, not '" + a.trace + "'";
        return nullptr;
    }
    core::SessionOptions o;
    o.board = c.BoardOption();
    o.write = write;
    // A relative path is resolved against the current directory here; without --image the field is
    // left alone, so the session's default applies.
    if (!a.image.empty()) o.image = std::filesystem::absolute(a.image);
    return core::ItemSession::Open(o, error);
}

// Trace lines for a person: on standard error, each escaped, without its line end.
void PrintTrace(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
        const std::string text = "trace: " + cli::Escaped(core::TraceLine(l)) + "\n";
        std::fputs(text.c_str(), stderr);
    }
}

// Does nothing unless --trace=all was given. For a person the lines go to standard error at once;
// with --json they become "load_trace" in `document`, which the caller fills further and emits.
void PrintLoadTrace(Context& c, const Common& a, const core::ItemSession& s, Json& document) {
    if (a.trace != "all") return;
    if (!c.WantsJson()) return PrintTrace(s.LoadTrace());
    Json lines = Json::array();
    for (const std::string& l : s.LoadTrace()) lines.push_back(core::TraceLine(l));
    document["load_trace"] = lines;
}

// The text of the VALUE column. An item that did not answer gives "-" before its other fields are
// looked at; a block gives "(block)" because its values follow in rows of their own; an answered
// item without a value gives "-" as well.
std::string Value(const core::ItemView& v) {
    if (!v.Answered()) return "-";
    if (!v.keys.empty()) return "(block)";
    return v.value ? v.value->text : "-";
}

Table ItemTable(const std::vector<core::ItemView>& views) {
    // On a narrow terminal the flags drop out and the range moves under its row: what a
    // person reads first (id, name, value, status) keeps its place.
    Table t({{"ID"},
             {"NAME", Column::Fit::kWrap},
             {"VALUE"},
             {"RAW", Column::Fit::kKeep, true},
             {"STATUS"},
             {"RANGE", Column::Fit::kWrap, false, Column::Narrow::kUnder},
             {"FLAGS", Column::Fit::kKeep, false, Column::Narrow::kDrop}});
    // Each item gives one main row, followed by a row for each key of a block and each core of a
    // per-core ratio. Those rows leave ID empty and indent the name, so they read as parts of the
    // item above.
    for (const core::ItemView& v : views) {
        const bool block = !v.keys.empty();
        t.Row({core::IdText(v.info.id), v.DisplayName(), Value(v),
               v.Answered() && !block ? cli::Hex(v.raw) : "-", core::StatusWords(v.status),
               v.range.text, cli::Hex(v.info.flags, 8)});
        for (const core::KeyView& k : v.keys) {
            // A negative value is shown in decimal: -50 stays "-50", where its bits as an unsigned
            // number would read 0xFFFFFFCE.
            const int32_t raw = k.record.current;
            t.Row({"", "  " + k.name, k.value.text,
                   raw >= 0 ? cli::Hex(static_cast<uint32_t>(raw)) : std::to_string(raw), "",
                   k.range.text, cli::Hex(static_cast<uint32_t>(k.record.flags), 8)});
        }
        for (const core::CoreView& cv : v.cores) {
            t.Row({"", "  core " + std::to_string(cv.core), cv.value ? cv.value->text : "-",
                   cv.value ? cli::Hex(cv.raw) : "-", core::StatusWords(cv.status), "", ""});
        }
    }
    return t;
}

// Serves both list and get. An empty `names` leaves `wanted` empty, which asks ReadItems for every
// item; `mustAnswer` makes an item without an ok answer change the exit status, after the output
// has been given in full.
int ShowItems(Context& c, const Common& a, const std::vector<std::string>& names, bool mustAnswer) {
    std::string error;
    std::unique_ptr<core::ItemSession> s = Open(c, a, false, error);
    if (!s) return c.Fail(error);
    std::vector<const core::ItemInfo*> wanted;
    for (const std::string& n : names) {
        // Names can be resolved only once the session is open, as they are matched against the
        // items the provider registered. The first name that fails ends the command before
        // anything is read.
        const core::ItemInfo* info = core::FindItem(s->Items(), n, error);
        if (!info) return c.Fail(error);
        wanted.push_back(info);
    }
    const auto views = core::ReadItems(*s, wanted, error);
    // The session is finished before anything is printed, so a failure there gives an error and no
    // table or document.
    if (!views || !s->Finish(error)) return c.Fail(error);
    NoteNewBoard(c, s->CreatedBoard(), s->BoardDirectory());
    Json document = Json::object();
    PrintLoadTrace(c, a, *s, document);
    if (c.WantsJson()) {
        // Merged into the object, so a "load_trace" put there before stays beside the items.
        document.update(ItemsDocument(*views, TraceWanted(a)));
        c.Emit(document);
    } else {
        if (TraceWanted(a)) {
            for (const core::ItemView& v : *views) {
                PrintTrace(v.trace);
                for (const core::CoreView& cv : v.cores) PrintTrace(cv.trace);
            }
        }
        c.Render(ItemTable(*views));
    }
    // Done last: the values of the items that did answer are still shown.
    if (mustAnswer) {
        for (const core::ItemView& v : *views) {
            if (!v.Answered()) return cli::kExitNotOk;
        }
    }
    return cli::kExitDone;
}

// --- setting ---

struct SetArgs {
    // One struct serves set, save and load, each with its own instance. `words` and `pairs` are
    // filled by set, `file` by save and load, `force` by set and `strict` by load; what a
    // subcommand does not declare keeps its default.
    std::vector<std::string> words;
    std::vector<std::string> pairs;
    bool store = false, apply = false, force = false, dryRun = false, strict = false;
    std::string file;
};

// The options set and load have in common; --force and --strict are declared beside the one
// subcommand that takes each.
void DeclareSetOptions(cli::Command& c, SetArgs& a) {
    c.Flag("--store", a.store, "write the firmware's stored setting (operation 0x1)")
        .Flag("--apply", a.apply, "change the hardware now (operation 0x2); without either, both")
        .Flag("--dry-run", a.dryRun, "check every value and show what would change; send nothing");
}

core::SetOptions SetOptionsOf(const SetArgs& a) {
    core::SetOptions o;
    // A person who sets a value means it: without a choice, store it and apply it.
    o.store = a.store || !a.apply;
    // --store alone gives store without apply, --apply alone the reverse, and both flags or
    // neither give both. `skipRefused` and `onlyChanges` are not touched here; RunLoad sets them
    // afterwards.
    o.apply = a.apply || !a.store;
    o.force = a.force;
    o.dryRun = a.dryRun;
    return o;
}

// Words for the RESULT column. Only a setting that was sent has a status from the provider to
// show; the other outcomes are decided without one. `profile` changes just the word for a refusal.
std::string Result(const core::SettingResult& r, bool profile) {
    switch (r.outcome) {
        case core::SettingOutcome::kSent: return core::StatusWords(r.status);
        case core::SettingOutcome::kWouldSend: return "would be set";
        case core::SettingOutcome::kUnchanged: return "unchanged";
        case core::SettingOutcome::kRefused: return profile ? "skipped" : "refused";
        case core::SettingOutcome::kNotSent: return "not sent";
    }
    return "-";
}

Table SettingTable(const core::SetReport& report, bool profile) {
    Table t({{"ID"},
             {"NAME", Column::Fit::kWrap},
             {"PART"},
             {"BEFORE"},
             {"TO"},
             {"RAW", Column::Fit::kKeep, true, Column::Narrow::kDrop},
             {"RESULT"},
             {"NOW"}});
    for (const core::SettingResult& r : report.results) {
        // A profile names every setting: the table shows what it changes.
        if (profile && r.outcome == core::SettingOutcome::kUnchanged) continue;
        const bool sent = r.outcome == core::SettingOutcome::kSent;
        // A setting whose item was not found has no id, and one that could not be understood has
        // no requested value; the text as given stands in for either, so the row still tells which
        // entry it is.
        t.Row({r.item ? core::IdText(r.item->id) : r.text.item,
               r.item && r.item->name ? *r.item->name : "-", r.partName.empty() ? "-" : r.partName,
               r.before ? r.before->text : "-", r.requested ? r.requested->text : r.text.value,
               r.raw ? cli::Hex(*r.raw) : "-", Result(r, profile),
               sent && r.after ? r.after->text : "-"});
    }
    return t;
}

// The shared end of set and load: opens the session, applies the settings, finishes, then reports.
// A failure of the session itself comes back as no report; a refused setting is a result within
// the report, so that all refusals can be shown together.
int ApplyAndReport(Context& c, const Common& common, const std::vector<core::SettingText>& settings,
                   core::SetOptions options, bool profile) {
    std::string error;
    // A dry run opens the session without write access, as it sends nothing.
    std::unique_ptr<core::ItemSession> s = Open(c, common, !options.dryRun, error);
    if (!s) return c.Fail(error);
    const std::optional<core::SetReport> report = core::ApplySettings(*s, settings, options, error);
    if (!report) return c.Fail(error);
    bool sent = false;
    for (const core::SettingResult& r : report->results) sent |= r.outcome == core::SettingOutcome::kSent;
    // Finished only when at least one setting was sent, and before any result is reported, so a
    // failure here is not preceded by a table claiming success.
    if (sent && !s->Finish(error)) return c.Fail(error);
    NoteNewBoard(c, s->CreatedBoard(), s->BoardDirectory());

    for (const core::SettingResult& r : report->results) {
        if (r.outcome != core::SettingOutcome::kRefused) continue;
        // Each refusal gets its own message. The status Fail returns is dropped on purpose here:
        // the exit status is chosen below, from all the results.
        if (options.skipRefused)
            c.Warn("skipped: " + r.problem);
        else
            c.Fail(r.problem);
    }
    const bool refused = report->refused && !options.skipRefused;
    if (refused && profile) c.Fail("the profile was not applied: nothing was set (--strict)");
    // For a person the messages above are the whole answer. With --json the command goes on, so
    // that the document is still emitted, and returns the same failure status after it.
    if (refused && !c.WantsJson()) return cli::kExitFailure;
    Json document = Json::object();
    PrintLoadTrace(c, common, *s, document);
    if (c.WantsJson()) {
        document.update(SettingsDocument(*report, sent, TraceWanted(common)));
        c.Emit(document);
        if (refused) return cli::kExitFailure;  // each refusal is in the document too
    } else {
        if (TraceWanted(common)) {
            for (const core::SettingResult& r : report->results) PrintTrace(r.trace);
        }
        const Table table = SettingTable(*report, profile);
        // Empty when a profile changes nothing, since unchanged settings get no row; the count
        // below is then all that is shown.
        if (!table.Empty()) c.Render(table);
        size_t unchanged = 0;
        for (const core::SettingResult& r : report->results)
            unchanged += r.outcome == core::SettingOutcome::kUnchanged;
        if (profile) c.Note(std::to_string(unchanged) + " settings already held the profile's values");
    }
    // Looks only at settings that were sent. Skipped entries, unchanged ones and a dry run
    // therefore end with the normal status.
    for (const core::SettingResult& r : report->results) {
        if (r.outcome == core::SettingOutcome::kSent && !core::StatusOk(r.status)) return cli::kExitNotOk;
    }
    return cli::kExitDone;
}

// Brings the three ways of writing a setting to one form, a list of SettingText. Nothing is opened
// until all the words have been parsed, so a usage error costs no load of the provider.
int RunSet(Context& c, const Common& common, const SetArgs& a) {
    std::vector<core::SettingText> settings;
    std::string error;
    // Two words without '=' are one item and its value: "CPU Cache Ratio" and 28x become "CPU
    // Cache Ratio=28x". With '=' in either word, as in A=1 B=2, each is parsed as a setting by
    // itself.
    const bool oneItemOneValue = a.words.size() == 2 && a.words[0].find('=') == std::string::npos &&
                                 a.words[1].find('=') == std::string::npos;
    if (!a.pairs.empty()) {
        if (a.words.size() != 1) return c.Usage("with --pair, set takes one item and no value");
        for (const std::string& p : a.pairs) {
            // The pair is joined to the item, so ITEM with --pair offset=-50mV is parsed as
            // "ITEM:offset=-50mV". A result without a part means the pair did not name a key, and
            // is refused.
            const std::optional<core::SettingText> s = core::ParseSettingText(a.words[0] + ":" + p, error);
            if (!s || !s->part) return c.Usage("--pair takes KEY=VALUE, not '" + p + "'");
            settings.push_back(*s);
        }
    } else if (oneItemOneValue) {
        const std::optional<core::SettingText> s = core::ParseSettingText(a.words[0] + "=" + a.words[1], error);
        if (!s) return c.Usage(error);
        settings.push_back(*s);
    } else {
        for (const std::string& w : a.words) {
            const std::optional<core::SettingText> s = core::ParseSettingText(w, error);
            if (!s) return c.Usage(error + " (or give one ITEM and its VALUE)");
            settings.push_back(*s);
        }
    }
    return ApplyAndReport(c, common, settings, SetOptionsOf(a), false);
}

// Reads every item and writes the adjustable ones as a profile that RunLoad can take back. The
// session is finished before the output is written, so a failed read or finish leaves an existing
// file as it was.
int RunSave(Context& c, const Common& common, const SetArgs& a) {
    std::string error;
    std::unique_ptr<core::ItemSession> s = Open(c, common, false, error);
    if (!s) return c.Fail(error);
    const auto views = core::ReadItems(*s, {}, error);
    if (!views || !s->Finish(error)) return c.Fail(error);
    NoteNewBoard(c, s->CreatedBoard(), s->BoardDirectory());
    const cli::Json profile = core::ProfileOf(*views);
    const std::string text = profile.dump(2) + "\n";
    // WriteOutput gets a view of the bytes in `text`, not a copy, so `text` must live until the
    // call returns.
    if (!cli::WriteOutput(c, a.file, {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                          false, error))
        return c.Fail(error);
    if (!cli::IsStdio(a.file)) {
        // Counted as load counts them: a block's keys and a per-core ratio's cores one by one.
        size_t settings = 0;
        for (const cli::Json& item : profile["items"]) {
            // A plain item has neither list and counts as one, through a placeholder array of one
            // element. A block of 3 keys, a ratio of 8 cores and a plain item make 12 settings of
            // 3 items.
            const cli::Json& parts = item.contains("keys")    ? item["keys"]
                                     : item.contains("cores") ? item["cores"]
                                                              : cli::Json::array({0});
            settings += parts.size();
        }
        c.Note("saved " + std::to_string(settings) + " settings of " +
               std::to_string(profile["items"].size()) + " items to " + a.file);
    }
    return cli::kExitDone;
}

// Reads and checks the whole profile before ApplyAndReport opens a session, so a file that is too
// large, is not JSON or does not have a profile's shape fails without loading the provider.
int RunLoad(Context& c, const Common& common, const SetArgs& a) {
    std::vector<uint8_t> bytes;
    std::string error;
    // 16 * 2^20 = 16777216 bytes, or 16 MiB.
    constexpr uint64_t kMaxProfileBytes = 16 << 20;
    if (!cli::ReadInput(a.file, kMaxProfileBytes, bytes, error)) return c.Fail(error);
    // The last argument turns exceptions off: bad input gives a discarded value, tested on the
    // next line.
    const Json profile = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (profile.is_discarded()) return c.Fail(cli::InputName(a.file) + " is not JSON");
    const std::optional<std::vector<core::SettingText>> settings = core::SettingsOfProfile(profile, error);
    if (!settings) return c.Fail(cli::InputName(a.file) + ": " + error);
    core::SetOptions o = SetOptionsOf(a);
    // Without --strict an entry that is refused is passed over and the others are applied; with
    // it, one refusal stops the whole profile.
    o.skipRefused = !a.strict;
    // This makes loading the same profile again send nothing for items that still hold its values.
    o.onlyChanges = true;
    return ApplyAndReport(c, common, *settings, o, true);
}

// Declares the subcommands and ties each to its function. The lambdas run after this function has
// returned, so what they capture by reference must be storage obtained from Keep, which the
// command holds on to; a local variable would be gone by then.
void Declare(cli::Command& items) {
    items.Describe(
        "Loads the item provider on the board model, in the 32-bit companion bsp-items32, and\n"
        "lists, reads or changes its items; every subcommand is one load of the provider.\n\n" +
        std::string(kValuesHelp));
    // --trace and --image go with every subcommand, before or after its name.
    Common& common = items.Keep<Common>();
    DeclareCommon(items, common);

    cli::Command& list = items.Sub("list", "every registered item with its value and range in units");
    list.Describe(
        "On a terminal too narrow for the whole table, FLAGS is left out and each RANGE goes on a "
        "line of its own under its item; --wide (or a pipe, or --json) gives every column.");
    list.Run([&common](Context& c) { return ShowItems(c, common, {}, false); });

    cli::Command& get = items.Sub("get", "items named by id or name, with their values in units");
    std::vector<std::string>& names = get.Keep<std::vector<std::string>>();
    get.Arguments("ITEM", names, "an item's id or name");
    get.Describe("Exit status 3 when an item does not answer ok.");
    // Passes true where list passes false: for items asked for by name, a missing answer decides
    // the exit status.
    get.Run([&common, &names](Context& c) { return ShowItems(c, common, names, true); });

    cli::Command& set = items.Sub("set", "set items, in the order the host sets them, in one load");
    SetArgs& setArgs = set.Keep<SetArgs>();
    set.Synopsis("ITEM=VALUE... | ITEM VALUE | ITEM --pair KEY=VALUE... [OPTIONS]")
        .Describe(
            "Each ITEM=VALUE is checked before anything is sent; then presets are set before the\n"
            "items they change, and the rest in the order given. A block item (the internal\n"
            "voltages) is set key by key, ITEM:KEY=VALUE (keys offset, target, mode), all its keys\n"
            "in one block. A per-core ratio is set for one core as ITEM:CORE=VALUE, or for every\n"
            "core as ITEM=VALUE, through the core selector as a host does: select the core,\n"
            "record its ratio, select 0xFF and commit; for the processor (--apply) and then the\n"
            "firmware's setting (--store).\n"
            "Exit status 1 when a value is refused (nothing is sent), 3 when an item does not\n"
            "answer ok.");
    set.Arguments("SETTING", setArgs.words, "ITEM=VALUE, ITEM:PART=VALUE, or ITEM and then VALUE");
    DeclareSetOptions(set, setArgs);
    set.Option("--pair", "KEY=VALUE", setArgs.pairs, "a key of a block item (repeat for more keys)")
        .Flag("--force", setArgs.force, "send values outside an item's range or options anyway");
    set.Run([&common, &setArgs](Context& c) { return RunSet(c, common, setArgs); });

    cli::Command& save = items.Sub("save", "write every setting's value to a profile (JSON)");
    // save uses only `file` of its arguments, so no set options are declared for it.
    SetArgs& saveArgs = save.Keep<SetArgs>();
    save.Describe(
             "The profile holds each adjustable item that answers (readings, actions and presets\n"
             "are left out): its id, name, value in its unit and raw value; a block item's keys\n"
             "and a per-core ratio's cores one by one.")
        .Argument("FILE", saveArgs.file, "the profile to write ('-' for standard output)");
    save.Run([&common, &saveArgs](Context& c) { return RunSave(c, common, saveArgs); });

    cli::Command& load = items.Sub("load", "apply a profile in one load: what differs, as set does");
    SetArgs& loadArgs = load.Keep<SetArgs>();
    load.Describe(
            "Each entry is matched by id (and must bear the same name); its value in units is\n"
            "used where it has one, else its raw value. Items this board lacks or values outside\n"
            "its ranges are reported and skipped, unless --strict refuses the whole profile;\n"
            "values the items already hold are left alone.")
        .Argument("FILE", loadArgs.file, "the profile ('-' for standard input)");
    // load gets --store, --apply and --dry-run from here, but no --force: a value outside its
    // range is skipped, or refuses the profile under --strict.
    DeclareSetOptions(load, loadArgs);
    load.Flag("--strict", loadArgs.strict, "refuse the whole profile when an entry cannot be applied");
    load.Run([&common, &loadArgs](Context& c) { return RunLoad(c, common, loadArgs); });
}

}  // namespace

BSP_COMMAND("items", "list, read and change the item provider's items, in their units", Declare);

}  // namespace bsp
