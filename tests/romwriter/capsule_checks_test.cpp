// The checks before any write: running firmware identity, firmware-volume pre-check, capsule
// header and size, secure-flash hand-over and verification, the write decision and the
// management-engine check.
#include <cstring>

#include "romwriter_fixture.h"

namespace romwriter_test {
namespace {

using board::image::kInfoBlockOffset;

// One row of the identity table: bytes are written over the information block at offset at, and
// expected is the code Validate() must then give. The std::string carries its own length, so a row
// can hold a single NUL byte, as the last one does.
struct IdentityCase {
    const char* what;
    uint32_t at;        // offset in the information block
    std::string bytes;  // written there
    uint32_t expected;
};

class IdentityCheck : public RomwriterTest, public ::testing::WithParamInterface<IdentityCase> {};

// The running image alone is patched first, so a refusal comes from the flash contents and not
// from the capsule. The second half packs the same patched image into the capsule.
TEST_P(IdentityCheck, RunningFirmwareMustBeThisBoards) {
    std::vector<uint8_t> image = running_;
    const IdentityCase& c = GetParam();
    std::memcpy(&image[kInfoBlockOffset + c.at], c.bytes.data(), c.bytes.size());
    SetRunningImage(image);
    EXPECT_EQ(Validate(), c.expected) << c.what;
    // Flag 0x8 skips the identity checks but not the capsule checks.
    capsule_ = board::capsule::Make(image);
    EXPECT_EQ(Validate(0x8), 0u) << c.what;
}

// The project code is compared as a prefix: it fills 106 to 110, and other bytes from 111 on are
// accepted. Model and brand must match in full: the model's 18 characters start at 14, so a "6" at
// 32 makes it one longer, and an "X" at 78 does the same to the four-letter brand. For
// compatibility, "2" and NUL pass; 0xFF must fail although it would be negative as a signed char.
INSTANTIATE_TEST_SUITE_P(
    Fields, IdentityCheck,
    ::testing::Values(IdentityCase{"project code", 106, "Z3908", 0x80000001},
                      IdentityCase{"project code followed by anything", 111, "XYZ", 0},
                      IdentityCase{"model one character longer", 14 + 18, "6", 0x80000002},
                      IdentityCase{"model changed", 14, "ORBIT-K410-MAXI-X6", 0x80000002},
                      IdentityCase{"brand", 74, "ORVA", 0x80000004},
                      IdentityCase{"brand longer", 74 + 4, "X", 0x80000004},
                      IdentityCase{"compatibility 3", 11, "3", 0x80000005},
                      IdentityCase{"compatibility 0xFF", 11, "\xFF", 0x80000005},
                      IdentityCase{"compatibility 2", 11, "2", 0},
                      IdentityCase{"compatibility 0", 11, std::string(1, '\0'), 0}));

// The block is found below the highest whole locator GUID, as the first whole "$BOOTEFI$" from
// there on.
struct LocatorCase {
    const char* what;
    void (*edit)(std::vector<uint8_t>& image);
    uint32_t expected;
};

class InformationBlockSearch : public RomwriterTest,
                               public ::testing::WithParamInterface<LocatorCase> {};

TEST_P(InformationBlockSearch, FindsTheBlockOfTheHighestLocator) {
    std::vector<uint8_t> image = running_;
    GetParam().edit(image);
    SetRunningImage(image);
    EXPECT_EQ(Validate(), GetParam().expected) << GetParam().what;
    // Without an information block even the identity checks' skip does not help.
    EXPECT_EQ(Validate(0x8), GetParam().expected == 0x80000010u ? 0x80000010u : 0u)
        << GetParam().what;
}

void ClearLocator(std::vector<uint8_t>& image) {
    std::memset(&image[board::image::kLocatorOffset], 0xFF, 16);
}
// Another board's block, which a search that went wrong would take.
void ForeignBlock(std::vector<uint8_t>& image, uint32_t at) {
    board::image::Identity other;
    other.brand = "ACME";
    board::image::WriteInformationBlock(image, at, other);
}

INSTANTIATE_TEST_SUITE_P(
    Locators, InformationBlockSearch,
    ::testing::Values(LocatorCase{"no locator",
                                  [](std::vector<uint8_t>& image) { ClearLocator(image); },
                                  0x80000010},
                      LocatorCase{"locator only at position 0",
                                  [](std::vector<uint8_t>& image) {
                                      ClearLocator(image);
                                      std::memcpy(&image[0], board::image::kLocatorGuid, 16);
                                  },
                                  0x80000010},
                      LocatorCase{"a higher locator with another board's block",
                                  [](std::vector<uint8_t>& image) {
                                      const uint32_t at = board::image::kLocatorOffset + 0x1000;
                                      std::memcpy(&image[at], board::image::kLocatorGuid, 16);
                                      ForeignBlock(image, at + 0x40);
                                  },
                                  0x80000004},
                      LocatorCase{"a higher GUID that differs in its last byte",
                                  [](std::vector<uint8_t>& image) {
                                      const uint32_t at = board::image::kLocatorOffset + 0x1000;
                                      std::memcpy(&image[at], board::image::kLocatorGuid, 16);
                                      image[at + 15] ^= 1;
                                      ForeignBlock(image, at + 0x40);
                                  },
                                  0},
                      LocatorCase{"a signature without its last character before the block",
                                  [](std::vector<uint8_t>& image) {
                                      ClearLocator(image);
                                      const uint32_t at = board::image::kLocatorOffset - 0x200;
                                      std::memcpy(&image[at], board::image::kLocatorGuid, 16);
                                      ForeignBlock(image, at + 0x10);
                                      image[at + 0x10 + 8] = 'X';  // "$BOOTEFIX"
                                  },
                                  0},
                      LocatorCase{"a signature in the last nine bytes of the flash",
                                  [](std::vector<uint8_t>& image) {
                                      std::memcpy(&image[0xFFFF00], board::image::kLocatorGuid, 16);
                                      std::memcpy(&image[0x1000000 - 9], "$BOOTEFI$", 9);
                                  },
                                  0x80000010}));

TEST_F(RomwriterTest, InformationBlockAtTheEndOfTheFlashIsReadAsFarAsItGoes) {
    std::vector<uint8_t> image = running_;
    std::memcpy(&image[0xFFFF00], board::image::kLocatorGuid, 16);
    // The nine characters take 0xFFFFF6 to 0xFFFFFE, which leaves one byte of the 16 MiB image
    // after them. Reading a field at its usual offset would run past the end of the flash.
    std::memcpy(&image[0x1000000 - 10], "$BOOTEFI$", 9);  // no room for the fields
    SetRunningImage(image);
    EXPECT_EQ(Validate(), 0x80000001u);
    std::vector<uint8_t> buffer(0x1000000);
    uint32_t length = 0x1000000;
    // Reading the flash out goes through the same identity check and reports the same code as
    // Validate().
    EXPECT_EQ(plugin_.getBiosImage(buffer.data(), &length), 0x80000001u);
    capsule_ = board::capsule::Make(image);
    EXPECT_EQ(Validate(0x8), 0u);
}

struct VolumeCase {
    const char* area;  // loses its "_FVH" in the running image
    uint32_t partial;  // result of a partial validation
};

class VolumePreCheck : public RomwriterTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(VolumePreCheck, PartialUpdateNeedsFirmwareVolumesInTheRunningImage) {
    std::vector<uint8_t> image = running_;
    std::memset(&image[AreaOffset(GetParam().area) + 40], 0, 4);
    SetRunningImage(image);
    capsule_ = board::capsule::Make(image);
    EXPECT_EQ(Validate(0x100), GetParam().partial);
    // The check's window is released; a failed check opens no flash context.
    EXPECT_EQ(Driver().LiveMappings(), GetParam().partial ? 0u : kSecureFlashBuffers);
    EXPECT_EQ(Validate(0x100 | 0x2000), 0u);
    EXPECT_EQ(Validate(0x100 | 0x8), 0u);
    EXPECT_EQ(Validate(0), 0u);  // only a partial update checks
}

INSTANTIATE_TEST_SUITE_P(
    Areas, VolumePreCheck,
    ::testing::Values(VolumeCase{"NVRAM", 0x80000009}, VolumeCase{"FV_US_MAIN", 0x80000009},
                      VolumeCase{"FV_MAIN", 0x80000009}, VolumeCase{"FV_BB", 0x80000009},
                      // The check names FV_BB_AFTER_MEMORY, which the area table does not hold.
                      VolumeCase{"FV_BB_AFTER_MEMORY_WRAPPER", 0}, VolumeCase{"FV_DATA", 0}));

TEST_F(RomwriterTest, VolumePreCheckWithoutItsFlashWindowFails) {
    // The information block's search maps the window; the pre-check's own mapping is refused.
    int windowMaps = 0;
    Driver().SetMapFilter([&windowMaps](uint64_t physical, uint64_t) {
        return physical != 0xFF000000 || ++windowMaps != 2;
    });
    EXPECT_EQ(Validate(0x100), 0x80000009u);
    EXPECT_EQ(windowMaps, 2);
    EXPECT_EQ(Driver().LiveMappings(), 0u);
}

// One row of the header table: bytes replace capsule content at file offset at, and both the code
// and the message text are compared, since different failures may share neither.
struct CapsuleCase {
    const char* what;
    uint32_t at;
    std::vector<uint8_t> bytes;
    uint32_t expected;
    const char* message;
};

class CapsuleCheck : public RomwriterTest, public ::testing::WithParamInterface<CapsuleCase> {};

TEST_P(CapsuleCheck, CodeAndMessage) {
    const CapsuleCase& c = GetParam();
    // Only the capsule is altered. The running image keeps its valid identity, so the identity
    // checks pass and the capsule checks are reached.
    std::memcpy(&capsule_[c.at], c.bytes.data(), c.bytes.size());
    EXPECT_EQ(Validate(), c.expected) << c.what;
    EXPECT_EQ(Message(), c.message) << c.what;
}

const char kFormat[] =
    "The file format is not correct. Ensure that the filename extension is .CAP.";
INSTANTIATE_TEST_SUITE_P(
    Header, CapsuleCheck,
    ::testing::Values(CapsuleCase{"GUID", 3, {0x00}, 0x80001000, kFormat},
                      CapsuleCase{"GUID's last byte", 15, {0x4C}, 0x80001000, kFormat},
                      CapsuleCase{"header size 0x800", 16, {0x00, 0x08, 0, 0}, 0x80001000, kFormat},
                      CapsuleCase{
                          "image offset past the header", 28, {0x00, 0x20}, 0x80001000, kFormat},
                      CapsuleCase{"capsule size 0x1000000",
                                  24,
                                  {0, 0, 0, 1},
                                  0x80001001,
                                  "Failed to securely load BIOS."},
                      // The board's firmware checks the image against the header's check value.
                      CapsuleCase{"image changed after signing",
                                  0x1000 + 0x700000,
                                  {0x5A},
                                  0x80001002,
                                  "Security verification failed."}));

// The firmware remembers the capsule it verified; any changed byte, in the first or the last
// chunk, is checked again.
TEST_F(RomwriterTest, ACapsuleChangedAfterAPassingCheckIsVerifiedAgain) {
    // With chunks of 0x10000 bytes, 0x1010 lies in chunk 0 and 0x1000FF0 in chunk 256, the short
    // last one.
    for (uint32_t at : {0x1000u + 0x10u, 0x1000u + 0xFFFFF0u}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(Validate(), 0u);
        ASSERT_EQ(Validate(), 0u) << "the same capsule again";
        capsule_[at] ^= 0x5A;
        EXPECT_EQ(Validate(), 0x80001002u);
        EXPECT_EQ(Message(), "Security verification failed.");
        // The same XOR again restores the byte, so the next pass starts from a capsule that
        // verifies.
        capsule_[at] ^= 0x5A;
    }
    EXPECT_EQ(Validate(), 0u);
}

// The firmware takes the check value from the chunks as they pass: an image that starts inside
// the header, off the 32-byte steps of the word-wise value, is checked from its first byte, under
// either kind of value.
TEST_F(RomwriterTest, AnImageStartingInsideTheHeaderIsCheckedFromItsFirstByte) {
    // 0x0FF3 is 13 bytes before the usual start at 0x1000 and 19 bytes past a multiple of 32. The
    // two lines below store it little-endian in the header's image offset field.
    constexpr uint32_t kStart = 0x0FF3;
    capsule_[28] = kStart & 0xFF;
    capsule_[29] = kStart >> 8;
    for (const char* tag : {"BSPW", "BSPC"}) {
        SCOPED_TRACE(tag);
        std::memcpy(&capsule_[0x40], tag, 4);
        // Recomputes the check value over the image as it is now and stores it in the header. The
        // last letter of the tag selects the kind: W for the word-wise value, otherwise the
        // byte-wise one.
        auto seal = [&] {
            const uint8_t* image = capsule_.data() + kStart;
            const uint64_t value = tag[3] == 'W' ? board::capsule::ImageCheckValue(image, 0x1000000)
                                                 : board::capsule::ByteCheckValue(image, 0x1000000);
            // Lowest byte first, into 0x48 to 0x4F. These bytes lie below kStart, so storing the
            // value does not change the image it covers.
            for (int i = 0; i < 8; ++i) capsule_[0x48 + i] = static_cast<uint8_t>(value >> (8 * i));
        };
        seal();
        EXPECT_EQ(Validate(), 0u);
        // This byte is at 0x0FF5, so a check that began at the usual 0x1000 would miss the change.
        capsule_[kStart + 2] ^= 0x10;  // in the header's tail, the image's third byte
        EXPECT_EQ(Validate(), 0x80001002u);
        // The changed byte stays and only the value is renewed. Passing now shows that the refusal
        // came from the mismatch alone.
        seal();
        EXPECT_EQ(Validate(), 0u);
    }
}

TEST_F(RomwriterTest, NoSecureFlashFailsBeforeTheHeaderIsLookedAt) {
    firmware_->SecureFlash().SetOffered(false);
    // A broken GUID would give 0x80001000 by itself. Getting 0x80001002 instead proves that the
    // secure-flash test comes first.
    capsule_[0] ^= 1;
    EXPECT_EQ(Validate(), 0x80001002u);
    EXPECT_EQ(Message(), "Image integrity check failed.");
}

TEST_F(RomwriterTest, UploadRefusedByTheFirmware) {
    firmware_->SecureFlash().RejectChunk(100);
    EXPECT_EQ(Validate(), 0x80001001u);
    EXPECT_EQ(Message(), "Failed to securely load BIOS.");
    // Chunks are numbered from 0 and the refused one is counted: 0 to 100 make 101, and nothing is
    // sent after the refusal.
    EXPECT_EQ(firmware_->SecureFlash().Chunks(), 101u);
}

TEST_F(RomwriterTest, UploadGoesInChunksAndThePolicyIsAskedOnce) {
    ASSERT_EQ(Validate(), 0u);
    const auto& lengths = firmware_->SecureFlash().ChunkLengths();
    // The capsule is 0x1001000 bytes: 256 chunks of 0x10000 and a last one of 0x1000.
    ASSERT_EQ(lengths.size(), 257u);
    EXPECT_EQ(std::count(lengths.begin(), lengths.end(), 0x10000u), 256);
    EXPECT_EQ(lengths.back(), 0x1000u);
    EXPECT_EQ(firmware_->SecureFlash().Received(), capsule_.size());
    EXPECT_EQ(firmware_->SecureFlash().ReceivedImageValue(),
              board::capsule::ImageCheckValue(capsule_.data() + 0x1000, capsule_.size() - 0x1000));
    // A second validation must reuse the first policy answer, so the count stays at one.
    ASSERT_EQ(Validate(), 0u);
    EXPECT_EQ(firmware_->SecureFlash().PolicyQueries(), 1u);
}

// One caller and flag combination with the verification mode expected in the check, the mode
// expected in the update, and whether the plug-in itself programs the flash.
struct VerifyCase {
    uint32_t caller;
    uint32_t flags;
    int validationMode;  // 0 = no verification
    int updateMode;
    bool pluginWrites;  // in the update
};

class VerificationRule : public RomwriterTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerificationRule, ModeAndWriteDecision) {
    const VerifyCase& c = GetParam();
    *plugin_.callerId = c.caller;
    auto& secure = firmware_->SecureFlash();
    // Callers the check refuses are validated under an accepted identity; the firmware keeps
    // the capsule received.
    const bool accepted = (c.caller & 0xFF00) == 0x100 || c.caller == 0x200 || c.caller == 0x202 ||
                          c.caller == 0x2101 || c.caller == 0x300;
    if (!accepted) *plugin_.callerId = 0x202;
    ASSERT_EQ(Validate(c.flags), 0u);
    // A refused caller was validated as 0x202, so the modes seen so far say nothing about the row
    // and are not compared.
    if (accepted) {
        EXPECT_EQ(secure.VerifyModes().size(), c.validationMode ? 1u : 0u);
        if (c.validationMode) {
            EXPECT_EQ(secure.VerifyModes().back(), c.validationMode);
        }
    }
    *plugin_.callerId = c.caller;
    // One changed byte in FV_DATA makes the flash differ from the capsule. Without a difference an
    // empty program log would not show that the plug-in declined to write.
    std::vector<uint8_t> changed = running_;
    changed[AreaOffset("FV_DATA") + 0x3000] ^= 0xFF;
    SetRunningImage(changed);
    firmware_->Chip().ClearLog();
    const size_t before = secure.VerifyModes().size();
    // The update returns 0 in every row, even where nothing is written; the outcome shows only in
    // the message and the program log.
    EXPECT_EQ(Update(c.flags), 0u);
    ASSERT_EQ(secure.VerifyModes().size(), before + 1);
    EXPECT_EQ(secure.VerifyModes().back(), c.updateMode);
    EXPECT_EQ(!Programs().empty(), c.pluginWrites);
    EXPECT_EQ(Message(), c.pluginWrites ? "BIOS update successfully completed. "
                                        : "Image integrity check failed.");
}

INSTANTIATE_TEST_SUITE_P(
    Callers, VerificationRule,
    ::testing::Values(VerifyCase{0x0101, 0x10, 4, 4, true}, VerifyCase{0x0300, 0x10, 4, 4, true},
                      VerifyCase{0x0101, 0, 0, 2, false}, VerifyCase{0x0200, 0, 0, 2, false},
                      VerifyCase{0x0300, 0, 0, 4, false}, VerifyCase{0x0102, 0, 2, 2, true},
                      VerifyCase{0x01A0, 0, 2, 2, true}, VerifyCase{0x01FF, 0, 2, 2, true},
                      VerifyCase{0x0202, 0, 0, 2, false}, VerifyCase{0x2101, 0, 0, 2, false},
                      VerifyCase{0x0042, 0, 0, 2, false}));

struct MeCase {
    uint16_t major, minor, hotfix, build;
    uint32_t advice;
};

class ManagementEngine : public RomwriterTest, public ::testing::WithParamInterface<MeCase> {};

TEST_P(ManagementEngine, BitlockerAdviceBelow16_1_32_2473) {
    const MeCase& c = GetParam();
    board::image::ImageOptions options;
    options.me = {c.major, c.minor, c.hotfix, c.build};
    SetRunningImage(board::image::BuildImage(options));
    // 77 is neither possible answer, so a call that left out untouched would be noticed.
    uint32_t out = 77;
    EXPECT_EQ(plugin_.platformSpecificUpdatePreCheck(1, &out), 0u);
    EXPECT_EQ(out, c.advice);
    if (c.advice) {
        const std::string m = Message();
        EXPECT_EQ(m.size(), 127u);  // cut to fit the message buffer with its terminator
        EXPECT_EQ(m.rfind("Please back up your Bitlocker recovery key", 0), 0u);
    } else {
        EXPECT_EQ(Message(), "Get current ME version successfully.");
    }
    // The secure-flash buffers may stay mapped, but the window used to read the flash must have
    // been released.
    EXPECT_EQ(Driver().LiveMappings(), kSecureFlashBuffers);
}

INSTANTIATE_TEST_SUITE_P(Versions, ManagementEngine,
                         ::testing::Values(MeCase{16, 1, 32, 2472, 1}, MeCase{16, 1, 32, 2473, 0},
                                           MeCase{16, 1, 31, 9999, 1}, MeCase{16, 2, 0, 0, 0},
                                           MeCase{15, 0, 40, 9999, 0}, MeCase{16, 0, 0, 0, 1}));

// Where the manifest may lie in the first 128 KiB of the flash: its four characters exactly, the
// first hit, and its version numbers (at +8 to +15) inside the read.
struct ManifestCase {
    const char* what;
    uint32_t at;         // of the manifest (16.1.32.2472: the advice applies)
    std::string marker;  // written at `at`, then the versions at +8
    uint32_t decoyAt;  // 0: none; else "$MN2" with version 15.0.0.0 and its last character changed
    uint32_t expected;
};

class ManifestSearch : public RomwriterTest, public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(ManifestSearch, FirstWholeMarkerWithItsVersionsInsideTheRead) {
    const ManifestCase& c = GetParam();
    std::vector<uint8_t> image = running_;
    std::memset(&image[board::image::kMeManifestOffset], 0, 4);
    auto manifest = [&image](uint32_t at, const std::string& marker, uint16_t major) {
        std::memcpy(&image[at], marker.data(), marker.size());
        const uint16_t versions[4] = {major, 1, 32, 2472};
        std::memcpy(&image[at + 8], versions, sizeof versions);
    };
    if (c.decoyAt) manifest(c.decoyAt, "$MN3", 15);
    if (!c.marker.empty()) manifest(c.at, c.marker, 16);
    SetRunningImage(image);
    uint32_t out = 77;
    EXPECT_EQ(plugin_.platformSpecificUpdatePreCheck(1, &out), c.expected) << c.what;
    EXPECT_EQ(out, c.expected == 0 ? 1u : 0u) << c.what;
    if (c.expected != 0) {
        EXPECT_EQ(Message(), "Driver shell error.") << c.what;
    }
    // One read of the first 128 KiB, and the flash session ended on every path.
    EXPECT_EQ(firmware_->Flash().Stats().reads, 1u);
    EXPECT_EQ(firmware_->Flash().Stats().ends, 1u);
    EXPECT_FALSE(firmware_->Flash().InSession());
    EXPECT_EQ(Driver().LiveMappings(), kSecureFlashBuffers);
    EXPECT_TRUE(Driver().Seg32Calls().empty());  // no update has named a SEG32 entry yet
}

INSTANTIATE_TEST_SUITE_P(
    Places, ManifestSearch,
    ::testing::Values(
        ManifestCase{"no manifest", 0, "", 0, 0x80000010},
        ManifestCase{"at the start of the flash", 0, "$MN2", 0, 0},
        ManifestCase{"followed by any byte", 0x3000, std::string("$MN2\x41", 5), 0, 0},
        ManifestCase{"after a marker that differs in its last character", 0x3000, "$MN2", 0x1000,
                     0},
        ManifestCase{"versions ending at the end of the read", 0x20000 - 16, "$MN2", 0, 0},
        ManifestCase{"versions one byte past the read", 0x20000 - 15, "$MN2", 0, 0x80000010},
        ManifestCase{"versions beyond the read", 0x20000 - 12, "$MN2", 0, 0x80000010}));

TEST_F(RomwriterTest, FlashWindowThatCannotBeMapped) {
    // 0xFF000000 is 4 GiB less 16 MiB, the physical address where the flash window starts.
    Driver().SetMapFilter([](uint64_t physical, uint64_t) { return physical != 0xFF000000; });
    uint32_t out = 0;
    EXPECT_EQ(plugin_.platformSpecificUpdatePreCheck(1, &out), 0x80000020u);
    EXPECT_EQ(Message(), "Driver shell error.");
    // Here the failed mapping gives the same code as a missing information block, while the
    // pre-check above has a code of its own.
    EXPECT_EQ(Validate(), 0x80000010u);
    std::vector<uint8_t> buffer(0x1000000);
    uint32_t length = 0x1000000;
    EXPECT_EQ(plugin_.getBiosImage(buffer.data(), &length), 0x80000010u);
}

}  // namespace
}  // namespace romwriter_test
