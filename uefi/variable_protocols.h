#pragma once
// The interfaces the SMM variable driver publishes and the platform services it locates by
// GUID: the two variable protocols, the NVRAM update protocol, the runtime-rules switch, the
// SMM runtime services table, buffer validation and the settings provider.
#include "uefi/system_table.h"

// {ED32D533-99E6-4209-9CC0-2D72CDD998A7}
inline constexpr EFI_GUID SMM_VARIABLE_PROTOCOL_GUID = {
    0xED32D533, 0x99E6, 0x4209, {0x9C, 0xC0, 0x2D, 0x72, 0xCD, 0xD9, 0x98, 0xA7}};
// {45AC8863-E3FA-4A38-A23C-00BCD10CBD50}: second variable protocol, SMI handler, NvramMailBox.
inline constexpr EFI_GUID VARIABLE_SMI_GUID = {
    0x45AC8863, 0xE3FA, 0x4A38, {0xA2, 0x3C, 0x00, 0xBC, 0xD1, 0x0C, 0xBD, 0x50}};
// {F3224A5E-17A3-47C2-A38B-481456863C74}
inline constexpr EFI_GUID NVRAM_UPDATE_PROTOCOL_GUID = {
    0xF3224A5E, 0x17A3, 0x47C2, {0xA3, 0x8B, 0x48, 0x14, 0x56, 0x86, 0x3C, 0x74}};
// {395C33FE-287F-413E-A055-8088C0E1D43E}
inline constexpr EFI_GUID SMM_RUNTIME_TABLE_GUID = {
    0x395C33FE, 0x287F, 0x413E, {0xA0, 0x55, 0x80, 0x88, 0xC0, 0xE1, 0xD4, 0x3E}};
// {F7CA7568-5A09-4D2C-8A9B-758468592AE2}
inline constexpr EFI_GUID RUNTIME_SWITCH_GUID = {
    0xF7CA7568, 0x5A09, 0x4D2C, {0x8A, 0x9B, 0x75, 0x84, 0x68, 0x59, 0x2A, 0xE2}};
// {DA473D7F-4B31-4D63-92B7-3D905EF84B84}
inline constexpr EFI_GUID BUFFER_VALIDATION_GUID = {
    0xDA473D7F, 0x4B31, 0x4D63, {0x92, 0xB7, 0x3D, 0x90, 0x5E, 0xF8, 0x4B, 0x84}};
// {8D4982D8-EB15-4F44-ABE9-E6075FE06B15}
inline constexpr EFI_GUID SETTINGS_PROVIDER_GUID = {
    0x8D4982D8, 0xEB15, 0x4F44, {0xAB, 0xE9, 0xE6, 0x07, 0x5F, 0xE0, 0x6B, 0x15}};
// {C0EC00FD-C2F8-4E47-90EF-9C8155285BEC}
inline constexpr EFI_GUID NVRAM_HOB_GUID = {
    0xC0EC00FD, 0xC2F8, 0x4E47, {0x90, 0xEF, 0x9C, 0x81, 0x55, 0x28, 0x5B, 0xEC}};

struct SMM_VARIABLE_PROTOCOL {
    EFI_GET_VARIABLE SmmGetVariable;
    EFI_GET_NEXT_VARIABLE_NAME SmmGetNextVariableName;
    EFI_SET_VARIABLE SmmSetVariable;
    EFI_QUERY_VARIABLE_INFO SmmQueryVariableInfo;
};

struct NVRAM_UPDATE_PROTOCOL;
typedef EFI_STATUS(EFIAPI* NVRAM_MERGE_IMAGE)(NVRAM_UPDATE_PROTOCOL* This, VOID* Image, UINTN Size,
                                              BOOLEAN Commit);
typedef EFI_STATUS(EFIAPI* NVRAM_SWITCH_AREAS)(NVRAM_UPDATE_PROTOCOL* This, UINT64 MainArea,
                                               UINT64 BackupArea, UINTN Size);
struct NVRAM_UPDATE_PROTOCOL {
    NVRAM_MERGE_IMAGE MergeImage;
    NVRAM_SWITCH_AREAS SwitchAreas;
};

// The SMM configuration table RUNTIME_SWITCH_GUID holds this function's address.
typedef EFI_STATUS(EFIAPI* RUNTIME_RULES_SWITCH)(UINTN Suspend);

// First function: is [Buffer, Buffer + Size) a buffer an SMI caller may hand in?
typedef EFI_STATUS(EFIAPI* BUFFER_VALIDATE)(const VOID* Buffer, UINTN Size);
struct BUFFER_VALIDATION_PROTOCOL {
    BUFFER_VALIDATE ValidateBuffer;
};

// Entry points at a 48-byte field-table entry of the variable driver.
typedef EFI_STATUS(EFIAPI* SETTINGS_GET)(const VOID* Entry, VOID** Value, UINTN* Size);
typedef EFI_STATUS(EFIAPI* SETTINGS_SET)(const VOID* Entry, const VOID* Value, UINTN Size);
struct SETTINGS_PROVIDER {
    SETTINGS_GET Get;
    SETTINGS_SET Set;
};

// SMI communication buffer function codes.
inline constexpr UINT64 SMI_VAR_GET_VARIABLE = 0xC000000000000000ull;
inline constexpr UINT64 SMI_VAR_GET_NEXT_VARIABLE_NAME = 0xC000000000000001ull;
inline constexpr UINT64 SMI_VAR_SET_VARIABLE = 0xC000000000000002ull;
inline constexpr UINT64 SMI_VAR_QUERY_VARIABLE_INFO = 0xC000000000000003ull;
inline constexpr UINT64 SMI_VAR_LOCK = 0xC000000000000004ull;
inline constexpr UINT64 SMI_VAR_EXIT_BOOT_SERVICES = 0xC000000000000005ull;

// The buffer after the function code (all little-endian, unaligned); the handler replaces the
// function code with the EFI_STATUS it answers.
inline constexpr UINTN SMI_VAR_FUNCTION = 0;  // UINT64 in, EFI_STATUS out
// GetVariable / SetVariable: the name (UTF-16 with its zero) at SMI_VAR_VARIABLE_HEADER, the
// data right after it; GetVariable answers the attributes and the data size in place.
inline constexpr UINTN SMI_VAR_VARIABLE_GUID = 8;         // EFI_GUID
inline constexpr UINTN SMI_VAR_VARIABLE_ATTRIBUTES = 24;  // UINT32
inline constexpr UINTN SMI_VAR_VARIABLE_NAME_SIZE = 32;   // UINT64, bytes
inline constexpr UINTN SMI_VAR_VARIABLE_DATA_SIZE = 40;   // UINT64, bytes
inline constexpr UINTN SMI_VAR_VARIABLE_HEADER = 48;
// GetNextVariableName and the lock request: the name at SMI_VAR_NAME_HEADER; the next name,
// its GUID and its size come back in place.
inline constexpr UINTN SMI_VAR_NAME_SIZE = 8;   // UINT64, bytes: the room in, the size out
inline constexpr UINTN SMI_VAR_NAME_GUID = 16;  // EFI_GUID
inline constexpr UINTN SMI_VAR_NAME_HEADER = 32;
// QueryVariableInfo: the attributes in, the three sizes out.
inline constexpr UINTN SMI_VAR_QUERY_ATTRIBUTES = 8;          // UINT32
inline constexpr UINTN SMI_VAR_QUERY_MAXIMUM_STORAGE = 16;    // UINT64
inline constexpr UINTN SMI_VAR_QUERY_REMAINING_STORAGE = 24;  // UINT64
inline constexpr UINTN SMI_VAR_QUERY_MAXIMUM_VARIABLE = 32;   // UINT64
inline constexpr UINTN SMI_VAR_QUERY_LENGTH = 40;
static_assert(SMI_VAR_VARIABLE_DATA_SIZE + 8 == SMI_VAR_VARIABLE_HEADER);
static_assert(SMI_VAR_NAME_GUID + 16 == SMI_VAR_NAME_HEADER);
static_assert(SMI_VAR_QUERY_MAXIMUM_VARIABLE + 8 == SMI_VAR_QUERY_LENGTH);
