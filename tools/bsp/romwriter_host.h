#pragma once
// Loads the firmware-update plug-in the way the host updater does: dlopen, then every export
// bound by name. Used by `bsp flash`, the plug-in's tests and its benchmark.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace bsp {

struct RomwriterPlugin {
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

    // The plug-in of this process's width beside the running program.
    static std::string defaultPath() {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(".");
        dir = dir.substr(0, dir.find_last_of('/'));
        return dir + (sizeof(void*) == 8 ? "/libromwriter64.so" : "/libromwriter32.so");
    }

    bool load(const std::string& path = defaultPath()) {
        unload();
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* e = dlerror();
            error = e ? e : "cannot load " + path;
            return false;
        }
        bool ok = true;
        auto bind = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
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
        if (!ok) unload();
        return ok;
    }

    void unload() {
        if (handle) dlclose(handle);
        handle = nullptr;
    }
};

}  // namespace bsp
