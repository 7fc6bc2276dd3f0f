#pragma once
// A fresh board with the plug-in of this tree's width loaded through dlopen, as the host
// updater loads it, and the board's default image wrapped in a capsule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "board/firmware/capsule.h"
#include "board/firmware/flash_smi/flash_firmware.h"
#include "board/firmware/flash_smi/flash_layout.h"
#include "board/firmware/platform_firmware.h"
#include "board/profile/firmware_image.h"
#include "support/board_fixture.h"
#include "tools/core/romwriter_host.h"

namespace romwriter_test {

inline constexpr uint32_t kValidate = 0x80000000;
inline constexpr uint32_t kCapsuleHeader = 0x1000;
// The secure-flash buffers stay mapped for the life of the process once a context opened.
inline constexpr size_t kSecureFlashBuffers = 4;

class RomwriterTest : public bsp_test::BoardTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(plugin_.Load()) << plugin_.error;
        firmware_ = board::FlashFirmware::Of(GetBoard());
        platform_ = board::PlatformFirmware::Of(GetBoard());
        ASSERT_NE(firmware_, nullptr);
        ASSERT_NE(platform_, nullptr);
        running_ = firmware_->Image();
        capsule_ = board::capsule::Make(running_);
        initialCaller_ = *plugin_.callerId;
        *plugin_.callerId = 0x0102;
    }
    void TearDown() override {
        for (const std::string& f : Driver().Faults()) ADD_FAILURE() << "hwax misuse: " << f;
    }

    uint32_t Validate(uint32_t flags = 0, uintptr_t entry = 0) {
        return plugin_.checkBiosImage(capsule_.data(), entry, flags);
    }
    uint32_t Update(uint32_t flags = 0, uintptr_t entry = 0) {
        return plugin_.updateBiosFirmware(capsule_.data(), entry, flags);
    }
    // Validation then update, as the host runs them.
    uint32_t ValidateAndUpdate(uint32_t flags = 0) {
        const uint32_t v = Validate(flags);
        if (v != 0) return v;
        return Update(flags);
    }
    std::string Message() const { return plugin_.message; }
    uint8_t* NewImage() { return capsule_.data() + kCapsuleHeader; }

    // Rebuilds the capsule from an image (its check value follows the image).
    void SetCapsuleImage(const std::vector<uint8_t>& image) {
        capsule_ = board::capsule::Make(image);
    }
    void SetRunningImage(const std::vector<uint8_t>& image) {
        firmware_->LoadImage(image);
        running_ = image;
    }

    // Offsets of the flash chip's programs and erases since the log was last cleared.
    std::vector<uint64_t> Operations(board::FlashOperation::Kind kind) const {
        std::vector<uint64_t> out;
        for (const auto& op : firmware_->Chip().GetLog())
            if (op.kind == kind) out.push_back(op.offset);
        return out;
    }
    std::vector<uint64_t> Programs() const { return Operations(board::FlashOperation::kProgram); }
    std::vector<uint64_t> Erases() const { return Operations(board::FlashOperation::kErase); }

    // Every byte written to port `port`, in order.
    std::vector<uint32_t> PortWrites(uint16_t port) {
        std::vector<uint32_t> out;
        for (const auto& a : GetAccessLog().Only(board::AccessKind::kPortWrite))
            if (a.address == port) out.push_back(static_cast<uint32_t>(a.value));
        return out;
    }

    bsp::RomwriterPlugin plugin_;
    board::FlashFirmware* firmware_ = nullptr;
    board::PlatformFirmware* platform_ = nullptr;
    std::vector<uint8_t> running_;
    std::vector<uint8_t> capsule_;
    uint32_t initialCaller_ = 0;
};

inline uint32_t AreaOffset(const char* name) { return board::image::GetArea(name).offset; }
inline uint32_t AreaSize(const char* name) { return board::image::GetArea(name).size; }

}  // namespace romwriter_test
