#include "tools/core/items/item_view.h"

#include <cstdio>

namespace bsp::core {
namespace {

std::string Candidates(const std::vector<const ItemInfo*>& items) {
    std::string text;
    for (const ItemInfo* i : items) {
        if (!text.empty()) text += ", ";
        text += IdText(i->id) + " " + i->name.value_or("-");
    }
    return text;
}

}  // namespace

std::string ItemView::DisplayName() const {
    if (info.name) return *info.name;
    if (info.IsGroupRoot()) {
        char text[32];
        std::snprintf(text, sizeof text, "(group 0x%02X root)", info.Group());
        return text;
    }
    return "-";
}

ItemView ViewOf(const ItemInfo& info, const ItemAnswer& answer) {
    ItemView v;
    v.info = info;
    v.rule = RuleOf(info);
    v.status = answer.status;
    v.raw = answer.value;
    v.isDefault = answer.IsDefault();
    v.trace = answer.trace;
    const Scale scale = ScaleOf(info, v.rule);
    const bool reading = v.rule.role == ItemRole::kReading;
    v.range = RangeOf(scale, reading ? std::optional(std::pair(info.rangeLow, info.rangeHigh))
                                     : std::nullopt);
    if (!answer.Ok()) return v;
    if (v.rule.subRecords && answer.block) {
        for (const SubRecord& r : DecodeSubRecords(*answer.block)) {
            const KeyRule k = KeyRuleOf(r);
            v.keys.push_back({r, k.name, *ValueOf(k.scale, static_cast<uint32_t>(r.current)),
                              RangeOf(k.scale, std::nullopt)});
        }
        return v;
    }
    v.value = ValueOf(scale, answer.value);
    return v;
}

namespace {

// The calls that read an item: its get and, for a per-core ratio, each core through its
// selector as a host does (select, get), then the selector back at core 0, where every load
// starts it.
void AppendReads(const ItemSession& session, const ItemInfo& info,
                 std::vector<ItemSession::Request>& calls) {
    calls.push_back({info.id, std::nullopt});
    const uint32_t selectorId = RuleOf(info).selector;
    const ItemInfo* selector = selectorId ? session.Find(selectorId) : nullptr;
    if (selector == nullptr) return;
    for (uint32_t core = 0; core < selector->count; ++core) {
        calls.push_back({selector->id, core});
        calls.push_back({info.id, std::nullopt});
    }
    calls.push_back({selector->id, 0u});
}

// The view of an item from the answers to its AppendReads calls, from `at` on.
ItemView ViewOfReads(const ItemSession& session, const ItemInfo& info,
                     const std::vector<ItemAnswer>& answers, size_t& at) {
    ItemView view = ViewOf(info, answers[at++]);
    const ItemInfo* selector = view.rule.selector ? session.Find(view.rule.selector) : nullptr;
    if (selector == nullptr) return view;
    const Scale scale = ScaleOf(info, view.rule);
    for (uint32_t core = 0; core < selector->count; ++core) {
        const ItemAnswer& a = answers[at + 1];
        at += 2;
        CoreView c{core, a.status, a.value, std::nullopt, a.trace};
        if (a.Ok()) c.value = ValueOf(scale, a.value);
        view.cores.push_back(std::move(c));
    }
    ++at;
    return view;
}

}  // namespace

std::optional<ItemView> ReadItem(ItemSession& session, const ItemInfo& info, std::string& error) {
    std::optional<std::vector<ItemView>> views = ReadItems(session, {&info}, error);
    if (!views) return std::nullopt;
    return std::move(views->front());
}

std::optional<std::vector<ItemView>> ReadItems(ItemSession& session,
                                               const std::vector<const ItemInfo*>& items,
                                               std::string& error) {
    std::vector<const ItemInfo*> wanted = items;
    if (wanted.empty()) {
        for (const ItemInfo& info : session.Items()) wanted.push_back(&info);
    }
    std::vector<ItemSession::Request> calls;
    for (const ItemInfo* info : wanted) AppendReads(session, *info, calls);
    const std::optional<std::vector<ItemAnswer>> answers = session.CallAll(calls, error);
    if (!answers) return std::nullopt;
    std::vector<ItemView> views;
    size_t at = 0;
    for (const ItemInfo* info : wanted) views.push_back(ViewOfReads(session, *info, *answers, at));
    return views;
}

const ItemInfo* FindItem(const std::vector<ItemInfo>& items, const std::string& text,
                         std::string& error) {
    const std::optional<TypedValue> number = ParseTypedValue(text);
    if (number && number->kind == TypedValue::Kind::kRaw) {
        for (const ItemInfo& info : items) {
            if (info.id == number->raw) return &info;
        }
        error = "no item with id " + IdText(number->raw);
        return nullptr;
    }
    std::vector<const ItemInfo*> exact, folded, containing;
    const std::string wanted = Lowered(text);
    for (const ItemInfo& info : items) {
        if (!info.name) continue;
        if (*info.name == text) exact.push_back(&info);
        if (Lowered(*info.name) == wanted) folded.push_back(&info);
        if (Lowered(*info.name).find(wanted) != std::string::npos) containing.push_back(&info);
    }
    const std::vector<const ItemInfo*>& found = exact.empty() ? folded : exact;
    if (found.size() == 1) return found[0];
    if (found.size() > 1) {
        error = "'" + text + "' names " + std::to_string(found.size()) +
                " items: " + Candidates(found) + "; name one by its id";
        return nullptr;
    }
    error = "no item named '" + text + "'";
    if (!containing.empty() && containing.size() <= 8)
        error += "; names that contain it: " + Candidates(containing);
    return nullptr;
}

}  // namespace bsp::core
