// Signature lists of the key variables: the structure check and the append filter.
#include <gtest/gtest.h>

#include <vector>

#include "varsmm/auth/authenticate.h"
#include "varsmm/auth/signature_lists.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Type GUIDs are kept as the 16 raw bytes they take in a list, so List() can copy them to the
// front unchanged.
const Bytes kSha256 = {0x26, 0x16, 0xC4, 0xC1, 0x4C, 0x50, 0x92, 0x40,
                       0xAC, 0xA9, 0x41, 0xF9, 0x36, 0x93, 0x43, 0x28};
const Bytes kRsa2048 = {0xE8, 0x66, 0x57, 0x3C, 0x9C, 0x26, 0x34, 0x4E,
                        0xAA, 0x14, 0xED, 0x77, 0x6E, 0x85, 0xB3, 0xB6};
const Bytes kX509 = {0xA1, 0x59, 0xC0, 0xA5, 0xE4, 0x94, 0xA7, 0x4A,
                     0x87, 0xB5, 0xAB, 0x15, 0x5C, 0x2B, 0xF0, 0x72};
// Equals none of the types above or below, so a list that is otherwise well formed fails on its
// type alone.
const Bytes kUnknown(16, 0x42);
// The other accepted types, each with the one signature data size it fixes.
const struct {
    const char* name;
    Bytes type;
    // Counts the signature data without the 16-byte owner GUID that List() adds. X509-SHA256, for
    // example, is a 32-byte hash plus a 16-byte time, 48 in all, which gives a SignatureSize of
    // 64.
    size_t dataSize;
} kFixedSizeTypes[] = {
    {"X509-SHA256",
     {0x92, 0xA4, 0xD2, 0x3B, 0xC0, 0x96, 0x79, 0x40, 0xB4, 0x20, 0xFC, 0xF9, 0x8E, 0xF1, 0x03, 0xED},
     32 + 16},
    {"X509-SHA384",
     {0x6E, 0x87, 0x76, 0x70, 0xC2, 0x80, 0xE6, 0x4E, 0xAA, 0xD2, 0x28, 0xB3, 0x49, 0xA6, 0x86, 0x5B},
     48 + 16},
    {"X509-SHA512",
     {0x63, 0xBF, 0x6D, 0x44, 0x02, 0x25, 0xDA, 0x4C, 0xBC, 0xFA, 0x24, 0x65, 0xD2, 0xB0, 0xFE, 0x9D},
     64 + 16},
    {"RSA2048-SHA256",
     {0x90, 0x61, 0xB3, 0xE2, 0x9B, 0x87, 0x3D, 0x4A, 0xAD, 0x8D, 0xF2, 0xE7, 0xBB, 0xA3, 0x27, 0x84},
     32},
    {"RSA2048-SHA1",
     {0x4F, 0x44, 0xF8, 0x67, 0x43, 0x87, 0xF1, 0x48, 0xA3, 0x28, 0x1E, 0xAA, 0xB8, 0x73, 0x60, 0x80},
     20},
    {"external management",
     {0xED, 0x8C, 0x2E, 0x45, 0xFF, 0xDF, 0x8C, 0x4B, 0xAE, 0x01, 0x51, 0x18, 0x86, 0x2E, 0x68, 0x2C},
     1},
};

// Appends the value least significant byte first, so 28 becomes 1C 00 00 00.
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A list of the type whose signatures are the owner GUID (16 x 0x0A) and the given data.
Bytes List(const Bytes& type, const std::vector<Bytes>& data, uint32_t headerSize = 0,
           int signatureSize = -1) {
    // A signatureSize of zero or more goes into the header as given while the body keeps its real
    // size, which is how the cases build inconsistent lists. The default of -1 derives it from the
    // first entry, so data must not be empty and its entries should be equally long.
    uint32_t size = signatureSize >= 0 ? static_cast<uint32_t>(signatureSize)
                                       : static_cast<uint32_t>(16 + data.at(0).size());
    Bytes b = type;
    size_t body = 0;
    for (const Bytes& d : data) body += 16 + d.size();
    // The list size covers the 28 fixed bytes (type GUID and three 32-bit fields), the signature
    // header and the body. Two SHA-256 hashes give 28 + 2 * 48 = 124.
    Put32(b, static_cast<uint32_t>(28 + headerSize + body));
    Put32(b, headerSize);
    Put32(b, size);
    b.insert(b.end(), headerSize, 0);
    for (const Bytes& d : data) {
        b.insert(b.end(), 16, 0x0A);
        b.insert(b.end(), d.begin(), d.end());
    }
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Hash(uint8_t v) { return Bytes(32, v); }

class SignatureLists : public ::testing::Test {
  protected:
    // Collects the results in locals, so a test may leave out either pointer. The same pool_
    // serves each call within one test.
    EFI_STATUS Check(const Bytes& b, UINTN* count = nullptr, UINTN* used = nullptr) {
        UINTN c = 0, u = 0;
        EFI_STATUS s = varsmm::CheckSignatureLists(pool_, b.data(), b.size(), &c, &u);
        if (count != nullptr) *count = c;
        if (used != nullptr) *used = u;
        return s;
    }
    // Must stay declared before pool_, whose initializer takes memory_.data(): members are
    // initialized in declaration order.
    Bytes memory_ = Bytes(varsmm::CERT_POOL_SIZE);
    varsmm::CERT_POOL pool_{memory_.data(), 0};
};

TEST_F(SignatureLists, StructureRules) {
    // The header agrees with itself (SignatureSize 116, list size 144), so only the key length
    // fixed by the type can refuse it.
    Bytes shortRsa = List(kRsa2048, {Bytes(100, 1)});  // an RSA-2048 key must be 256 bytes
    Bytes twoHashes = List(kSha256, {Hash(1), Hash(2)});
    Bytes headerOnly(twoHashes.begin(), twoHashes.begin() + 28);
    // Lowers the size field from 124 to 28, leaving a list that fits its buffer but holds no
    // signature. The field's two upper bytes are already zero.
    headerOnly[16] = 28, headerOnly[17] = 0;  // SignatureListSize
    struct Case {
        const char* what;
        Bytes data;
        EFI_STATUS expected;
    };
    // Lists that do not fit the bytes given, or input above the size limit, expect
    // EFI_SECURITY_VIOLATION; lists that fit but break a format rule expect EFI_INVALID_PARAMETER.
    // In the size cases one hash makes a 48-byte body: 40 does not divide it, but 8 does, so
    // divisibility alone would not catch the SignatureSize of 8.
    const Case cases[] = {
        {"one SHA-256 list", twoHashes, EFI_SUCCESS},
        {"two lists", Cat({twoHashes, List(kRsa2048, {Bytes(256, 7)})}), EFI_SUCCESS},
        {"SignatureSize 0", List(kSha256, {Hash(1)}, 0, 0), EFI_INVALID_PARAMETER},
        {"SignatureSize below the owner GUID", List(kSha256, {Hash(1)}, 0, 8),
         EFI_INVALID_PARAMETER},
        {"SignatureHeaderSize 1", List(kSha256, {Hash(1)}, 1), EFI_INVALID_PARAMETER},
        {"size not a multiple", List(kSha256, {Hash(1)}, 0, 40), EFI_INVALID_PARAMETER},
        {"a SHA-256 entry of 20 bytes", List(kSha256, {Bytes(20, 1)}), EFI_INVALID_PARAMETER},
        {"a short RSA-2048 key", shortRsa, EFI_INVALID_PARAMETER},
        {"an unknown type", List(kUnknown, {Hash(1)}), EFI_INVALID_PARAMETER},
        {"an X.509 entry that is no certificate", List(kX509, {Bytes(40, 0x30)}),
         EFI_INVALID_PARAMETER},
        {"no list", Bytes(27, 0), EFI_SECURITY_VIOLATION},
        {"a list of only its header", headerOnly, EFI_INVALID_PARAMETER},
        {"a list claiming more than there is", Bytes(twoHashes.begin(), twoHashes.end() - 1),
         EFI_SECURITY_VIOLATION},
        {"a second list cut short", Cat({twoHashes, Bytes(twoHashes.begin(), twoHashes.end() - 1)}),
         EFI_SECURITY_VIOLATION},
        {"a second list of only a header's length",
         Cat({twoHashes, Bytes(twoHashes.begin(), twoHashes.begin() + 28)}),
         EFI_SECURITY_VIOLATION},
        {"above 0x30000", Cat({twoHashes, Bytes(0x30000, 0)}), EFI_SECURITY_VIOLATION},
    };
    for (const Case& c : cases) EXPECT_EQ(Check(c.data), c.expected) << c.what;
    for (const auto& t : kFixedSizeTypes) {
        EXPECT_EQ(Check(List(t.type, {Bytes(t.dataSize, 3)})), EFI_SUCCESS) << t.name;
        // One byte more still makes a consistent list, because List() derives both sizes from the
        // data, so the refusal comes from the size tied to the type.
        EXPECT_EQ(Check(List(t.type, {Bytes(t.dataSize + 1, 3)})), EFI_INVALID_PARAMETER) << t.name;
    }
}

// Bytes after the last list are not part of the payload: the check reports how far the lists
// go, and the writer stores only that.
TEST_F(SignatureLists, TrailingBytesAreNotPartOfThePayload) {
    // The 20 extra bytes are fewer than the 28 of a list header, so they cannot start another
    // list. The expected used size is 28 + 48 = 76.
    Bytes lists = List(kSha256, {Hash(1)});
    UINTN count = 0, used = 0;
    ASSERT_EQ(Check(Cat({lists, Bytes(20, 0xEE)}), &count, &used), EFI_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(used, lists.size());
}

// An entry counts as present when both its type and its data match. List() writes the same owner
// everywhere, so these cases do not show whether a differing owner matters.
TEST(AppendFilter, DropsWhatIsThereAndWholeListsThatEmpty) {
    Bytes existing = Cat({List(kSha256, {Hash(1), Hash(2)}), List(kRsa2048, {Bytes(256, 9)})});
    struct Case {
        const char* what;
        Bytes incoming;
        EFI_STATUS status;
        Bytes left;
    };
    // Dropping an entry must also shrink its list's size field: hashes 2 and 3 come in as 124
    // bytes, and hash 3 alone is left as a 76-byte list. The X.509 case holds 32 bytes that are no
    // certificate, so the filter is expected to compare entries without checking their format.
    const Case cases[] = {
        {"all new", List(kSha256, {Hash(3)}), EFI_SUCCESS, List(kSha256, {Hash(3)})},
        {"one of two already there", List(kSha256, {Hash(2), Hash(3)}), EFI_SUCCESS,
         List(kSha256, {Hash(3)})},
        {"a duplicate multi-entry list", List(kSha256, {Hash(1), Hash(2)}), EFI_ALREADY_STARTED,
         {}},
        {"an emptied list among others",
         Cat({List(kSha256, {Hash(1), Hash(2)}), List(kSha256, {Hash(4)})}), EFI_SUCCESS,
         List(kSha256, {Hash(4)})},
        {"same data under another type", List(kX509, {Hash(1)}), EFI_SUCCESS,
         List(kX509, {Hash(1)})},
        {"a duplicate RSA key", List(kRsa2048, {Bytes(256, 9)}), EFI_ALREADY_STARTED, {}},
        {"two new lists", Cat({List(kSha256, {Hash(5)}), List(kSha256, {Hash(6), Hash(7)})}),
         EFI_SUCCESS, Cat({List(kSha256, {Hash(5)}), List(kSha256, {Hash(6), Hash(7)})})},
    };
    for (const Case& c : cases) {
        // The filter only removes entries, so a buffer as large as the incoming data is enough.
        Bytes out(c.incoming.size());
        UINTN left = 0;
        EXPECT_EQ(varsmm::AppendFilter(c.incoming.data(), c.incoming.size(), existing.data(),
                                       existing.size(), out.data(), &left),
                  c.status)
            << c.what;
        // Cuts the buffer to the reported length before comparing; when everything was a
        // duplicate, that length must be 0.
        out.resize(left);
        EXPECT_EQ(out, c.left) << c.what;
    }
}

TEST(EfiTime, ToSeconds) {
    // Builds a 16-byte EFI_TIME with the year in little-endian order (2023 is E7 07) and the
    // fields after the hour left at zero.
    auto time = [](uint16_t year, uint8_t month, uint8_t day, uint8_t hour = 0) {
        Bytes t(16, 0);
        t[0] = static_cast<uint8_t>(year);
        t[1] = static_cast<uint8_t>(year >> 8);
        t[2] = month;
        t[3] = day;
        t[4] = hour;
        return t;
    };
    UINT64 feb29 = 0, mar1 = 0, s = 0;
    // 2023 is not a leap year, yet February 29 is accepted and gives the same second count as
    // March 1: the day is not checked against the length of its month.
    ASSERT_TRUE(varsmm::EfiTimeToSeconds(time(2023, 2, 29).data(), &feb29));
    ASSERT_TRUE(varsmm::EfiTimeToSeconds(time(2023, 3, 1).data(), &mar1));
    EXPECT_EQ(feb29, mar1);
    // Hours end at 23, and the next case lies before the 1970 epoch; both must fail rather than
    // wrap.
    EXPECT_FALSE(varsmm::EfiTimeToSeconds(time(2023, 2, 1, 24).data(), &s));
    EXPECT_FALSE(varsmm::EfiTimeToSeconds(time(1969, 12, 31).data(), &s));
    ASSERT_TRUE(varsmm::EfiTimeToSeconds(time(2200, 1, 1).data(), &s));
    // An unsigned 32-bit count of seconds runs out in 2106, so a date in 2200 shows that the
    // result keeps its upper half.
    EXPECT_GT(s, 0xFFFFFFFFull);
}

}  // namespace
