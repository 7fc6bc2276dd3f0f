/*
 * Checks the field ranges, then counts whole days since 1 January 1970 and adds the time of day.
 */
#include "varsmm/cert/calendar.h"

namespace varsmm {

namespace {

constexpr UINT16 kDaysBeforeMonth[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

bool IsLeapYear(UINT64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Leap years in [1, y]: y/4 - y/100 + y/400.
UINT64 LeapYearsThrough(UINT64 y) { return y / 4 - y / 100 + y / 400; }

}  // namespace

bool CalendarToSeconds(const CALENDAR_TIME& t, UINT64* seconds) {
    if (t.Year < 1970 || t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Day > 31 || t.Hour > 23 ||
        t.Minute > 59 || t.Second > 60) {
        return false;
    }
    UINT64 years = t.Year - 1970;
    // Year - 1 counts the leap days of finished years only: for 2000 that is 484 - 477 = 7, so 30
    // * 365 + 7 = 10957 days.
    UINT64 days = years * 365 + (LeapYearsThrough(t.Year - 1) - LeapYearsThrough(1969));
    days += kDaysBeforeMonth[IsLeapYear(t.Year) ? 1 : 0][t.Month - 1] + t.Day - 1;
    *seconds = days * 86400 + static_cast<UINT64>(t.Hour) * 3600 + t.Minute * 60 + t.Second;
    return true;
}

}  // namespace varsmm
