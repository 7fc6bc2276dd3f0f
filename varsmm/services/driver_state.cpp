/*
 * Holds the driver's single state object and reaches SMM configuration tables and I/O ports
 * through the system table pointer kept in it. The helpers test that pointer before use, so a call
 * made while it is still null gets a default answer.
 */
#include "varsmm/services/driver_state.h"

#include "varsmm/store/byte_io.h"

namespace varsmm {

namespace {
VARSMM_DRIVER gDriver;  // trivially constructible: zero-initialised, no constructor runs
}

VARSMM_DRIVER& Driver() { return gDriver; }

VOID* SmmConfigurationTable(const VARSMM_DRIVER& d, const EFI_GUID& guid) {
    if (d.Smst == nullptr || d.Smst->SmmConfigurationTable == nullptr) return nullptr;
    for (UINTN i = 0; i < d.Smst->NumberOfTableEntries; ++i) {
        const EFI_CONFIGURATION_TABLE& t = d.Smst->SmmConfigurationTable[i];
        if (SameGuid(t.VendorGuid, guid)) return t.VendorTable;
    }
    return nullptr;
}

UINT8 IoRead8(const VARSMM_DRIVER& d, UINT16 port) {
    // This value is returned when there is no read service, or when the service leaves the buffer
    // untouched.
    UINT8 value = 0xFF;
    if (d.Smst != nullptr && d.Smst->SmmIo.Io.Read != nullptr) {
        d.Smst->SmmIo.Io.Read(&d.Smst->SmmIo, SMM_IO_UINT8, port, 1, &value);
    }
    return value;
}

void IoWrite8(const VARSMM_DRIVER& d, UINT16 port, UINT8 value) {
    if (d.Smst != nullptr && d.Smst->SmmIo.Io.Write != nullptr) {
        d.Smst->SmmIo.Io.Write(&d.Smst->SmmIo, SMM_IO_UINT8, port, 1, &value);
    }
}

}  // namespace varsmm
