#pragma once
// The authentication step of SetVariable: the descriptor of a time-based or count-based
// write, its time stamp or count, the signature, and the payload rules of the key variables.
#include "varsmm/services/driver_state.h"
#include "varsmm/store/store_access.h"

namespace varsmm {

// Checks the write against the variable it lands on (active: Store null when it does not
// exist). On success the write's data and size are the payload without the descriptor and,
// for an authenticated write, its Auth points at *info. EFI_ALREADY_STARTED: an append that
// adds nothing, to be answered with success and no write.
EFI_STATUS AuthenticateVariable(VARSMM_DRIVER& d, VARIABLE_WRITE& write, const VARIABLE_REF& active,
                                NVAR_AUTH_INFO* info);

// EFI_TIME (16 bytes) to seconds since 1970; false when the date is invalid.
bool EfiTimeToSeconds(const UINT8* time, UINT64* seconds);

}  // namespace varsmm
