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
// On x86-64 the Windows convention passes arguments in other registers than the System V one, so
// calls into the DLL must be compiled for it. Elsewhere the macro is empty.
#define ROMWRITER_PE_CALL __attribute__((ms_abi))
#else
#define ROMWRITER_PE_CALL
#endif
// These hold the DLL's real entry points, typed with its calling convention. They stay null until
// a PE image has been loaded completely, and the forwarders call through them without a test.
inline uint32_t(ROMWRITER_PE_CALL* g_checkVersion)() = nullptr;
inline uint32_t(ROMWRITER_PE_CALL* g_preCheck)(int32_t, uint32_t*) = nullptr;
inline uint32_t(ROMWRITER_PE_CALL* g_getImage)(uint8_t*, uint32_t*) = nullptr;
inline uint32_t(ROMWRITER_PE_CALL* g_checkImage)(uint8_t*, uintptr_t, uint32_t) = nullptr;
inline uint32_t(ROMWRITER_PE_CALL* g_update)(uint8_t*, uintptr_t, uint32_t) = nullptr;
// The forwarders have the host's own convention, so their addresses fit the plain function slots
// of RomwriterPlugin, and a caller need not know which loader was used.
inline uint32_t CheckVersion() { return g_checkVersion(); }
inline uint32_t PreCheck(int32_t t, uint32_t* out) { return g_preCheck(t, out); }
inline uint32_t GetImage(uint8_t* b, uint32_t* l) { return g_getImage(b, l); }
inline uint32_t CheckImage(uint8_t* c, uintptr_t e, uint32_t f) { return g_checkImage(c, e, f); }
inline uint32_t Update(uint8_t* c, uintptr_t e, uint32_t f) { return g_update(c, e, f); }
}  // namespace pe_plugin

struct RomwriterPlugin {
    // Set only for a library opened by the platform's loader; with a PE image it stays null.
    void* handle = nullptr;
    std::string error;

    char* mb = nullptr;
    char* customer = nullptr;
    char* major_version = nullptr;
    char* minor_version = nullptr;
    char* hardware_compatible_version = nullptr;
    char* date = nullptr;
    uint32_t* flash_size = nullptr;
    uint32_t* caller_id = nullptr;
    uint32_t* systemflag = nullptr;
    char* Model_String = nullptr;
    uint32_t* pmbase = nullptr;
    uint32_t* A_S5_Pkg = nullptr;
    uint32_t* logo = nullptr;
    uint8_t* product = nullptr;
    uint8_t* boot_block_version = nullptr;
    uint32_t* block_count = nullptr;
    char* message = nullptr;

    uint32_t (*check_bios_sw_version)() = nullptr;
    uint32_t (*platform_specific_update_pre_check)(int32_t, uint32_t*) = nullptr;
    uint32_t (*get_bios_image)(uint8_t*, uint32_t*) = nullptr;
    uint32_t (*check_bios_image)(uint8_t*, uintptr_t, uint32_t) = nullptr;
    uint32_t (*update_bios_firmware)(uint8_t*, uintptr_t, uint32_t) = nullptr;

    RomwriterPlugin() = default;
    RomwriterPlugin(const RomwriterPlugin&) = delete;
    RomwriterPlugin& operator=(const RomwriterPlugin&) = delete;
    ~RomwriterPlugin() { unload(); }

    std::unique_ptr<pe::LoadedImage> peImage;

    // The plug-in of this process's width beside the running program, unless
    // BSP_ROMWRITER_PLUGIN names another image.
    static std::string defaultPath() {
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

    bool load(const std::string& path = defaultPath()) {
        unload();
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
        bind(major_version, "QUOR_major_version");
        bind(minor_version, "QUOR_minor_version");
        bind(hardware_compatible_version, "QUOR_hardware_compatible_version");
        bind(date, "QUOR_date");
        bind(flash_size, "QUOR_flash_size");
        bind(caller_id, "QUOR_caller_id");
        bind(systemflag, "QUOR_systemflag");
        bind(Model_String, "QUOR_Model_String");
        bind(pmbase, "QUOR_pmbase");
        bind(A_S5_Pkg, "QUOR_A_S5_Pkg");
        bind(logo, "QUOR_logo");
        bind(product, "QUOR_product");
        bind(boot_block_version, "QUOR_boot_block_version");
        bind(block_count, "QUOR_block_count");
        bind(message, "QUOR_message");
        bind(check_bios_sw_version, "QUOR_check_bios_sw_version");
        bind(platform_specific_update_pre_check, "QUOR_platform_specific_update_pre_check");
        bind(get_bios_image, "QUOR_get_bios_image");
        bind(check_bios_image, "QUOR_check_bios_image");
        bind(update_bios_firmware, "QUOR_update_bios_firmware");
        if (ok && peImage) {
            using namespace pe_plugin;
            g_checkVersion = reinterpret_cast<decltype(g_checkVersion)>(check_bios_sw_version);
            g_preCheck = reinterpret_cast<decltype(g_preCheck)>(platform_specific_update_pre_check);
            g_getImage = reinterpret_cast<decltype(g_getImage)>(get_bios_image);
            g_checkImage = reinterpret_cast<decltype(g_checkImage)>(check_bios_image);
            g_update = reinterpret_cast<decltype(g_update)>(update_bios_firmware);
            check_bios_sw_version = &CheckVersion;
            platform_specific_update_pre_check = &PreCheck;
            get_bios_image = &GetImage;
            check_bios_image = &CheckImage;
            update_bios_firmware = &Update;
        }
        if (!ok) unload();
        return ok;
    }

    void unload() {
        if (handle) board::CloseSharedLibrary(handle);
        handle = nullptr;
        peImage.reset();
    }
};

}  // namespace bsp
