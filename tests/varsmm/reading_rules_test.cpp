// How a store image is read: the validity rule with its Next range, a first record that is not
// valid (an empty store), and links left partly programmed by a power cut, on the smallest
// headerless images that show each case.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "varsmm/store/byte_io.h"
#include "varsmm/store/nvar_record.h"
#include "varsmm/store/store_access.h"
#include "varsmm/store/store_walk.h"

using namespace varsmm;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr EFI_GUID kVendor = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr size_t kImageSize = 0x100;

// A headerless store image built record by record; GUID slot 0 holds kVendor.
class Image {
  public:
    Image() : bytes_(kImageSize, 0xFF) { GuidToBytes(kVendor, bytes_.data() + kImageSize - 16); }
    // Appends a head record (ASCII name, GUID index 0) or an update record; returns its offset.
    size_t Head(const std::string& name, const Bytes& data, uint8_t attributes = 0x82) {
        Bytes r = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, attributes, 0};
        r.insert(r.end(), name.begin(), name.end());
        r.push_back(0);
        r.insert(r.end(), data.begin(), data.end());
        return Put(r);
    }
    size_t Update(const Bytes& data) {
        Bytes r = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, NVAR_VALID | NVAR_DATA_ONLY};
        r.insert(r.end(), data.begin(), data.end());
        return Put(r);
    }
    void SetNext(size_t record, uint32_t next) { Write24(bytes_.data() + record + 6, next); }
    uint8_t* At(size_t offset) { return bytes_.data() + offset; }
    size_t End() const { return end_; }

    NVRAM_STORE Open() {
        NVRAM_STORE s{};
        s.Image = bytes_.data();
        s.Size = bytes_.size();
        s.Flags = STORE_NONVOLATILE;
        OpenStore(s);
        return s;
    }

  private:
    size_t Put(Bytes r) {
        Write32(r.data(), NVAR_SIGNATURE);
        Write16(r.data() + 4, static_cast<UINT16>(r.size()));
        std::copy(r.begin(), r.end(), bytes_.begin() + static_cast<ptrdiff_t>(end_));
        end_ += r.size();
        return end_ - r.size();
    }
    Bytes bytes_;
    size_t end_ = 0;
};

// Every live variable of the store and its value, as lookups read them.
std::map<std::string, Bytes> Values(NVRAM_STORE& s) {
    std::map<std::string, Bytes> out;
    for (UINT8* r = LiveHeadFrom(s, s.FirstRecord); r != nullptr; r = NextLiveHead(s, r)) {
        std::u16string name(RecordNameLength(r), u'\0');
        RecordNameCopy(r, name.data());
        UINT8* head = FindInStore(s, name.c_str(), kVendor);
        const UINT8* data = nullptr;
        UINTN size = 0;
        if (head == nullptr || !RecordData(ChainLast(s, head), &data, &size)) continue;
        out[std::string(name.begin(), name.end())] = Bytes(data, data + size);
    }
    return out;
}

// The values of the cases below. Head records are 10 + 1 + name + data bytes: "X" with one
// byte is 14, "A" with three is 16; an update of 22 bytes is 32.
const Bytes kX = {9}, kA = {1, 1, 1}, kU1(22, 2), kU2(22, 3), kB = {7};

// The link from a record to one 16 bytes on is 0x000010; a program cut short leaves a value
// with more 1-bits: 0xF00010 when the last of its three bytes stayed erased, 0x000030 (in range,
// but on no record) when one bit of the first was left. Such a link leads to the store's last
// record.
TEST(ReadingRules, ValidityNextRangeAndTornLinks) {
    struct Case {
        const char* what;
        void (*build)(Image&);
        std::map<std::string, Bytes> expected;
        bool unfollowedLink;  // the store is compacted before its next write
    } cases[] = {
        {"intact chain",
         [](Image& i) {
             i.Head("X", kX);
             i.SetNext(i.Head("A", kA), 16);
             i.Update(kU1);
         },
         {{"X", kX}, {"A", kU1}},
         false},
        {"head with Next 5: the variable is invalid",
         [](Image& i) {
             i.Head("X", kX);
             i.SetNext(i.Head("A", kA), 5);
             i.Head("B", kB);
         },
         {{"X", kX}, {"B", kB}},
         false},
        {"first record without its signature: the store is empty",
         [](Image& i) {
             i.Head("X", kX);
             i.Head("A", kA);
             i.At(0)[3] = 'X';
         },
         {},
         false},
        {"link torn in its last byte: the old value",
         [](Image& i) {
             i.Head("X", kX);
             i.SetNext(i.Head("A", kA), 0xF00010);
             i.Update(kU1);
         },
         {{"X", kX}, {"A", kA}},
         true},
        {"link torn in its first byte, in range and on no record: the old value",
         [](Image& i) {
             i.Head("X", kX);
             i.SetNext(i.Head("A", kA), 0x000030);
             i.Update(kU1);
         },
         {{"X", kX}, {"A", kA}},
         true},
        {"update record's link torn: the value before",
         [](Image& i) {
             i.Head("X", kX);
             i.SetNext(i.Head("A", kA), 16);
             i.SetNext(i.Update(kU1), 0xFF0020);
             i.Update(kU2);
         },
         {{"X", kX}, {"A", kU1}},
         true},
        {"Next out of range without the bits of any link: the variable is invalid",
         [](Image& i) {
             i.Head("X", kX);
             i.SetNext(i.Head("A", kA), 0x100000);
             i.Update(kU1);
         },
         {{"X", kX}},
         false},
        {"Next with the bits of the distance to a head record, not an update: invalid",
         [](Image& i) {
             i.Head("X", kX);
             i.SetNext(i.Head("A", kA), 0xF00010);
             i.Head("B", kB);
         },
         {{"X", kX}, {"B", kB}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image;
        c.build(image);
        NVRAM_STORE s = image.Open();
        EXPECT_EQ(Values(s), c.expected);
        EXPECT_EQ(s.TornLink != 0, c.unfollowedLink);
        EXPECT_FALSE(StoreTailClean(s) && c.unfollowedLink);
        // An empty store writes from its first byte; any other from the end of its records.
        EXPECT_EQ(static_cast<size_t>(s.WritePosition - s.Image),
                  c.expected.empty() ? 0 : image.End());
    }
}

// The links a reader follows, cuts short or refuses, as the store inspection tells them apart.
// A link cut short can only have been leading to the store's last record.
TEST(ReadingRules, LinkStates) {
    Image image;
    size_t a = image.Head("A", {1, 1, 1});
    size_t u = image.Update(Bytes(22, 2));
    image.SetNext(a, 16);
    NVRAM_STORE s = image.Open();
    EXPECT_EQ(LinkState(s, image.At(a)), NVAR_LINK_FOLLOWED);
    EXPECT_EQ(LinkState(s, image.At(u)), NVAR_LINK_NONE);
    image.SetNext(a, 0x000021);  // in range, on no record, without the bits of the link
    EXPECT_EQ(LinkState(s, image.At(a)), NVAR_LINK_DANGLING);
    image.SetNext(a, 0x0000F0);  // past the write position, the bits of the link to u
    EXPECT_TRUE(RecordValid(s, image.At(a)));
    EXPECT_EQ(LinkState(s, image.At(a)), NVAR_LINK_TORN);
    image.SetNext(a, 0x000100);  // past it without those bits: the record is invalid
    EXPECT_FALSE(RecordValid(s, image.At(a)));

    // Once another record follows the update, no power cut can have left A's link torn; and a
    // link on a head record is followed, as every reader follows it (the inspection reports a
    // link into another variable).
    size_t b = image.Head("B", {7});
    image.SetNext(a, 0x0000F0);
    s = image.Open();
    EXPECT_FALSE(RecordValid(s, image.At(a)));
    EXPECT_TRUE(RecordValid(s, image.At(b)));
    image.SetNext(a, 0x000030);
    EXPECT_EQ(LinkState(s, image.At(a)), NVAR_LINK_FOLLOWED);
    EXPECT_EQ(LinkedRecord(s, image.At(a)), image.At(b));
}

// A record whose write stopped after its Size is stepped over at open when that many bytes fit
// below the next GUID slot, to the byte: the next record then starts on erased bytes.
TEST(ReadingRules, CutShortRecordIsSteppedOverUpToTheGuidTable) {
    const size_t limit = kImageSize - 16 * 2;  // one GUID slot in use, and the next one
    struct Case {
        size_t size;
        bool steppedOver;
    } cases[] = {{10, false}, {11, true}, {limit - 14, true}, {limit - 14 + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Image image;
        image.Head("X", {9});  // 14 bytes
        Write16(image.At(14) + 4, static_cast<UINT16>(c.size));
        NVRAM_STORE s = image.Open();
        EXPECT_EQ(static_cast<size_t>(s.WritePosition - s.Image), c.steppedOver ? 14 + c.size : 14);
        EXPECT_EQ(s.LastRecordSize, c.steppedOver ? 0 : 14);
    }
}

// A 12-byte store holding one valid record is opened and walked without a byte read past it
// (the allocation is exactly the image, so the address sanitizer sees any such read).
TEST(ReadingRules, StoreSmallerThanItsGuidTable) {
    auto* bytes =
        new uint8_t[12]{0x4E, 0x56, 0x41, 0x52, 0x0C, 0x00, 0x0C, 0x00, 0x00, 0x88, 0x03, 0x8C};
    NVRAM_STORE s{};
    s.Image = bytes;
    s.Size = 12;
    OpenStore(s);
    EXPECT_EQ(s.WritePosition, bytes + 12);
    EXPECT_EQ(LiveHeadFrom(s, s.FirstRecord), nullptr);
    EXPECT_EQ(ChainLength(s, bytes), 1u);
    EXPECT_FALSE(StoreTailClean(s));
    delete[] bytes;
}

}  // namespace
