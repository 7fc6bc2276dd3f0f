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
#include "tools/bsp/romwriter_host.h"

namespace romwriter_test {

inline constexpr uint32_t kValidate = 0x80000000;
inline constexpr uint32_t kCapsuleHeader = 0x1000;
// The secure-flash buffers stay mapped for the life of the process once a context opened.
inline constexpr size_t kSecureFlashBuffers = 4;

class RomwriterTest : public bsp_test::BoardTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(plugin.load()) << plugin.error;
        firmware = board::FlashFirmware::of(board());
        platform = board::PlatformFirmware::of(board());
        ASSERT_NE(firmware, nullptr);
        ASSERT_NE(platform, nullptr);
        running = firmware->image();
        capsule = board::capsule::make(running);
        initialCaller = *plugin.caller_id;
        *plugin.caller_id = 0x0102;
    }
    void TearDown() override {
        for (const std::string& f : driver().faults()) ADD_FAILURE() << "hwax misuse: " << f;
    }

    uint32_t validate(uint32_t flags = 0, uintptr_t entry = 0) {
        return plugin.check_bios_image(capsule.data(), entry, flags);
    }
    uint32_t update(uint32_t flags = 0, uintptr_t entry = 0) {
        return plugin.update_bios_firmware(capsule.data(), entry, flags);
    }
    // Validation then update, as the host runs them.
    uint32_t validateAndUpdate(uint32_t flags = 0) {
        const uint32_t v = validate(flags);
        if (v != 0) return v;
        return update(flags);
    }
    std::string message() const { return plugin.message; }
    uint8_t* newImage() { return capsule.data() + kCapsuleHeader; }

    // Rebuilds the capsule from an image (its check value follows the image).
    void setCapsuleImage(const std::vector<uint8_t>& image) {
        capsule = board::capsule::make(image);
    }
    void setRunningImage(const std::vector<uint8_t>& image) {
        firmware->loadImage(image);
        running = image;
    }

    // Offsets of the flash chip's programs and erases since the log was last cleared.
    std::vector<uint64_t> operations(board::FlashOperation::Kind kind) const {
        std::vector<uint64_t> out;
        for (const auto& op : firmware->chip().log())
            if (op.kind == kind) out.push_back(op.offset);
        return out;
    }
    std::vector<uint64_t> programs() const { return operations(board::FlashOperation::Program); }
    std::vector<uint64_t> erases() const { return operations(board::FlashOperation::Erase); }

    // Every byte written to port `port`, in order.
    std::vector<uint32_t> portWrites(uint16_t port) {
        std::vector<uint32_t> out;
        for (const auto& a : accessLog().only(board::AccessKind::PortWrite))
            if (a.address == port) out.push_back(static_cast<uint32_t>(a.value));
        return out;
    }

    bsp::RomwriterPlugin plugin;
    board::FlashFirmware* firmware = nullptr;
    board::PlatformFirmware* platform = nullptr;
    std::vector<uint8_t> running;
    std::vector<uint8_t> capsule;
    uint32_t initialCaller = 0;
};

inline uint32_t areaOffset(const char* name) { return board::image::area(name).offset; }
inline uint32_t areaSize(const char* name) { return board::image::area(name).size; }

}  // namespace romwriter_test
