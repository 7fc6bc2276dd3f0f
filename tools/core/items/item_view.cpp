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

std::optional<ItemView> ReadItem(ItemSession& session, const ItemInfo& info, std::string& error) {
    const std::optional<ItemAnswer> answer = session.Get(info.id, 0, error);
    if (!answer) return std::nullopt;
    ItemView view = ViewOf(info, *answer);
    const ItemInfo* selector = view.rule.selector ? session.Find(view.rule.selector) : nullptr;
    if (selector == nullptr) return view;
    // The selector picks the core a get reads; it starts at core 0 in every load.
    const Scale scale = ScaleOf(info, view.rule);
    for (uint32_t core = 0; core < selector->count; ++core) {
        if (!session.Set(selector->id, core, 0, error)) return std::nullopt;
        const std::optional<ItemAnswer> a = session.Get(info.id, 0, error);
        if (!a) return std::nullopt;
        CoreView c{core, a->status, a->value, std::nullopt, a->trace};
        if (a->Ok()) c.value = ValueOf(scale, a->value);
        view.cores.push_back(std::move(c));
    }
    if (!session.Set(selector->id, 0, 0, error)) return std::nullopt;
    return view;
}

std::optional<std::vector<ItemView>> ReadItems(ItemSession& session,
                                               const std::vector<const ItemInfo*>& items,
                                               std::string& error) {
    std::vector<const ItemInfo*> wanted = items;
    if (wanted.empty()) {
        for (const ItemInfo& info : session.Items()) wanted.push_back(&info);
    }
    std::vector<ItemView> views;
    for (const ItemInfo* info : wanted) {
        std::optional<ItemView> v = ReadItem(session, *info, error);
        if (!v) return std::nullopt;
        views.push_back(std::move(*v));
    }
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
