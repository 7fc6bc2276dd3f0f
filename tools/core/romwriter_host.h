#pragma once
// Loads the firmware-update plug-in the way the host updater does: the shared object with the
// platform's loader, the Windows DLL (romwriter64.dll) with the board's PE loader and its
// imports bound to the stand-ins; then every export bound by name. Used by `bsp flash`, the
// plug-in's tests and its benchmark.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "board/pe/pe_format.h"
#include "board/pe/pe_loader.h"
#include "board/profile/shared_library.h"
#include "board/standins/pe_imports.h"

namespace bsp {

// The DLL's functions follow the platform's convention; the plug-in slots hold forwarders to
// them. The plug-in's state is process-global, so one DLL per process is loaded at a time.
namespace pe_plugin {
#if defined(__x86_64__)
#define ROMWRITER_PE_CALL __attribute__((ms_abi))
#else
#define ROMWRITER_PE_CALL
#endif
inline uint32_t(ROMWRITER_PE_CALL* g_checkVersion)() = nullptr;
inline uint32_t(ROMWRITER_PE_CALL* g_preCheck)(int32_t, uint32_t*) = nullptr;
inline uint32_t(ROMWRITER_PE_CALL* g_getImage)(uint8_t*, uint32_t*) = nullptr;
inline uint32_t(ROMWRITER_PE_CALL* g_checkImage)(uint8_t*, uintptr_t, uint32_t) = nullptr;
inline uint32_t(ROMWRITER_PE_CALL* g_update)(uint8_t*, uintptr_t, uint32_t) = nullptr;
inline uint32_t CheckVersion() { return g_checkVersion(); }
inline uint32_t PreCheck(int32_t t, uint32_t* out) { return g_preCheck(t, out); }
inline uint32_t GetImage(uint8_t* b, uint32_t* l) { return g_getImage(b, l); }
inline uint32_t CheckImage(uint8_t* c, uintptr_t e, uint32_t f) { return g_checkImage(c, e, f); }
inline uint32_t Update(uint8_t* c, uintptr_t e, uint32_t f) { return g_update(c, e, f); }
}  // namespace pe_plugin

struct RomwriterPlugin {
    void* handle = nullptr;
    std::string error;

    char* mb = nullptr;
    char* customer = nullptr;
    char* majorVersion = nullptr;
    char* minorVersion = nullptr;
    char* hardwareCompatibleVersion = nullptr;
    char* date = nullptr;
    uint32_t* flashSize = nullptr;
    uint32_t* callerId = nullptr;
    uint32_t* systemflag = nullptr;
    char* modelString = nullptr;
    uint32_t* pmbase = nullptr;
    uint32_t* aS5Pkg = nullptr;
    uint32_t* logo = nullptr;
    uint8_t* product = nullptr;
    uint8_t* bootBlockVersion = nullptr;
    uint32_t* blockCount = nullptr;
    char* message = nullptr;

    uint32_t (*checkBiosSwVersion)() = nullptr;
    uint32_t (*platformSpecificUpdatePreCheck)(int32_t, uint32_t*) = nullptr;
    uint32_t (*getBiosImage)(uint8_t*, uint32_t*) = nullptr;
    uint32_t (*checkBiosImage)(uint8_t*, uintptr_t, uint32_t) = nullptr;
    uint32_t (*updateBiosFirmware)(uint8_t*, uintptr_t, uint32_t) = nullptr;

    RomwriterPlugin() = default;
    RomwriterPlugin(const RomwriterPlugin&) = delete;
    RomwriterPlugin& operator=(const RomwriterPlugin&) = delete;
    ~RomwriterPlugin() { Unload(); }

    std::unique_ptr<pe::LoadedImage> peImage;

    // The plug-in of this process's width beside the running program, unless
    // BSP_ROMWRITER_PLUGIN names another image.
    static std::string DefaultPath() {
        if (const char* chosen = std::getenv("BSP_ROMWRITER_PLUGIN"); chosen && *chosen)
            return chosen;
        const std::string self = board::ProgramFile();
        const std::filesystem::path dir =
            self.empty() ? std::filesystem::path(".") : std::filesystem::path(self).parent_path();
#if defined(_WIN32)
        const char* name = sizeof(void*) == 8 ? "romwriter64.dll" : "romwriter32.dll";
#else
        const char* name = sizeof(void*) == 8 ? "libromwriter64.so" : "libromwriter32.so";
#endif
        return (dir / name).string();
    }

    bool Load(const std::string& path = DefaultPath()) {
        Unload();
        std::optional<pe::PeFile> file;
        if (pe::IsPeImageFile(path)) {
            file = pe::PeFile::Read(path, &error);
            if (file && (file->FileCharacteristics() & pe::kFileDll) == 0) {
                error = "not a DLL";
                file.reset();
            }
            if (file) peImage = pe::LoadedImage::Load(*file, pe::ProcessMemory(), &error,
                                                      board::ResolvePeImport);
            if (!peImage) {
                error = path + ": " + error;
                return false;
            }
        } else {
            handle = board::OpenSharedLibrary(path, &error);
            if (!handle) {
                if (error.empty()) error = "cannot load " + path;
                return false;
            }
        }
        bool ok = true;
        auto symbol = [&](const char* name) -> void* {
            return peImage ? peImage->Export(*file, name)
                           : board::SharedLibrarySymbol(handle, name);
        };
        auto bind = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol(name));
            if (!slot) {
                ok = false;
                error += std::string(error.empty() ? "" : ", ") + "missing export " + name;
            }
        };
        bind(mb, "QUOR_mb");
        bind(customer, "QUOR_customer");
        bind(majorVersion, "QUOR_major_version");
        bind(minorVersion, "QUOR_minor_version");
        bind(hardwareCompatibleVersion, "QUOR_hardware_compatible_version");
        bind(date, "QUOR_date");
        bind(flashSize, "QUOR_flash_size");
        bind(callerId, "QUOR_caller_id");
        bind(systemflag, "QUOR_systemflag");
        bind(modelString, "QUOR_Model_String");
        bind(pmbase, "QUOR_pmbase");
        bind(aS5Pkg, "QUOR_A_S5_Pkg");
        bind(logo, "QUOR_logo");
        bind(product, "QUOR_product");
        bind(bootBlockVersion, "QUOR_boot_block_version");
        bind(blockCount, "QUOR_block_count");
        bind(message, "QUOR_message");
        bind(checkBiosSwVersion, "QUOR_check_bios_sw_version");
        bind(platformSpecificUpdatePreCheck, "QUOR_platform_specific_update_pre_check");
        bind(getBiosImage, "QUOR_get_bios_image");
        bind(checkBiosImage, "QUOR_check_bios_image");
        bind(updateBiosFirmware, "QUOR_update_bios_firmware");
        if (ok && peImage) {
            using namespace pe_plugin;
            g_checkVersion = reinterpret_cast<decltype(g_checkVersion)>(checkBiosSwVersion);
            g_preCheck = reinterpret_cast<decltype(g_preCheck)>(platformSpecificUpdatePreCheck);
            g_getImage = reinterpret_cast<decltype(g_getImage)>(getBiosImage);
            g_checkImage = reinterpret_cast<decltype(g_checkImage)>(checkBiosImage);
            g_update = reinterpret_cast<decltype(g_update)>(updateBiosFirmware);
            checkBiosSwVersion = &CheckVersion;
            platformSpecificUpdatePreCheck = &PreCheck;
            getBiosImage = &GetImage;
            checkBiosImage = &CheckImage;
            updateBiosFirmware = &Update;
        }
        if (!ok) Unload();
        return ok;
    }

    void Unload() {
        if (handle) board::CloseSharedLibrary(handle);
        handle = nullptr;
        peImage.reset();
    }
};

}  // namespace bsp
