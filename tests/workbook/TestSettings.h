/*
 * Builds a complete set of English names, separators and patterns in code, so that texts rendered
 * with it do not depend on the machine's locale.
 */
#pragma once
// Fixed locale settings for rendering tests: the date separator differs
// from "/" so that its replacement shows.

#include "FormatSettings.h"

inline TFormatSettings TestSettings() {
    TFormatSettings s;
    s.decimalSeparator = ".";
    s.thousandSeparator = ",";
    s.dateSeparator = "-";
    s.timeSeparator = ":";
    s.shortDateFormat = "yyyy/M/d";
    s.shortTimeFormat = "H:mm";
    s.shortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    s.longMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                        "July",    "August",   "September", "October", "November", "December"};
    // Day lists start with Sunday and month lists with January; their order decides which name a
    // date gets.
    s.shortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    s.longDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return s;
}
