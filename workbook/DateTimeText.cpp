/*
 * Splits date serials into calendar and clock parts and writes them out by a pattern of letter
 * runs. DecodeSerial rounds the serial to whole ticks, separates days from the time of day, and
 * gets the date from CivilFromDays. FormatDatePattern then reads those parts together with the
 * names and separators of the settings. DateNamesOf stands apart from this path: it picks month
 * and day names for a locale id from a built-in table, or the names of the settings if the table
 * lacks the language.
 */
#include "DateTimeText.h"

#include <cmath>

namespace {

// Added to a day count from 1899-12-30 to get one from 1970-01-01: serial 25569 becomes day 0.
constexpr int64_t kDaysFrom1970To1899_12_30 = -25569;
// 1904-01-01 is day 0 in the 1904 system and serial 1462 in the 1900 system.
constexpr int64_t kDays1904Offset = 1462;

// Gregorian date of a day count from 1970-01-01.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    // Moves the origin to 1 March of year 0. With years starting in March the leap day comes last,
    // so it does not shift the months before it.
    z += 719468;
    // An era is 400 years or 146097 days. Division truncates toward zero, so negative counts are
    // lowered first: -1 must fall in era -1, not 0.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0; five of them in a row from there take 153 days (31, 30, 31,
    // 30, 31).
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    // Day 0 of 1970 passes through here as year 1969, month 1, and comes out as 1970.
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Rounds down where plain division would round toward zero. This keeps the time of day positive
// for negative serials: -0.25 is -21600 seconds, which gives day -1 and 64800 seconds, or 18:00.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

size_t RunLength(std::string_view text, size_t at) {
    size_t n = 1;
    while (at + n < text.size() && text[at + n] == text[at]) ++n;
    return n;
}

}  // namespace

// Pads 0 to 9 only; longer and negative numbers keep their plain form, so 100 stays "100".
std::string TwoDigits(long long value) {
    std::string text = std::to_string(value);
    if (value >= 0 && value < 10) text.insert(text.begin(), '0');
    return text;
}

TDateTimeParts DecodeSerial(double serial, bool date1904, int fractionDigits) {
    TDateTimeParts parts;
    // NaN and infinities return the parts as they were constructed, since they cannot be converted
    // to a tick count.
    if (!std::isfinite(serial)) return parts;
    if (fractionDigits < 0) fractionDigits = 0;
    if (fractionDigits > 3) fractionDigits = 3;
    int64_t scale = 1;
    for (int i = 0; i < fractionDigits; ++i) scale *= 10;
    const int64_t ticksPerDay = 86400 * scale;
    // Beyond any date a workbook holds (year 9999 is serial 2958465).
    if (std::fabs(serial) > 1e8) serial = serial < 0 ? -1e8 : 1e8;
    // Rounding happens once, on the whole serial, so a carry reaches every part: 0.999999 without
    // fraction digits becomes 86400 ticks, which is day 1 at 00:00:00 and not second 60. The limit
    // of 1e8 days keeps the product within 8.64e15 even at three digits, well inside int64_t.
    const int64_t ticks = std::llround(serial * static_cast<double>(ticksPerDay));
    const int64_t days = FloorDiv(ticks, ticksPerDay);
    const int64_t inDay = ticks - days * ticksPerDay;
    // Counts from serial 0 with the days included and without the 1904 offset: 1.5 gives 129600.
    parts.totalSeconds = FloorDiv(ticks, scale);
    parts.fraction = static_cast<int>(inDay % scale);
    const int64_t secondOfDay = inDay / scale;
    parts.hour = static_cast<int>(secondOfDay / 3600);
    parts.minute = static_cast<int>(secondOfDay / 60 % 60);
    parts.second = static_cast<int>(secondOfDay % 60);
    parts.serialDay = days + (date1904 ? kDays1904Offset : 0);
    // The 1900 system counts a 29 February 1900 (serial 60), so its first
    // 59 days lie one day later than a plain count from 1899-12-30 gives.
    const bool beforeLeapDay = !date1904 && days >= 1 && days <= 60;
    // Serial 1 thus becomes 1900-01-01 and 59 becomes 28 February. Serial 60 gets no extra day and
    // also lands on 28 February, which is corrected below; from 61, 1 March, the plain count is
    // right.
    const int64_t unixDay =
        parts.serialDay + kDaysFrom1970To1899_12_30 + (beforeLeapDay && days < 60 ? 1 : 0);
    CivilFromDays(unixDay, parts.year, parts.month, parts.day);
    // 1970-01-01 was a Thursday, hence the 4 with Sunday as 0. Adding 7 first keeps the remainder
    // of earlier days from being negative.
    parts.weekday = static_cast<int>(((unixDay % 7) + 7 + 4) % 7);
    if (beforeLeapDay && days == 60) {
        parts.month = 2;
        parts.day = 29;
    }
    return parts;
}

std::string FormatDatePattern(std::string_view pattern, const TDateTimeParts& parts,
                              const TFormatSettings& settings) {
    std::string out;
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        // A whole run of one character is handled at a time, and its length chooses the form: "d"
        // gives 5, "dd" 05, "ddd" the short day name and "dddd" the long one. Case matters, as M
        // is the month and m the minute.
        const size_t n = RunLength(pattern, i);
        switch (c) {
        case 'y':
            out += n >= 3 ? std::to_string(parts.year) : TwoDigits(parts.year % 100);
            break;
        case 'M':
            out += n >= 4   ? settings.longMonthNames[parts.month - 1]
                   : n == 3 ? settings.shortMonthNames[parts.month - 1]
                   : n == 2 ? TwoDigits(parts.month)
                            : std::to_string(parts.month);
            break;
        case 'd':
            out += n >= 4   ? settings.longDayNames[parts.weekday]
                   : n == 3 ? settings.shortDayNames[parts.weekday]
                   : n == 2 ? TwoDigits(parts.day)
                            : std::to_string(parts.day);
            break;
        case 'H':
            out += n >= 2 ? TwoDigits(parts.hour) : std::to_string(parts.hour);
            break;
        case 'h': {
            // Hours 0 and 12 both show as 12, and 13 shows as 1. The switch to 12 hours comes from
            // the letter h alone, not from a t elsewhere in the pattern.
            const int hour12 = parts.hour % 12 == 0 ? 12 : parts.hour % 12;
            out += n >= 2 ? TwoDigits(hour12) : std::to_string(hour12);
            break;
        }
        case 'm':
            out += n >= 2 ? TwoDigits(parts.minute) : std::to_string(parts.minute);
            break;
        case 's':
            out += n >= 2 ? TwoDigits(parts.second) : std::to_string(parts.second);
            break;
        case 't':
            // A run of any length gives the marker once, whereas separators are repeated for each
            // character.
            out += parts.hour < 12 ? settings.timeAMString : settings.timePMString;
            break;
        case '/':
            for (size_t k = 0; k < n; ++k) out += settings.dateSeparator;
            break;
        case ':':
            for (size_t k = 0; k < n; ++k) out += settings.timeSeparator;
            break;
        default:
            out.append(pattern.substr(i, n));
            break;
        }
        i += n;
    }
    return out;
}

namespace {

// Months run from January and days from Sunday, the order in which FormatDatePattern indexes the
// lists of the settings.
struct TLanguageDateNames {
    std::uint16_t language;  // the primary language of a locale id (its low 10 bits)
    std::array<std::string, 12> shortMonths, longMonths;
    std::array<std::string, 7> shortDays, longDays;
};

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. The index is not checked and must be below kLanguageCount.
const TLanguageDateNames& LanguageNames(std::size_t index) {
    static const TLanguageDateNames names[] = {
        {0x09,
         {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
         {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
          "November", "December"},
         {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
         {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}},
        {0x04,
         {"一月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月", "十一月", "十二月"},
         {"一月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月", "十一月", "十二月"},
         {"周日", "周一", "周二", "周三", "周四", "周五", "周六"},
         {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"}},
        {0x07,
         {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
         {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober",
          "November", "Dezember"},
         {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"},
         {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"}},
        {0x0C,
         {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."},
         {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre",
          "novembre", "décembre"},
         {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."},
         {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"}},
        {0x11,
         {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
         {"1月", "2月", "3月", "4月", "5月", "6月", "7月", "8月", "9月", "10月", "11月", "12月"},
         {"日", "月", "火", "水", "木", "金", "土"},
         {"日曜日", "月曜日", "火曜日", "水曜日", "木曜日", "金曜日", "土曜日"}},
    };
    return names[index];
}

// Must equal the number of rows in LanguageNames: a larger value reads past the table, a smaller
// one hides its last rows.
constexpr std::size_t kLanguageCount = 5;

}  // namespace

TDateNames DateNamesOf(std::uint16_t localeID, const TFormatSettings& settings) {
    // Dropping the upper bits makes regional variants share one row: 0x0409 and 0x0809 both give
    // 0x09. Id 0 skips the search and takes the names of the settings.
    const std::uint16_t language = localeID & 0x3FF;
    for (std::size_t i = 0; localeID != 0 && i < kLanguageCount; ++i) {
        const TLanguageDateNames& names = LanguageNames(i);
        if (names.language == language) return {names.shortMonths, names.longMonths, names.shortDays, names.longDays};
    }
    return {settings.shortMonthNames, settings.longMonthNames, settings.shortDayNames, settings.longDayNames};
}
