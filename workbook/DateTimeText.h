#pragma once
// Date and time of a workbook's day serial, and the rendering of the
// desktop's short date and time patterns (FormatSettings.h).

#include "FormatSettings.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct TDateTimeParts {
    int64_t serialDay = 0;  // whole days of the serial, counted from 1899-12-30
    int year = 1899, month = 12, day = 30;
    int weekday = 6;  // 0 Sunday
    int hour = 0, minute = 0, second = 0;
    int fraction = 0;  // of the second, in units of 10^-fractionDigits
    // Elapsed time of the whole serial (rounded like the time of day).
    int64_t totalSeconds = 0;
};

// The serial 0 is 1899-12-30 in the 1900 system and 1904-01-01 in the 1904
// system; the 1900 system has its 29 February 1900 (serial 60), so serials
// 1 to 59 are 1900-01-01 to 1900-02-28 as the workbook shows them. The time is rounded to the nearest 10^-fractionDigits second
// (0 to 3 digits), carrying into the date.
TDateTimeParts DecodeSerial(double serial, bool date1904, int fractionDigits = 0);

// A short date or time pattern of the settings for the serial.
std::string FormatDatePattern(std::string_view pattern, const TDateTimeParts& parts,
                              const TFormatSettings& settings);

// "09" for 9 (at least two digits).
std::string TwoDigits(long long value);

// The month and weekday names a date is shown with (January first, Sunday
// first).
struct TDateNames {
    const std::array<std::string, 12>& shortMonths;
    const std::array<std::string, 12>& longMonths;
    const std::array<std::string, 7>& shortDays;
    const std::array<std::string, 7>& longDays;
};

// The names of the Windows locale id a number format names ("[$-409]" is
// US English, "[$-804]" Chinese): those of its language where it is
// English, Chinese, German, French or Japanese; the desktop's (`settings`)
// for 0 and for any other language, also for the system's own date and
// time formats (0xF800, 0xF400).
TDateNames DateNamesOf(std::uint16_t localeID, const TFormatSettings& settings);
