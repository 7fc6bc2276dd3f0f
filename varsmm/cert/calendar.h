#pragma once
// Calendar dates to seconds since 1970 under the Gregorian leap rule, shared by certificate
// validity times and the time stamps of authenticated variables. The day is not checked
// against the month's length, so 29 February of a common year counts as 1 March.
#include "uefi/efi_types.h"

namespace varsmm {

struct CALENDAR_TIME {
    UINT32 Year;
    UINT32 Month;
    UINT32 Day;
    UINT32 Hour;
    UINT32 Minute;
    UINT32 Second;
};

// False when a field is out of range (year before 1970, month 1-12, day 1-31, hour 0-23,
// minute 0-59, second 0-60). Seconds are 64-bit: dates after 2106 do not fit 32 bits.
bool CalendarToSeconds(const CALENDAR_TIME& t, UINT64* seconds);

}  // namespace varsmm
