#include "VelaNumbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the text has the form of a number (its value is not looked at).
bool HasNumberForm(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false;
    bool point = false;
    for (; i < n; ++i) {
        if (IsDigit(text[i])) {
            digits = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t expStart = i;
        while (i < n && IsDigit(text[i])) ++i;
        if (i == expStart) return false;
    }
    return i == n;
}

// The value of a text of number form; false when it is out of the range
// of a double (overflow and underflow alike, as the data platform's
// conversion of a number text has it).
bool ParseNumber(std::string_view text, double& value) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    const auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last && std::isfinite(value);
}

}  // namespace

bool IsNumeric(std::string_view text) {
    double value = 0;
    return HasNumberForm(text) && ParseNumber(text, value);
}

bool IsInteger(std::string_view text, std::int32_t* value) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return false;
    std::int64_t magnitude = 0;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return false;
        magnitude = magnitude * 10 + (text[j] - '0');
        if (magnitude > 2147483648LL) return false;
    }
    const std::int64_t signedValue = text[0] == '-' ? -magnitude : magnitude;
    if (signedValue > 2147483647LL) return false;
    if (value) *value = static_cast<std::int32_t>(signedValue);
    return true;
}

double StrToFloat(std::string_view text) {
    double value = 0;
    if (!HasNumberForm(text) || !ParseNumber(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return value;
}

std::string FloatToStr(double x) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    const std::size_t e = text.find('e');
    if (e == std::string::npos) return text;
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        if (exponent[0] == '-') sign = "-";
        exponent.erase(0, 1);
    }
    const std::size_t firstDigit = exponent.find_first_not_of('0');
    exponent = firstDigit == std::string::npos ? "0" : exponent.substr(firstDigit);
    return mantissa + "E" + sign + exponent;
}

namespace {

// The blanks that may stand around a number: ASCII blanks and control
// characters, the no-break space and the ideographic space.
std::size_t BlankLengthAt(std::string_view text, std::size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c <= ' ' || c == 0x7F) return 1;
    if (text.compare(at, 2, "\xC2\xA0") == 0) return 2;
    if (text.compare(at, 3, "\xE3\x80\x80") == 0) return 3;
    return 0;
}

std::size_t BlankLengthBefore(std::string_view text, std::size_t end) {
    if (end >= 1 && BlankLengthAt(text, end - 1) == 1) return 1;
    if (end >= 2 && text.compare(end - 2, 2, "\xC2\xA0") == 0) return 2;
    if (end >= 3 && text.compare(end - 3, 3, "\xE3\x80\x80") == 0) return 3;
    return 0;
}

void RemoveEvery(std::string& text, std::string_view what) {
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos;) text.erase(at, what.size());
}

// What a spreadsheet shows beside a number's digits: thousands separators
// and currency signs.
constexpr std::string_view kNumberNoise[] = {",", "\xEF\xBC\x8C", "$", "\xC2\xA5", "\xEF\xBF\xA5"};

}  // namespace

bool CleanNumberText(std::string& text, const std::vector<std::string>& literals) {
    std::string clean = text;
    for (const std::string& literal : literals)
        if (!literal.empty()) RemoveEvery(clean, literal);
    for (std::string_view noise : kNumberNoise) RemoveEvery(clean, noise);
    std::size_t begin = 0, end = clean.size();
    while (begin < end) {
        const std::size_t n = BlankLengthAt(clean, begin);
        if (n == 0) break;
        begin += n;
    }
    while (end > begin) {
        const std::size_t n = BlankLengthBefore(clean, end);
        if (n == 0) break;
        end -= n;
    }
    clean = clean.substr(begin, end - begin);
    if (!clean.empty() && !IsNumeric(clean)) return false;
    text = std::move(clean);
    return true;
}
