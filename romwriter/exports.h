#pragma once
// The plug-in's contract with the host updater: exported variables and functions, bound by
// their undecorated names.
#include <cstdint>

// The Windows images export what their .def file lists; the shared objects what is visible.
#if defined(_WIN32)
#define ROMWRITER_EXPORT
#else
#define ROMWRITER_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

ROMWRITER_EXPORT extern char QUOR_mb[20];
ROMWRITER_EXPORT extern char QUOR_customer[8];
ROMWRITER_EXPORT extern char QUOR_major_version[4];
ROMWRITER_EXPORT extern char QUOR_minor_version[4];
ROMWRITER_EXPORT extern char QUOR_hardware_compatible_version[4];
ROMWRITER_EXPORT extern char QUOR_date[12];
ROMWRITER_EXPORT extern uint32_t QUOR_flash_size;
ROMWRITER_EXPORT extern uint32_t QUOR_caller_id;
ROMWRITER_EXPORT extern uint32_t QUOR_systemflag;
ROMWRITER_EXPORT extern char QUOR_Model_String[20];
ROMWRITER_EXPORT extern uint32_t QUOR_pmbase;
ROMWRITER_EXPORT extern uint32_t QUOR_A_S5_Pkg;
ROMWRITER_EXPORT extern uint32_t QUOR_logo;
ROMWRITER_EXPORT extern uint8_t QUOR_product;
ROMWRITER_EXPORT extern uint8_t QUOR_boot_block_version[4];
ROMWRITER_EXPORT extern uint32_t QUOR_block_count;
ROMWRITER_EXPORT extern char QUOR_message[128];

ROMWRITER_EXPORT uint32_t QUOR_check_bios_sw_version();
ROMWRITER_EXPORT uint32_t QUOR_platform_specific_update_pre_check(int32_t type, uint32_t* out);
ROMWRITER_EXPORT uint32_t QUOR_get_bios_image(uint8_t* buffer, uint32_t* length);
ROMWRITER_EXPORT uint32_t QUOR_check_bios_image(uint8_t* capsule, uintptr_t entry, uint32_t flags);
ROMWRITER_EXPORT uint32_t QUOR_update_bios_firmware(uint8_t* capsule, uintptr_t entry,
                                                    uint32_t flags);
}
