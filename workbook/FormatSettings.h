#pragma once
// The desktop's locale settings that number and date rendering reads:
// separators, the short date and time formats and the month and weekday
// names. There is one set per process, with the values of a Chinese
// desktop; a renderer takes the set it is given, so tests pass their own.

#include <array>
#include <string>

struct TFormatSettings {
    // Single characters as UTF-8 text (a separator may be more than a byte).
    std::string decimalSeparator = ".";
    std::string thousandSeparator = ",";
    std::string dateSeparator = "/";
    std::string timeSeparator = ":";
    // Date and time patterns: "yyyy"/"yy" year, "M"/"MM" month, "d"/"dd"
    // day, "H"/"HH" hour 0-23, "h"/"hh" hour 1-12, "mm" minute, "ss"
    // second, "tt" the AM/PM designator; "/" and ":" stand for the
    // separators above; any other character is copied.
    std::string shortDateFormat = "yyyy/M/d";
    std::string shortTimeFormat = "H:mm";
    std::string timeAMString = "上午";
    std::string timePMString = "下午";
    // January first; Sunday first.
    std::array<std::string, 12> shortMonthNames{"一月", "二月", "三月", "四月", "五月", "六月",
                                                "七月", "八月", "九月", "十月", "十一月", "十二月"};
    std::array<std::string, 12> longMonthNames{"一月", "二月", "三月", "四月", "五月", "六月",
                                               "七月", "八月", "九月", "十月", "十一月", "十二月"};
    std::array<std::string, 7> shortDayNames{"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
    std::array<std::string, 7> longDayNames{"星期日", "星期一", "星期二", "星期三",
                                            "星期四", "星期五", "星期六"};
};

// The process's settings (those of the desktop the program runs on).
TFormatSettings& FormatSettings();

