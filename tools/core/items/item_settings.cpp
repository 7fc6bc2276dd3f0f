/*
 * Parses ITEM=VALUE words and carries out a list of settings in phases: resolve each to an item
 * and core, read what the items hold, convert and check the values, send one batch per item, then
 * read the items back. The report's results are the state the phases share, and a result's outcome
 * decides whether later phases still touch it. A refusal concerns one setting and stays in the
 * report, while a failed exchange with the session ends the run without a report. Batches point
 * into the results, so that vector must not grow once they are built.
 */
#include "tools/core/items/item_settings.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "contracts/item_types.h"

namespace bsp::core {
namespace {

constexpr uint32_t kCommitAllCores = 0xFF;

void Refuse(SettingResult& r, std::string why) {
    r.outcome = SettingOutcome::kRefused;
    r.problem = std::move(why);
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string ItemText(const ItemInfo& info) {
    return info.name ? *info.name + " (" + IdText(info.id) + ")" : IdText(info.id);
}

// The item a setting names: "A:B" may be one item's whole name before it is item A, part B.
const ItemInfo* Resolve(const ItemSession& session, SettingText& text, std::string& error) {
    if (text.part) {
        std::string ignored;
        if (const ItemInfo* whole = FindItem(session.Items(), text.item + ":" + *text.part, ignored)) {
            // The part is folded back into the name, so later steps see a setting without a part.
            // The caller's text changes here, which is why ApplySettings copies it into the result
            // only after this call.
            text.item += ":" + *text.part;
            text.part.reset();
            return whole;
        }
    }
    return FindItem(session.Items(), text.item, error);
}

// Only a plain number names a core: "3" gives 3, while a value with a unit or an option's name
// gives nothing.
std::optional<uint32_t> CoreNumber(const std::string& text) {
    const std::optional<TypedValue> v = ParseTypedValue(text);
    if (!v || v->kind != TypedValue::Kind::kRaw) return std::nullopt;
    return v->raw;
}

// One step of the execution: an item set once (its block keys together, its cores through
// the selector), with the results it carries.
struct Batch {
    const ItemInfo* info;
    ItemRule rule;
    std::vector<SettingResult*> results;
};

// Marks the results sent and records the answer: the first answer that is not ok stays.
class Recorder {
  public:
    explicit Recorder(std::vector<SettingResult*> results) : results_(std::move(results)) {
        for (SettingResult* r : results_) {
            r->outcome = SettingOutcome::kSent;
            // Starting from ok lets Add keep the first failure: the answers ok, out of range, ok
            // end as out of range.
            r->status = ITEM_STATUS_OK;
        }
    }
    // With `only` the answer goes to a single core's result; without it every result of the batch
    // gets the status and the traces, as for a commit that covers all cores.
    void Add(const ItemAnswer& a, SettingResult* only = nullptr) {
        for (SettingResult* r : results_) {
            if (only && r != only) continue;
            if (StatusOk(r->status)) r->status = a.status;
            r->trace.insert(r->trace.end(), a.trace.begin(), a.trace.end());
        }
    }

  private:
    std::vector<SettingResult*> results_;
};

bool SendPlain(ItemSession& s, const Batch& b, uint32_t op, std::string& error) {
    Recorder rec(b.results);
    // The first result is the only one: a second setting of a plain item was refused as set twice
    // before batches were made.
    const std::optional<ItemAnswer> a = s.Set(b.info->id, *b.results[0]->raw, op, error);
    if (!a) return false;
    rec.Add(*a);
    return true;
}

bool SendBlock(ItemSession& s, const Batch& b, uint32_t op, std::string& error) {
    Recorder rec(b.results);
    std::vector<std::pair<int32_t, int32_t>> pairs;
    // The raw value is kept unsigned and becomes signed again here: 4294967246 goes out as -50.
    for (const SettingResult* r : b.results) pairs.emplace_back(*r->key, static_cast<int32_t>(*r->raw));
    const std::optional<ItemAnswer> a = s.SetBlock(b.info->id, EncodePairs(pairs), op, error);
    if (!a) return false;
    rec.Add(*a);
    return true;
}

// Per-core ratios as the host sets them: select a core and record its ratio, for each core,
// then select 0xFF and set the item again to commit what was recorded. Processor side first
// (apply), then the firmware's settings (store): a commit for the processor right after a
// firmware-side record would save instead of apply.
bool SendPerCore(ItemSession& s, const Batch& b, const SetOptions& o, std::string& error) {
    Recorder rec(b.results);
    std::vector<uint32_t> passes;
    if (o.apply) passes.push_back(ITEM_OP_APPLY);
    if (o.store) passes.push_back(ITEM_OP_STORE);
    const uint32_t selector = b.rule.selector;
    // For two cores with both apply and store, each pass makes 2 x 2 sets and 2 for the commit, so
    // 12 in all, and the reset of the selector makes 13.
    for (const uint32_t op : passes) {
        for (SettingResult* r : b.results) {
            // The core has to be selected first, since the ratio's own set carries no core number.
            std::optional<ItemAnswer> a = s.Set(selector, *r->core, 0, error);
            if (!a) return false;
            // The selector's answer counts for the core too, so a failed selection shows even if
            // the ratio's set then answers ok.
            rec.Add(*a, r);
            if (!(a = s.Set(b.info->id, *r->raw, op, error))) return false;
            rec.Add(*a, r);
        }
        std::optional<ItemAnswer> a = s.Set(selector, kCommitAllCores, 0, error);
        if (!a) return false;
        rec.Add(*a);
        if (!(a = s.Set(b.info->id, 0, op, error))) return false;
        rec.Add(*a);
    }
    // Leaves the selector on core 0 instead of 0xFF. Its status is not recorded, so only a failed
    // exchange matters here.
    const std::optional<ItemAnswer> back = s.Set(selector, 0, 0, error);
    if (!back) return false;
    return true;
}

// Picks the value of the key, the core or the whole item that the result stands for. If the view
// lacks that key or core, nothing is returned and *raw keeps what the caller put there.
std::optional<UnitValue> PartValue(const ItemView& v, const SettingResult& r, uint32_t* raw) {
    if (r.key) {
        for (const KeyView& k : v.keys) {
            if (k.record.key == *r.key) {
                *raw = static_cast<uint32_t>(k.record.current);
                return k.value;
            }
        }
        return std::nullopt;
    }
    if (r.core) {
        for (const CoreView& c : v.cores) {
            if (c.core == *r.core) {
                *raw = c.raw;
                return c.value;
            }
        }
        return std::nullopt;
    }
    *raw = v.raw;
    return v.value;
}

}  // namespace

std::optional<SettingText> ParseSettingText(const std::string& word, std::string& error) {
    // The first equals sign splits, so a value may itself contain one.
    const size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == word.size()) {
        error = Quoted(word) + " is not ITEM=VALUE";
        return std::nullopt;
    }
    SettingText s;
    s.item = word.substr(0, eq);
    s.value = word.substr(eq + 1);
    // The last colon splits: "A:B:2=54x" gives item "A:B", part "2" and value "54x". A colon at
    // either end of the item stays in its name.
    const size_t colon = s.item.rfind(':');
    if (colon != std::string::npos && colon > 0 && colon + 1 < s.item.size()) {
        s.part = s.item.substr(colon + 1);
        s.item.erase(colon);
    }
    return s;
}

std::optional<SetReport> ApplySettings(ItemSession& session, const std::vector<SettingText>& settings,
                                       const SetOptions& options, std::string& error) {
    SetReport report;
    // Resolve every setting to an item, and a per-core one without a core to each core.
    for (SettingText text : settings) {
        SettingResult r;
        std::string why;
        r.item = Resolve(session, text, why);
        r.text = text;
        if (!r.item) {
            Refuse(r, why);
            report.results.push_back(r);
            continue;
        }
        // Compares optional names, so an item without a name does not match an expected one
        // either.
        if (text.expectedName && r.item->name != text.expectedName) {
            Refuse(r, ItemText(*r.item) + " is not " + Quoted(*text.expectedName) + " on this board");
            report.results.push_back(r);
            continue;
        }
        const ItemRule rule = RuleOf(*r.item);
        const ItemInfo* selector = rule.selector ? session.Find(rule.selector) : nullptr;
        // A selector with a count of 8 turns one setting into eight results, cores 0 to 7, which
        // later phases treat as if each had been given on its own.
        if (selector && !text.part) {
            for (uint32_t core = 0; core < selector->count; ++core) {
                SettingResult c = r;
                c.core = core;
                c.partName = "core " + std::to_string(core);
                report.results.push_back(c);
            }
            continue;
        }
        if (selector) {
            r.core = CoreNumber(*text.part);
            // Cores are numbered from 0, so with a count of 8 the highest is 7 and "8" is refused.
            if (!r.core || *r.core >= selector->count) {
                Refuse(r, ItemText(*r.item) + " has no core " + Quoted(*text.part) + " (cores 0.." +
                              std::to_string(selector->count ? selector->count - 1 : 0) + ")");
            } else {
                r.partName = "core " + std::to_string(*r.core);
            }
        } else if (text.part && !rule.subRecords) {
            Refuse(r, ItemText(*r.item) + " has no parts; set it as ITEM=VALUE");
        }
        report.results.push_back(r);
    }

    // What the items hold now: the keys of blocks, each core's ratio, what a profile changes.
    std::map<uint32_t, ItemView> before;
    for (const SettingResult& r : report.results) {
        // Each item is read once however many settings name it, and before anything is sent.
        if (!r.item || before.count(r.item->id)) continue;
        std::optional<ItemView> v = ReadItem(session, *r.item, error);
        if (!v) return std::nullopt;
        before.emplace(r.item->id, std::move(*v));
    }

    // Item, core and key, with -1 for a part the setting lacks. Cores are widened to 64 bits, so
    // no core number can equal that mark.
    std::set<std::tuple<uint32_t, int64_t, int64_t>> seen;
    for (SettingResult& r : report.results) {
        if (r.outcome == SettingOutcome::kRefused) continue;
        const ItemView& view = before.at(r.item->id);
        const ItemRule& rule = view.rule;
        Scale scale = ScaleOf(*r.item, rule);
        const SubRecord* record = nullptr;
        if (rule.subRecords) {
            std::vector<SubRecord> records;
            for (const KeyView& k : view.keys) records.push_back(k.record);
            std::string names;
            for (const KeyView& k : view.keys) names += (names.empty() ? "" : ", ") + k.name;
            if (!r.text.part) {
                Refuse(r, ItemText(*r.item) + " is a block of keys (" + (names.empty() ? "none answered" : names) +
                              "): set one as ITEM:KEY=VALUE");
                continue;
            }
            r.key = KeyNamed(records, *r.text.part);
            if (!r.key) {
                Refuse(r, ItemText(*r.item) + " has no key " + Quoted(*r.text.part) +
                              (names.empty() ? " (it answered no block)" : " (keys: " + names + ")"));
                continue;
            }
            // The record must point into the view, which lives in `before`; `records` holds copies
            // that are gone after this block. The key's own scale replaces the item's.
            for (const KeyView& k : view.keys) {
                if (k.record.key == *r.key) {
                    record = &k.record;
                    r.partName = k.name;
                    scale = KeyRuleOf(k.record).scale;
                }
            }
        }
        const std::string shown = Quoted(r.text.value) + " for " + ItemText(*r.item) +
                                  (r.partName.empty() ? "" : " " + r.partName);
        const std::optional<TypedValue> typed = ParseTypedValue(r.text.value);
        if (!typed) {
            Refuse(r, shown + " is not a value: give a raw value (decimal or 0x...), a value with its "
                              "unit (28x, -50mV, 1.25V, 45C) or an option's name");
            continue;
        }
        std::string why;
        // The result is 64 bits wide, so a negative or too large number reaches the checks below
        // instead of wrapping.
        const std::optional<int64_t> raw = RawValueOf(scale, *typed, why);
        if (!raw) {
            Refuse(r, shown + " " + why);
            continue;
        }
        const std::string problem = record ? KeyRangeProblem(*record, *raw) : RangeProblem(*r.item, rule, *raw);
        // Force overrides a range problem but not the width of the field: 5000000000 is still
        // refused, and -1 fits a key but not a plain item or a core.
        const int64_t lowest = record ? INT32_MIN : 0, highest = record ? INT32_MAX : UINT32_MAX;
        if (!problem.empty() && (!options.force || *raw < lowest || *raw > highest)) {
            const bool hint = !options.force && !options.onlyChanges;  // a profile is not forced
            Refuse(r, shown + " " + problem + (hint ? "; --force sends it anyway" : ""));
            continue;
        }
        // Entered only after the value has passed its checks, so a refused setting does not block
        // a later, valid one for the same part.
        if (!seen.insert({r.item->id, r.core ? int64_t{*r.core} : -1, r.key ? int64_t{*r.key} : -1}).second) {
            Refuse(r, ItemText(*r.item) + (r.partName.empty() ? "" : " " + r.partName) + " is set twice");
            continue;
        }
        r.raw = static_cast<uint32_t>(*raw);
        r.requested = ValueOf(scale, *r.raw);
        uint32_t rawBefore = 0;
        r.before = PartValue(view, r, &rawBefore);
        // rawBefore is also 0 when nothing was read, so without this test a request for raw 0
        // would pass as unchanged on an item that gave no answer.
        const bool answered = record || (r.core ? r.before.has_value() : view.Answered());
        if (options.onlyChanges && answered && rawBefore == *r.raw) r.outcome = SettingOutcome::kUnchanged;
    }

    for (const SettingResult& r : report.results) report.refused |= r.outcome == SettingOutcome::kRefused;
    // One refusal holds back the whole list unless refused settings are to be skipped.
    if (report.refused && !options.skipRefused) return report;  // nothing is sent
    if (options.dryRun) {
        for (SettingResult& r : report.results) {
            // Refused and unchanged results keep their outcome, so a dry run shows just what a
            // real one would send.
            if (r.outcome == SettingOutcome::kNotSent) r.outcome = SettingOutcome::kWouldSend;
        }
        return report;
    }

    // One batch per item, in the order given, presets first: they set items given after them.
    std::vector<Batch> batches;
    for (SettingResult& r : report.results) {
        if (r.outcome != SettingOutcome::kNotSent) continue;
        Batch* batch = nullptr;
        for (Batch& b : batches) {
            // Looked up again for each result, because adding a batch may move the others in
            // memory.
            if (b.info == r.item) batch = &b;
        }
        if (!batch) batch = &batches.emplace_back(Batch{r.item, before.at(r.item->id).rule, {}});
        batch->results.push_back(&r);
    }
    // The stable form keeps the given order within the presets and within the rest.
    std::stable_partition(batches.begin(), batches.end(),
                          [](const Batch& b) { return b.rule.role == ItemRole::kPreset; });
    const uint32_t op = (options.store ? ITEM_OP_STORE : 0) | (options.apply ? ITEM_OP_APPLY : 0);
    for (const Batch& b : batches) {
        // A per-core item takes the options instead of op, since it applies and stores in separate
        // passes.
        const bool sent = b.rule.selector ? SendPerCore(session, b, options, error)
                          : b.rule.subRecords ? SendBlock(session, b, op, error)
                                              : SendPlain(session, b, op, error);
        if (!sent) return std::nullopt;
    }
    // Read back only after the last batch, since a later one may change an item sent earlier. What
    // the item now reports is kept beside the requested value, and the two may differ.
    for (const Batch& b : batches) {
        const std::optional<ItemView> after = ReadItem(session, *b.info, error);
        if (!after) return std::nullopt;
        for (SettingResult* r : b.results) {
            uint32_t raw = 0;
            r->after = PartValue(*after, *r, &raw);
        }
    }
    return report;
}

}  // namespace bsp::core
