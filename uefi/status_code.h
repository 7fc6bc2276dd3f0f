/*
 * Declares the call by which SMM code reports progress and errors as a numeric type and value,
 * with optional caller identity and extra data.
 */
#pragma once
// EFI_SMM_STATUS_CODE_PROTOCOL (PI): one function that reports a status code.
#include "uefi/efi_types.h"

typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;

#define EFI_PROGRESS_CODE 0x00000001u
#define EFI_ERROR_CODE 0x00000002u
// Severity, combined by OR with the code type: a major error is EFI_ERROR_CODE | EFI_ERROR_MAJOR,
// 0x80000002.
#define EFI_ERROR_MAJOR 0x80000000u

// Left incomplete because it is used here just through a pointer, so neither its size nor its
// fields are needed.
struct EFI_STATUS_CODE_DATA;
struct EFI_SMM_STATUS_CODE_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_SMM_REPORT_STATUS_CODE)(const EFI_SMM_STATUS_CODE_PROTOCOL* This,
                                                       EFI_STATUS_CODE_TYPE CodeType,
                                                       EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                       const EFI_GUID* CallerId,
                                                       EFI_STATUS_CODE_DATA* Data);

struct EFI_SMM_STATUS_CODE_PROTOCOL {
    EFI_SMM_REPORT_STATUS_CODE ReportStatusCode;
};

// {6AFD2B77-98C1-4ACD-A6F9-8A9439DE0FB1}
inline constexpr EFI_GUID EFI_SMM_STATUS_CODE_PROTOCOL_GUID = {
    0x6AFD2B77, 0x98C1, 0x4ACD, {0xA6, 0xF9, 0x8A, 0x94, 0x39, 0xDE, 0x0F, 0xB1}};
