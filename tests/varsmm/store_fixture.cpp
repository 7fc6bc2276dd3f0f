#include "tests/varsmm/store_fixture.h"

#include <cstdio>

#include "varsmm/store/enumerate.h"
#include "varsmm/store/store_write.h"

namespace nvram_test {

// Widens byte by byte without decoding, so names have to be plain ASCII.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

EFI_GUID GuidNumber(uint32_t n) {
    return EFI_GUID{0xA0000000u + n, 0x1234, 0x5678, {9, 8, 7, 6, 5, 4, 3, 2}};
}

EFI_GUID Guid(const char* text) {
    unsigned d2 = 0, d3 = 0, d4[8] = {};
    EFI_GUID g{};
    EXPECT_EQ(std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &g.Data1, &d2, &d3, &d4[0],
                          &d4[1], &d4[2], &d4[3], &d4[4], &d4[5], &d4[6], &d4[7]),
              11)
        << text;
    g.Data2 = static_cast<UINT16>(d2);
    g.Data3 = static_cast<UINT16>(d3);
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<UINT8>(d4[i]);
    return g;
}

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    // The cast wraps at 256: n = 3 with seed 250 gives 250, 1, 8.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

StoreTest::StoreTest() = default;
StoreTest::~StoreTest() = default;

varsmm::VARSMM_ENV StoreTest::Env() { return store_.Environment(); }

EFI_STATUS StoreTest::Boot(bool backup, uint32_t mode) {
    return store_.Load(kMainArea, backup ? kBackupArea : 0, kStoreSize, mode);
}

void StoreTest::Shutdown() { store_.Release(); }

EFI_STATUS StoreTest::Set(const std::string& name, const EFI_GUID& guid, uint32_t attributes,
                          const Bytes& data) {
    std::u16string n = U16(name);
    return varsmm::StoreWriteVariable(
        ctx_, {n.c_str(), guid, attributes, data.data(), data.size(), nullptr});
}

EFI_STATUS StoreTest::Remove(const std::string& name, const EFI_GUID& guid) {
    std::u16string n = U16(name);
    // Zero attributes with no data is the UEFI form of a delete.
    return varsmm::StoreWriteVariable(ctx_, {n.c_str(), guid, 0, nullptr, 0, nullptr});
}

std::optional<Bytes> StoreTest::Get(const std::string& name, const EFI_GUID& guid,
                                    uint32_t* attributes) {
    std::u16string n = U16(name);
    varsmm::VARIABLE_REF first{};
    if (varsmm::FindVariable(ctx_, n.c_str(), guid, &first, nullptr) != EFI_SUCCESS)
        return std::nullopt;
    // The first read passes no buffer and just learns the size, so its "buffer too small" answer
    // is expected and EFI_ABORTED alone ends the lookup.
    UINTN size = 0;
    if (varsmm::ReadVariable(first, nullptr, &size, attributes) == EFI_ABORTED) return std::nullopt;
    Bytes data(size);
    if (varsmm::ReadVariable(first, data.data(), &size, attributes) != EFI_SUCCESS)
        return std::nullopt;
    return data;
}

std::map<std::string, Bytes> StoreTest::All() {
    std::map<std::string, Bytes> out;
    std::vector<CHAR16> name(512, 0);
    EFI_GUID guid{};
    for (;;) {
        // The size is passed by pointer and may come back changed, so it is reset for each call.
        // The name and GUID are left alone: they are the cursor from which the next variable is
        // found.
        UINTN size = name.size() * sizeof(CHAR16);
        EFI_STATUS s = varsmm::NextVariable(ctx_, &size, name.data(), &guid, false);
        if (s != EFI_SUCCESS) break;
        std::string key;
        for (size_t i = 0; name[i] != 0; ++i) key += static_cast<char>(name[i]);
        std::string id = key + "/" + std::to_string(guid.Data1);
        EXPECT_EQ(out.count(id), 0u) << "enumerated twice: " << id;
        // A variable that is enumerated but cannot be read shows up as the single byte 0xEE, so a
        // comparison of the map exposes it.
        out[id] = Get(key, guid).value_or(Bytes{0xEE});
    }
    return out;
}

}  // namespace nvram_test
