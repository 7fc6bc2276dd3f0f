/*
 * Guards the memory-overwrite control variable and its lock with a small state machine held in the
 * driver state. The lock is either open, locked without a key, or locked with an 8-byte key, and
 * the control variable can be written only while it is open. Requests for other variables fall
 * through to the main path.
 */
#include "varsmm/services/mor_rules.h"

#include "varsmm/services/name_rules.h"
#include "varsmm/services/variable_guids.h"
#include "varsmm/services/variable_services.h"
#include "varsmm/store/byte_io.h"

namespace varsmm {

namespace {

constexpr UINT32 kMorAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINTN kKeySize = 8;
// Not an EFI_STATUS any service returns: the request goes on to the main path unchanged.
constexpr EFI_STATUS kContinue = EFI_ENCODE_WARNING(0x7FFFFFFF);

// Goes straight to the main path, so the lock rules are not applied to the driver's own write.
EFI_STATUS WriteLockValue(VARSMM_DRIVER& d, UINT8 value) {
    return SetVariableMain(d, MOR_CONTROL_LOCK_NAME, &MOR_CONTROL_LOCK_GUID, kMorAttributes, 1,
                           &value);
}

void EraseKey(VARSMM_DRIVER& d) {
    if (d.MorKey != nullptr) SetMem(d.MorKey, kKeySize, 0);
    d.MorKeyStored = 0;
}

EFI_STATUS LockRules(VARSMM_DRIVER& d, UINT32 attributes, UINTN size, const UINT8* data) {
    if (size != 0 && data == nullptr) return EFI_INVALID_PARAMETER;
    // Zero attributes or zero size would mean deletion, which is refused whether or not the lock
    // is set.
    if (attributes == 0 || size == 0 || data == nullptr) return EFI_WRITE_PROTECTED;
    if (attributes != kMorAttributes || (size != 1 && size != kKeySize)) {
        return EFI_INVALID_PARAMETER;
    }
    if (d.MorLocked) {
        // While locked, only an 8-byte value can be tried as a key. After a lock without a key, no
        // value opens it.
        if (size != kKeySize || !d.MorKeyStored || d.MorKey == nullptr) {
            if (size == kKeySize) EraseKey(d);
            return EFI_ACCESS_DENIED;
        }
        bool match = SameMem(d.MorKey, data, kKeySize);
        // The key is erased before the result is used, so it serves for one attempt. After a wrong
        // key the lock stays set and later attempts are denied, even with the right one.
        EraseKey(d);
        if (!match) return EFI_ACCESS_DENIED;
        d.MorLocked = 0;
        return WriteLockValue(d, 0);
    }
    if (size == 1) {
        if (data[0] > 1) return EFI_INVALID_PARAMETER;
        // Locks without storing a key. A value of 0 changes no state here.
        if (data[0] == 1) d.MorLocked = 1;
        return kContinue;  // the main path writes the value as given
    }
    if (d.MorKey == nullptr) return EFI_OUT_OF_RESOURCES;
    d.MorLocked = 1;
    CopyMem(d.MorKey, data, kKeySize);
    d.MorKeyStored = 1;
    // The variable receives 2 instead of the key, so reading it shows a keyed lock without
    // revealing the key.
    return WriteLockValue(d, 2);
}

EFI_STATUS ControlRules(VARSMM_DRIVER& d, UINT32 attributes, UINTN size, const UINT8* data) {
    if (attributes != kMorAttributes || size != 1 || data == nullptr) return EFI_INVALID_PARAMETER;
    // The mask permits bits 0 and 4, and 0x10 is excluded separately, leaving 0x00, 0x01 and 0x11
    // as valid values.
    if ((data[0] & ~0x11) != 0 || data[0] == 0x10) return EFI_INVALID_PARAMETER;
    if (d.MorLocked) return EFI_ACCESS_DENIED;
    return kContinue;
}

}  // namespace

bool ApplyMorRules(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid, UINT32 attributes,
                   UINTN size, const VOID* data, EFI_STATUS* result) {
    if (!d.MorChecksActive || name == nullptr || guid == nullptr) return false;
    const UINT8* bytes = static_cast<const UINT8*>(data);
    EFI_STATUS s = kContinue;
    if (SameGuid(*guid, MOR_CONTROL_LOCK_GUID) && StrEqual16(name, MOR_CONTROL_LOCK_NAME)) {
        s = LockRules(d, attributes, size, bytes);
    } else if (SameGuid(*guid, MOR_CONTROL_GUID) && StrEqual16(name, MOR_CONTROL_NAME)) {
        s = ControlRules(d, attributes, size, bytes);
    }
    if (s == kContinue) return false;
    *result = s;
    return true;
}

}  // namespace varsmm
