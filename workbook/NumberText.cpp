#include "NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// Adds one unit at the last digit; gives true when the carry ran out of the
// front ("999" -> "000", caller prepends "1").
bool IncrementDigits(std::string& digits) {
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    return true;
}

void TrimTrailingZeros(std::string& digits) {
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

std::string NonFiniteText(double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr double kFifteenDigits = 1e15;

// "00" to "99": the digits of a short decimal are written two at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

// Looks for scaled / 10^decimals with scaled below 10^15 of which the
// magnitude is the nearest double. Such a decimal has at
// most 15 significant digits, and a double is closer to it than half a unit
// of its 15th digit, so it is exactly the value's 15-digit rounding: no
// general conversion is needed for whole numbers and short decimals.
// Every step is exact (integers below 2^53, powers of ten up to 10^22) but
// the final division, which rounds correctly.
namespace {

// ShortDecimal looking from `firstDecimals` decimals on.
bool ShortDecimalFrom(double magnitude, int firstDecimals, uint64_t& scaled, int& decimals) {
    if (!(magnitude >= 0 && magnitude < kFifteenDigits)) return false;  // NaN too
    for (int k = firstDecimals; k < static_cast<int>(std::size(kPowersOfTen)); ++k) {
        const double shifted = magnitude * kPowersOfTen[k];
        if (shifted >= kFifteenDigits) return false;
        // The nearest whole number (a candidate; the test below decides).
        // (Below 10^15 the signed conversion is exact and the cheaper one.)
        const double whole = static_cast<double>(static_cast<int64_t>(shifted + 0.5));
        if (whole >= 1 && whole / kPowersOfTen[k] == magnitude) {
            scaled = static_cast<uint64_t>(whole);
            decimals = k;
            return true;
        }
    }
    return false;
}

}  // namespace

bool ShortDecimal(double magnitude, uint64_t& scaled, int& decimals) {
    return ShortDecimalFrom(magnitude, 0, scaled, decimals);
}

namespace {

// ShortDecimalFrom(magnitude, 1, ...) for a magnitude that is no whole
// number, trying two decimals first (the quantities, prices and amounts of
// most sheets have them). Below 10^13 the steps agree: a value of one
// decimal t / 10 has two as 10t / 100 (its magnitude times 100 is within
// 0.02 of 10t), so two found with a last digit 0 are one, and two not found
// are not one either.
bool ShortNonWholeDecimal(double magnitude, uint64_t& scaled, int& decimals) {
    if (magnitude < 1e13) {
        const double whole = static_cast<double>(static_cast<int64_t>(magnitude * 100 + 0.5));
        if (whole >= 1 && whole / 100 == magnitude) {
            const auto hundredths = static_cast<uint64_t>(whole);
            scaled = hundredths % 10 == 0 ? hundredths / 10 : hundredths;
            decimals = hundredths % 10 == 0 ? 1 : 2;
            return true;
        }
        return ShortDecimalFrom(magnitude, 3, scaled, decimals);
    }
    return ShortDecimalFrom(magnitude, 1, scaled, decimals);
}

}  // namespace

TDecimalDigits DecimalDigits(double value) {
    TDecimalDigits out;
    double magnitude = std::fabs(value);
    if (magnitude == 0 || !std::isfinite(magnitude)) {
        out.digits = "0";
        out.pointPos = 1;
        return out;
    }
    uint64_t scaled = 0;
    int decimals = 0;
    if (ShortDecimal(magnitude, scaled, decimals)) {
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, scaled);
        size_t length = static_cast<size_t>(result.ptr - buffer);
        out.pointPos = static_cast<int>(length) - decimals;
        while (length > 1 && buffer[length - 1] == '0') --length;
        out.digits.assign(buffer, length);
        return out;
    }
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                std::chars_format::scientific, 14);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    size_t e = text.find('e');
    out.digits.reserve(15);
    for (size_t i = 0; i < e; ++i)
        if (text[i] != '.') out.digits += text[i];
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
    out.pointPos = exponent + 1;
    TrimTrailingZeros(out.digits);
    return out;
}

void RoundFixed(TDecimalDigits number, int decimals, std::string& intDigits,
                std::string& fracDigits) {
    if (decimals < 0) decimals = 0;
    std::string& digits = number.digits;
    long long keep = static_cast<long long>(number.pointPos) + decimals;
    if (digits == "0") {
        keep = static_cast<long long>(digits.size());
    } else if (keep < 0) {
        digits = "0";
        number.pointPos = 1;
    } else if (keep < static_cast<long long>(digits.size())) {
        bool roundUp = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        if (roundUp) {
            if (IncrementDigits(digits)) {
                digits.insert(digits.begin(), '1');
                ++number.pointPos;
            }
        }
        if (digits.empty()) {
            digits = "0";
            number.pointPos = 1;
        }
    }
    intDigits.clear();
    fracDigits.clear();
    if (number.pointPos <= 0) {
        intDigits = "0";
        fracDigits.assign(static_cast<size_t>(std::min<long long>(-number.pointPos, decimals)), '0');
        fracDigits.append(digits);
    } else {
        size_t whole = static_cast<size_t>(number.pointPos);
        if (digits.size() >= whole) {
            intDigits = digits.substr(0, whole);
            fracDigits = digits.substr(whole);
        } else {
            intDigits = digits;
            intDigits.append(whole - digits.size(), '0');
        }
        size_t first = intDigits.find_first_not_of('0');
        intDigits = first == std::string::npos ? "0" : intDigits.substr(first);
    }
    fracDigits.resize(static_cast<size_t>(decimals), '0');
}

void NearestFraction(double value, long long maxDenominator, long long& numerator,
                     long long& denominator) {
    constexpr double kTolerance = 0.00001;
    long long loN = 0, loD = 1, hiN = 1, hiD = 1;
    while (loD + hiD <= maxDenominator) {
        const long long d = loD + hiD, g = loN + hiN;
        const double h = value * static_cast<double>(d) - static_cast<double>(g);
        if (h > static_cast<double>(d) * kTolerance) {
            loN = g;
            loD = d;
        } else if (h < -(static_cast<double>(d) * kTolerance)) {
            hiN = g;
            hiD = d;
        } else {
            numerator = g;
            denominator = d;
            return;
        }
    }
    // The nearer of the two bounds: their distances from the value, not
    // those distances times their denominators (which would favour the
    // smaller denominator: 0.3 would become 1/3 rather than 2/7).
    const double loError = std::fabs(value - static_cast<double>(loN) / static_cast<double>(loD));
    const double hiError = std::fabs(value - static_cast<double>(hiN) / static_cast<double>(hiD));
    if (loError >= hiError) {
        numerator = hiN;
        denominator = hiD;
    } else {
        numerator = loN;
        denominator = loD;
    }
}

std::string GroupThousands(std::string_view digits, std::string_view separator) {
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 * separator.size());
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.append(separator);
        out += digits[i];
    }
    return out;
}

std::string FixedText(double value, int decimals, bool thousands, const TFormatSettings& settings) {
    if (!std::isfinite(value)) return NonFiniteText(value);
    std::string intDigits, fracDigits;
    RoundFixed(DecimalDigits(value), decimals, intDigits, fracDigits);
    std::string out;
    bool isZero = intDigits == "0" && fracDigits.find_first_not_of('0') == std::string::npos;
    if (value < 0 && !isZero) out = "-";
    out += thousands ? GroupThousands(intDigits, settings.thousandSeparator) : intDigits;
    if (!fracDigits.empty()) {
        out += settings.decimalSeparator;
        out += fracDigits;
    }
    return out;
}

namespace {

// The general text of a value that has no short decimal form, or whose
// decimal separator is long: through its 15-digit decimal digits.
std::string DigitsGeneralText(double value, const TFormatSettings& settings) {
    const double magnitude = std::fabs(value);
    TDecimalDigits number = DecimalDigits(value);
    std::string out = value < 0 ? "-" : "";
    if (number.pointPos <= 15 && magnitude >= 0.00001) {
        if (number.pointPos <= 0) {
            out += '0';
            out += settings.decimalSeparator;
            out.append(static_cast<size_t>(-number.pointPos), '0');
            out += number.digits;
        } else if (number.digits.size() <= static_cast<size_t>(number.pointPos)) {
            out += number.digits;
            out.append(static_cast<size_t>(number.pointPos) - number.digits.size(), '0');
        } else {
            out.append(number.digits, 0, static_cast<size_t>(number.pointPos));
            out += settings.decimalSeparator;
            out.append(number.digits, static_cast<size_t>(number.pointPos));
        }
        return out;
    }
    out += number.digits[0];
    if (number.digits.size() > 1) {
        out += settings.decimalSeparator;
        out.append(number.digits, 1);
    }
    int exponent = number.pointPos - 1;
    out += 'E';
    if (exponent < 0) out += '-';
    out += std::to_string(std::abs(exponent));
    return out;
}

}  // namespace

void AppendGeneralFloatText(double value, const TFormatSettings& settings, std::string& out) {
    if (!std::isfinite(value)) {
        out += NonFiniteText(value);
        return;
    }
    if (value == 0) {
        out += '0';
        return;
    }
    char text[48];
    const double magnitude = std::fabs(value);
    const bool belowFifteenDigits = magnitude < kFifteenDigits;
    // (Below 10^15 the whole part converts exactly: a whole number is its own.)
    const int64_t whole = belowFifteenDigits ? static_cast<int64_t>(value) : 0;
    if (belowFifteenDigits && static_cast<double>(whole) == value) {
        // Whole numbers of at most 15 digits show all their digits.
        out.append(text, std::to_chars(text, text + sizeof text, whole).ptr);
        return;
    }
    uint64_t scaled = 0;
    int decimals = 0;
    const std::string& point = settings.decimalSeparator;
    // No whole number: no short decimal without decimals.
    if (!(magnitude >= 0.00001 && point.size() <= 8 && ShortNonWholeDecimal(magnitude, scaled, decimals))) {
        out += DigitsGeneralText(value, settings);
        return;
    }
    // A short decimal of a value that is no whole number: `decimals` is at
    // least 1 and the last digit of `scaled` is no zero (with one decimal
    // fewer the same value would have been found). Written from the right
    // into one buffer: the decimals (with the zeros after the point), the
    // point, then the whole part ("0" when there is none).
    char* const end = text + sizeof text;
    char* at = end;
    uint64_t rest = scaled;
    int left = decimals;
    for (; left >= 2; left -= 2) {
        at -= 2;
        std::memcpy(at, kDigitPairs + 2 * (rest % 100), 2);
        rest /= 100;
    }
    if (left == 1) {
        *--at = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    if (point.size() == 1) {
        *--at = point[0];
    } else {
        at -= point.size();
        for (std::size_t i = 0; i < point.size(); ++i) at[i] = point[i];
    }
    while (rest >= 100) {
        at -= 2;
        std::memcpy(at, kDigitPairs + 2 * (rest % 100), 2);
        rest /= 100;
    }
    if (rest >= 10) {
        at -= 2;
        std::memcpy(at, kDigitPairs + 2 * rest, 2);
    } else {
        *--at = static_cast<char>('0' + rest);
    }
    if (value < 0) *--at = '-';
    out.append(at, static_cast<std::size_t>(end - at));
}

std::string GeneralFloatText(double value, const TFormatSettings& settings) {
    std::string out;
    AppendGeneralFloatText(value, settings, out);
    return out;
}
