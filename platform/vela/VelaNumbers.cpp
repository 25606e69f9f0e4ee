#include "VelaNumbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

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

// A plain decimal of at most fifteen digits and no exponent ("543.21",
// "-7", ".5"), read in one pass as its digits divided by a power of ten:
// both are exact doubles, and the division rounds the quotient as reading
// the text does. False for any other text, which takes the full reading.
bool ReadShortDecimal(std::string_view text, double& value) {
    const char* p = text.data();
    const char* const end = p + text.size();
    if (p == end) return false;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char* const first = p;
    // More than fifteen digits wrap around here, harmlessly: they are
    // refused below before the value is used.
    std::uint64_t digits = 0;
    const auto readDigits = [&] {
        for (unsigned digit; p != end && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p)
            digits = digits * 10 + digit;
    };
    readDigits();
    std::ptrdiff_t count = p - first;
    std::ptrdiff_t decimals = 0;
    if (p != end) {
        if (*p != '.') return false;
        const char* const point = ++p;
        readDigits();
        if (p != end) return false;
        decimals = end - point;
        count += decimals;
    }
    if (count == 0 || count > 15) return false;
    const double magnitude = static_cast<double>(digits) / kPowersOfTen[decimals];
    value = negative ? -magnitude : magnitude;
    return true;
}

// The value of a text of number form that ReadShortDecimal refused; false
// when it is out of the range of a double (overflow and underflow alike,
// as the data platform's conversion of a number text has it).
bool ReadLongNumber(std::string_view text, double& value) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    const auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last && std::isfinite(value);
}

// The value of a text IsNumeric accepts; false for any other text.
bool ParseNumber(std::string_view text, double& value) {
    return ReadShortDecimal(text, value) || (HasNumberForm(text) && ReadLongNumber(text, value));
}

}  // namespace

bool IsNumeric(std::string_view text) {
    double value = 0;
    return ParseNumber(text, value);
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
    if (!ParseNumber(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return value;
}

namespace {

// Room for any text FloatToStr writes ("-1.23456789012345E-308" is the
// longest).
constexpr std::size_t kFloatTextRoom = 32;

// The shortest digits that read back as a number, and its decimal exponent.
struct TShortestDigits {
    bool Negative = false;
    char Digits[24];
    std::size_t Count = 0;
    int Exponent = 0;
};

// The shortest digits of x when there are at most fifteen of them: x then
// lies closer to them than half a step of the fifteenth digit, so rounding
// x to fifteen digits (printf's "%.15g") gives the same digits. False for
// a number that needs more and for one that is not normal (zero, a
// subnormal, with fewer bits, or a value that is not finite).
bool FindFifteenDigits(double x, TShortestDigits& out) {
    if (std::fpclassify(x) != FP_NORMAL) return false;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    if (e == std::string_view::npos) return false;
    out.Negative = text[0] == '-';
    out.Count = 0;
    for (std::size_t i = out.Negative ? 1 : 0; i < e; ++i) {
        if (text[i] == '.') continue;
        if (out.Count == 15) return false;
        out.Digits[out.Count++] = text[i];
    }
    const char* first = text.data() + e + 1;
    if (*first == '+') ++first;
    return std::from_chars(first, text.data() + text.size(), out.Exponent).ec == std::errc();
}

// |x| as m / 10^k with m < 10^15 and 0 <= k <= 15 (m without trailing
// zeros when k > 0), found when x is the double nearest to that decimal:
// then x's shortest digits are at most fifteen. The candidate m is
// |x| * 10^k rounded to a whole number, halves to the even one, as
// nearbyint does in the default rounding mode (below 2^52 the sum with 2^52
// has a step of one, so adding rounds and subtracting is exact), and is
// proven by the division, which rounds exactly (both are exact doubles); a
// number this misses takes the long way. False for a number that is not
// normal.
bool FindDecimal(double x, std::uint64_t& m, int& k) {
    const double magnitude = std::fabs(x);
    if (!(magnitude >= std::numeric_limits<double>::min() && magnitude < 1e15)) return false;
    // A whole number is its own decimal (its conversion is exact below
    // 10^15); any other number needs one decimal at least.
    const auto whole = static_cast<std::int64_t>(magnitude);
    if (static_cast<double>(whole) == magnitude) {
        m = static_cast<std::uint64_t>(whole);
        k = 0;
        return true;
    }
    constexpr double kUnitStep = 0x1p52;
    for (k = 1; k <= 15; ++k) {
        // A product from 2^52 on (and infinity) stays at least as far
        // from zero when rounded this way, beyond 10^15.
        const double scaled = (magnitude * kPowersOfTen[k] + kUnitStep) - kUnitStep;
        if (scaled >= 1e15) return false;
        if (scaled / kPowersOfTen[k] == magnitude) {
            m = static_cast<std::uint64_t>(scaled);
            return true;
        }
    }
    return false;
}

char* WriteText(char* out, std::string_view text) {
    for (const char c : text) *out++ = c;
    return out;
}

char* WriteZeros(char* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) *out++ = '0';
    return out;
}

// "%.15g" of m / 10^k (with the sign when `negative`) in FloatToStr's
// form when it is the fixed form, its decimal exponent -4 or more (m of at
// least k - 3 digits), written backwards to end at `end`; gives where it
// starts, nullptr for the exponent form.
char* WriteFixedFormBefore(bool negative, std::uint64_t m, int k, char* end) {
    static constexpr std::uint64_t kLeastForExponent[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                                          100000000, 1000000000, 10000000000, 100000000000};
    if (k > 4 && m < kLeastForExponent[k - 4]) return nullptr;
    char* first = end;
    if (k > 0) {
        // The decimals, with the zeros between the point and the digits.
        for (int i = 0; i < k; ++i, m /= 10) *--first = static_cast<char>('0' + m % 10);
        *--first = '.';
    }
    do {
        *--first = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    if (negative) *--first = '-';
    return first;
}

// "%.15g" of those digits in FloatToStr's form, written at `out`: fixed
// from 1E-5 up to below 1E15, else the exponent form with "E" and no
// leading zeros.
char* WriteGeneralForm(const TShortestDigits& n, char* out) {
    if (n.Negative) *out++ = '-';
    const std::string_view digits(n.Digits, n.Count);
    if (n.Exponent >= -4 && n.Exponent < 15) {
        if (n.Exponent < 0) {
            out = WriteText(out, "0.");
            out = WriteZeros(out, static_cast<std::size_t>(-n.Exponent - 1));
            return WriteText(out, digits);
        }
        const std::size_t whole = static_cast<std::size_t>(n.Exponent) + 1;
        if (n.Count <= whole) return WriteZeros(WriteText(out, digits), whole - n.Count);
        out = WriteText(out, digits.substr(0, whole));
        *out++ = '.';
        return WriteText(out, digits.substr(whole));
    }
    out = WriteText(out, digits.substr(0, 1));
    if (n.Count > 1) {
        *out++ = '.';
        out = WriteText(out, digits.substr(1));
    }
    *out++ = 'E';
    if (n.Exponent < 0) *out++ = '-';
    return std::to_chars(out, out + 8, n.Exponent < 0 ? -n.Exponent : n.Exponent).ptr;
}

// "%.15g" of x with FloatToStr's exponent form ("E", its sign only when
// negative, no leading zeros), written at `out`: for the numbers whose
// shortest digits are more than fifteen, the subnormal ones and those that
// are not finite.
char* WriteRoundedForm(double x, char* out) {
    char buffer[64];
    const char* const end = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 15).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    if (e == std::string_view::npos) return WriteText(out, text);
    out = WriteText(out, text.substr(0, e));
    *out++ = 'E';
    std::string_view exponent = text.substr(e + 1);
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        if (exponent[0] == '-') *out++ = '-';
        exponent.remove_prefix(1);
    }
    const std::size_t firstDigit = exponent.find_first_not_of('0');
    return WriteText(out, firstDigit == std::string_view::npos ? std::string_view("0") : exponent.substr(firstDigit));
}

}  // namespace

std::string FloatToStr(double x) {
    char text[kFloatTextRoom];
    char* const end = text + sizeof text;
    std::uint64_t m = 0;
    int k = 0;
    if (FindDecimal(x, m, k)) {
        while (k > 0 && m % 10 == 0) {
            m /= 10;
            --k;
        }
        if (const char* first = WriteFixedFormBefore(std::signbit(x), m, k, end))
            return std::string(first, static_cast<std::size_t>(end - first));
    }
    TShortestDigits digits;
    return std::string(text, FindFifteenDigits(x, digits) ? WriteGeneralForm(digits, text) : WriteRoundedForm(x, text));
}

bool HoldsInFifteenDigits(double x) {
    std::uint64_t m = 0;
    int k = 0;
    TShortestDigits digits;
    return x == 0 || FindDecimal(x, m, k) || FindFifteenDigits(x, digits);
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

enum class TNumberTextKind { Plain, NeedsCleaning, NoNumber };

// What cleaning can make of a text before any of it is removed: the bytes
// of a number's form alone (nothing to remove), also blanks, separators or
// currency signs (bytes 0x80 and up may belong to them), or a byte that no
// cleaning removes and no number holds (a letter other than "e", "%").
TNumberTextKind NumberTextKind(std::string_view text) {
    TNumberTextKind kind = TNumberTextKind::Plain;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsDigit(ch) || ch == '.' || ch == '+' || ch == '-' || ch == 'e' || ch == 'E') continue;
        if (ch == ',' || ch == '$' || c <= ' ' || c >= 0x7F) kind = TNumberTextKind::NeedsCleaning;
        else return TNumberTextKind::NoNumber;
    }
    return kind;
}

// Whether every byte from 0x80 on belongs to a sequence of a lead byte and
// as many continuation bytes as it announces.
bool IsWellFormedUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c >= 0xC0 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3
                                              : c >= 0xF0 && c < 0xF8 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t j = 1; j < length; ++j)
            if ((static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// The text without its separators and currency signs (kNumberNoise), in
// one pass, written at `out` (room for the text's size); gives its length.
std::size_t CopyWithoutNoise(std::string_view text, char* out) {
    const auto at = [&](std::size_t i, std::string_view bytes) { return text.substr(i, bytes.size()) == bytes; };
    char* const first = out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == ',' || c == '$') {
            ++i;
        } else if (c == '\xC2' && at(i, "\xC2\xA5")) {
            i += 2;
        } else if (c == '\xEF' && (at(i, "\xEF\xBC\x8C") || at(i, "\xEF\xBF\xA5"))) {
            i += 3;
        } else {
            *out++ = c;
            ++i;
        }
    }
    return static_cast<std::size_t>(out - first);
}

bool HoldsAnyLiteral(std::string_view text, const std::vector<std::string>& literals) {
    for (const std::string& literal : literals)
        if (!literal.empty() && text.find(literal) != std::string_view::npos) return true;
    return false;
}

// The number of a text its signs and literals are gone from: without the
// blanks around it, it goes to `text` when it is a number or empty; false
// and `text` unchanged otherwise. `clean` is not part of `text`.
bool TakeCleanNumber(std::string& text, std::string_view clean) {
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
    const std::string_view number = clean.substr(begin, end - begin);
    if (!number.empty() && !IsNumeric(number)) return false;
    text.assign(number);
    return true;
}

}  // namespace

bool CleanNumberText(std::string& text, const std::vector<std::string>& literals) {
    // Most texts are a plain number or no number at all: they are told
    // without a copy (a literal text found in them takes the long way).
    if (!HoldsAnyLiteral(text, literals)) {
        // The most common, a short plain decimal, in one pass.
        double value = 0;
        if (ReadShortDecimal(text, value)) return true;
        switch (NumberTextKind(text)) {
            case TNumberTextKind::Plain: return text.empty() || IsNumeric(text);
            case TNumberTextKind::NoNumber: return false;
            case TNumberTextKind::NeedsCleaning: break;
        }
        // In well-formed UTF-8 no removed sign joins the bytes around it
        // into another one: every sign goes in one pass, into a buffer on
        // the stack unless the text is long (cleaning only removes bytes).
        if (IsWellFormedUtf8(text)) {
            char local[64];
            std::string heap;
            char* clean = local;
            if (text.size() > sizeof local) {
                heap.resize(text.size());
                clean = heap.data();
            }
            return TakeCleanNumber(text, std::string_view(clean, CopyWithoutNoise(text, clean)));
        }
    }
    std::string clean = text;
    for (const std::string& literal : literals)
        if (!literal.empty()) RemoveEvery(clean, literal);
    for (std::string_view noise : kNumberNoise) RemoveEvery(clean, noise);
    return TakeCleanNumber(text, clean);
}
