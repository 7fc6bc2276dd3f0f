/*
 * Writes the current settings of a list of item views as a profile and reads a profile back into
 * settings to apply. ProfileOf gives each item one of three shapes: a value of its own, a "keys"
 * list for a block, or a "cores" list. SettingsOfProfile flattens them again into one SettingText
 * for each value. Reading checks the form only; whether an id exists or a value fits its item is
 * not decided here.
 */
#include "tools/core/items/item_profile.h"

namespace bsp::core {
namespace {

using nlohmann::ordered_json;

constexpr const char* kFormat = "bsp-items-profile";
constexpr int kVersion = 1;

ordered_json Entry(const std::string& value, uint32_t raw) { return {{"value", value}, {"raw", raw}}; }

// A text field of an entry, or nothing; a field of another type is an error.
bool OptionalText(const ordered_json& o, const char* key, std::optional<std::string>& out,
                  std::string& error, const std::string& where) {
    // A missing field leaves `out` as it was and is no error, so the caller decides whether it is
    // required. An explicit null is an error, being no text.
    const auto it = o.find(key);
    if (it == o.end()) return true;
    if (!it->is_string()) {
        error = where + ": \"" + key + "\" is not a text";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

// The value an entry gives: its unit text, else its raw value.
bool ValueText(const ordered_json& o, std::string& out, std::string& error, const std::string& where) {
    std::optional<std::string> text;
    if (!OptionalText(o, "value", text, error, where)) return false;
    // The text wins when both are given, and "raw" is then not even checked. A profile edited by
    // hand therefore needs only its "value" changed.
    if (text) {
        out = *text;
        return true;
    }
    const auto raw = o.find("raw");
    if (raw == o.end() || !raw->is_number_unsigned() || raw->get<uint64_t>() > UINT32_MAX) {
        error = where + " has neither a \"value\" nor a 32-bit \"raw\" value";
        return false;
    }
    // The number goes on as decimal text, since a SettingText carries values as text: a raw 30
    // becomes "30".
    out = std::to_string(raw->get<uint64_t>());
    return true;
}

}  // namespace

ordered_json ProfileOf(const std::vector<ItemView>& views) {
    ordered_json items = ordered_json::array();
    for (const ItemView& v : views) {
        // Readings, actions, presets and selectors are left out, as is a setting that did not
        // answer: there is no value to keep for it.
        if (v.rule.role != ItemRole::kSetting || !v.Answered()) continue;
        ordered_json entry = {{"id", IdText(v.info.id)}, {"name", v.DisplayName()}};
        // Keys are tested before cores and cores before the single value, so an item is written in
        // one shape only, and SettingsOfProfile can tell the shapes apart by the list present.
        if (!v.keys.empty()) {
            ordered_json keys = ordered_json::array();
            for (const KeyView& k : v.keys) {
                ordered_json e = {{"key", k.name}};
                // The signed word is stored as its unsigned form, -5 as 4294967291, because
                // ValueText accepts no negative "raw".
                e.update(Entry(k.value.text, static_cast<uint32_t>(k.record.current)));
                keys.push_back(e);
            }
            entry["keys"] = keys;
        } else if (!v.cores.empty()) {
            ordered_json cores = ordered_json::array();
            for (const CoreView& c : v.cores) {
                // Cores without a value are skipped, which may leave the list empty; reading an
                // empty list back yields no settings.
                if (!c.value) continue;
                ordered_json e = {{"core", c.core}};
                e.update(Entry(c.value->text, c.raw));
                cores.push_back(e);
            }
            entry["cores"] = cores;
        } else if (v.value) {
            entry.update(Entry(v.value->text, v.raw));
        } else {
            continue;  // a block that answered no keys
        }
        items.push_back(entry);
    }
    return {{"format", kFormat}, {"version", kVersion}, {"items", items}};
}

// All or nothing: the first bad entry gives up the whole profile, so a caller never applies half
// of one.
std::optional<std::vector<SettingText>> SettingsOfProfile(const ordered_json& profile, std::string& error) {
    // The object test must come first, because value() throws on any other kind of JSON.
    if (!profile.is_object() || profile.value("format", "") != kFormat) {
        error = "not an item profile (its \"format\" is not \"" + std::string(kFormat) + "\")";
        return std::nullopt;
    }
    const auto version = profile.find("version");
    if (version == profile.end() || !version->is_number_integer() || version->get<int64_t>() != kVersion) {
        error = "a profile of a version this bsp does not read (it reads version 1)";
        return std::nullopt;
    }
    const auto items = profile.find("items");
    if (items == profile.end() || !items->is_array()) {
        error = "the profile has no \"items\" list";
        return std::nullopt;
    }
    std::vector<SettingText> settings;
    for (size_t i = 0; i < items->size(); ++i) {
        const ordered_json& item = (*items)[i];
        // Counted from 1 for the reader of the message: the first entry is "item 1 of the
        // profile".
        const std::string where = "item " + std::to_string(i + 1) + " of the profile";
        std::optional<std::string> id, name;
        if (!item.is_object()) {
            error = where + " is not an object";
            return std::nullopt;
        }
        if (!OptionalText(item, "id", id, error, where) || !OptionalText(item, "name", name, error, where))
            return std::nullopt;
        if (!id) {
            error = where + " has no \"id\"";
            return std::nullopt;
        }
        SettingText base;
        base.item = *id;
        // A name of "-" is treated like a missing one and sets no name to expect.
        if (name && *name != "-") base.expectedName = name;
        const auto keys = item.find("keys");
        const auto cores = item.find("cores");
        if (keys == item.end() && cores == item.end()) {
            if (!ValueText(item, base.value, error, where)) return std::nullopt;
            settings.push_back(base);
            continue;
        }
        // If an entry has both lists, "keys" is used and "cores" is ignored.
        const bool byKey = keys != item.end();
        const ordered_json& parts = byKey ? *keys : *cores;
        if (!parts.is_array()) {
            error = where + ": \"" + (byKey ? "keys" : "cores") + "\" is not a list";
            return std::nullopt;
        }
        for (const ordered_json& part : parts) {
            // Each part starts from a copy of the item's id and expected name, so a "cores" list
            // of two gives two settings that differ only in part and value.
            SettingText s = base;
            // A part that is not an object gets end() here, so the test below refuses it with the
            // same message as a part without its key or core.
            const auto which = part.is_object() ? part.find(byKey ? "key" : "core") : part.end();
            if (which == part.end() || (byKey ? !which->is_string() : !which->is_number_unsigned())) {
                error = where + " has a " + (byKey ? "key without its name" : "core without its number");
                return std::nullopt;
            }
            // Both kinds end up as text: core 3 becomes the part "3", a key keeps its name.
            s.part = byKey ? which->get<std::string>() : std::to_string(which->get<uint64_t>());
            if (!ValueText(part, s.value, error, where)) return std::nullopt;
            settings.push_back(s);
        }
    }
    return settings;
}

}  // namespace bsp::core
