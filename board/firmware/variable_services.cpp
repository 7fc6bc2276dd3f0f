#include "board/firmware/variable_services.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "board/profile/byte_codec.h"

namespace board {

std::optional<Guid> Guid::parse(const std::string& text) {
    // 8-4-4-4-12 hexadecimal digits.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-') {
        return std::nullopt;
    }
    std::string hex;
    for (char c : text) {
        if (c == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        hex += c;
    }
    auto byteAt = [&](size_t i) {
        return static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    };
    Guid g;
    // The first three groups are stored little-endian.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) g.bytes[i] = byteAt(order[i]);
    return g;
}

std::string Guid::toString() const {
    char text[37];
    const auto& b = bytes;
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3],
                  b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

uint64_t InMemoryVariableStore::getVariable(const std::u16string& name, const Guid& guid,
                                            uint32_t* attributes, std::vector<uint8_t>* data) {
    auto it = variables_.find({guid, name});
    if (it == variables_.end()) return efi::kNotFound;
    if (attributes) *attributes = it->second.attributes;
    if (data) *data = it->second.data;
    return efi::kSuccess;
}

uint64_t InMemoryVariableStore::setVariable(const std::u16string& name, const Guid& guid,
                                            uint32_t attributes, const std::vector<uint8_t>& data) {
    if (name.empty()) return efi::kInvalidParameter;
    if (data.empty()) {
        return variables_.erase({guid, name}) ? efi::kSuccess : efi::kNotFound;
    }
    variables_[{guid, name}] = Variable{attributes, data};
    return efi::kSuccess;
}

const std::vector<uint8_t>* InMemoryVariableStore::data(const std::u16string& name,
                                                        const Guid& guid) const {
    auto it = variables_.find({guid, name});
    return it == variables_.end() ? nullptr : &it->second.data;
}

std::vector<uint8_t> InMemoryVariableStore::save() const {
    ByteWriter w;
    w.u32(static_cast<uint32_t>(variables_.size()));
    for (const auto& [key, v] : variables_) {
        w.bytes(key.first.bytes.data(), key.first.bytes.size());
        w.u32(static_cast<uint32_t>(key.second.size()));
        for (char16_t c : key.second) w.u16(c);
        w.u32(v.attributes);
        w.u32(static_cast<uint32_t>(v.data.size()));
        w.bytes(v.data.data(), v.data.size());
    }
    return w.take();
}

std::string InMemoryVariableStore::load(const std::vector<uint8_t>& blob) {
    ByteReader r(blob);
    std::map<Key, Variable> loaded;
    uint32_t count = 0;
    r.u32(count);
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        Guid g;
        uint32_t nameLength = 0, attributes = 0, size = 0;
        r.bytes(g.bytes.data(), g.bytes.size());
        r.u32(nameLength);
        if (!r.ok() || nameLength > r.remaining() / 2) return "variable store image is truncated";
        std::u16string name(nameLength, u'\0');
        for (char16_t& c : name) {
            uint16_t u = 0;
            r.u16(u);
            c = static_cast<char16_t>(u);
        }
        r.u32(attributes);
        r.u32(size);
        if (!r.ok() || size > r.remaining()) return "variable store image is truncated";
        std::vector<uint8_t> data(size);
        r.bytes(data.data(), size);
        loaded[{g, name}] = Variable{attributes, std::move(data)};
    }
    if (!r.ok()) return "variable store image is truncated";
    if (r.remaining() != 0) return "variable store image has trailing bytes";
    variables_ = std::move(loaded);
    return {};
}

}  // namespace board
