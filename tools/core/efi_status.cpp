#include "tools/core/efi_status.h"

#include <cstdio>

namespace bsp::core {
namespace {

struct Status {
    EFI_STATUS status;
    const char* name;
    const char* words;
};

constexpr Status kStatuses[] = {
    {EFI_SUCCESS, "EFI_SUCCESS", "Success"},
    {EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER", "Invalid argument"},
    {EFI_UNSUPPORTED, "EFI_UNSUPPORTED", "Operation not supported"},
    {EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL", "Buffer too small"},
    {EFI_DEVICE_ERROR, "EFI_DEVICE_ERROR", "Input/output error"},
    {EFI_WRITE_PROTECTED, "EFI_WRITE_PROTECTED", "Read-only variable"},
    {EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES", "No space left in the store"},
    {EFI_VOLUME_CORRUPTED, "EFI_VOLUME_CORRUPTED", "Damaged store"},
    {EFI_NOT_FOUND, "EFI_NOT_FOUND", "No such variable"},
    {EFI_ACCESS_DENIED, "EFI_ACCESS_DENIED", "Permission denied"},
    {EFI_SECURITY_VIOLATION, "EFI_SECURITY_VIOLATION",
     "Permission denied (signature or time stamp refused)"},
    {EFI_ABORTED, "EFI_ABORTED", "Aborted"},
    {EFI_MEDIA_CHANGED, "EFI_MEDIA_CHANGED", "Store changed underneath"},
    {EFI_WARN_WRITE_FAILURE, "EFI_WARN_WRITE_FAILURE", "Store rebuilt"},
    {EFI_WARN_STALE_DATA, "EFI_WARN_STALE_DATA", "Store taken over from the other area"},
};

const Status* Find(EFI_STATUS status) {
    for (const Status& s : kStatuses) {
        if (s.status == status) return &s;
    }
    return nullptr;
}

}  // namespace

std::string StatusName(EFI_STATUS status) {
    if (const Status* s = Find(status)) return s->name;
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(status));
    return text;
}

std::string StatusText(EFI_STATUS status) {
    if (const Status* s = Find(status)) return std::string(s->words) + " (" + s->name + ")";
    return "status " + StatusName(status);
}

}  // namespace bsp::core
