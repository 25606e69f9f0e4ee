#pragma once
// Decimal texts of doubles as the workbook shows numbers: every value is
// first taken to 15 significant digits, then rounded in decimal (halves
// away from zero), so 1.005 with two decimals is 1.01 as on the sheet.
// All texts are built in strings sized by the value; no printf format is
// ever assembled.

#include "FormatSettings.h"

#include <cstdint>
#include <string>
#include <string_view>

// The decimal digits of |value| to 15 significant digits: value =
// 0.digits x 10^pointPos. digits has no trailing zeros and is "0" for 0.
struct TDecimalDigits {
    std::string digits;
    int pointPos = 1;  // digits before the decimal point (may be <= 0 or > size)
};

TDecimalDigits DecimalDigits(double value);

// The short form of a magnitude below 10^15: magnitude = scaled / 10^decimals
// exactly at 15 significant digits (scaled below 10^15, decimals at most
// 22). False when the value has no such form (it needs the general
// conversion of DecimalDigits).
bool ShortDecimal(double magnitude, uint64_t& scaled, int& decimals);

// Rounds to `decimals` places; intDigits is "0" when the whole part is 0,
// fracDigits has exactly `decimals` digits.
void RoundFixed(TDecimalDigits number, int decimals, std::string& intDigits,
                std::string& fracDigits);

// The fraction nearest to value (0 to 1) with a denominator of at most
// maxDenominator: mediants within 0.00001 of the value, else the closer
// bound (the one nearer the value; ties to the upper one).
void NearestFraction(double value, long long maxDenominator, long long& numerator,
                     long long& denominator);

// digits with `separator` between groups of three from the right.
std::string GroupThousands(std::string_view digits, std::string_view separator);

// Fixed text with `decimals` places ("-" for negative values).
std::string FixedText(double value, int decimals, bool thousands, const TFormatSettings& settings);

// The general text of a value: at most 15 significant digits, no trailing
// zeros; fixed for magnitudes from 0.00001 to below 1E15, else "1.5E20",
// "1E-7".
std::string GeneralFloatText(double value, const TFormatSettings& settings);
// The same text appended to `out`.
void AppendGeneralFloatText(double value, const TFormatSettings& settings, std::string& out);
