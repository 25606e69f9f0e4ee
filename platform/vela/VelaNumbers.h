#pragma once
// Numbers as texts: the base library's test for a number text, and the
// conversions between numbers and texts that go with it.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A text that is not a number where one is needed.
class EConvertError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A number in plain or exponent form whose value a double holds: an
// optional sign, digits with at most one decimal point, then optionally "e"
// or "E", a sign and digits. No blanks, no thousands separators; a value
// out of range (1E400, 1E-400) is not a number.
bool IsNumeric(std::string_view text);

// A whole number a 32-bit signed integer holds: an optional sign and
// decimal digits, nothing else ("3", "-1", "+7"; not "3.0", " 3" or "1e2").
// `value` receives it when given.
bool IsInteger(std::string_view text, std::int32_t* value = nullptr);

// The value of a text IsNumeric accepts; any other text is an
// EConvertError naming it.
double StrToFloat(std::string_view text);

// The general form with 15 significant digits and a decimal point:
// exponent form below 1E-5 and from 1E15 on, with the exponent's sign only
// when negative and without leading zeros ("1.5E-7", "1E20", "250").
std::string FloatToStr(double value);

// Whether FloatToStr's text of a value reads back as the value itself:
// true for zero and for a normal number whose shortest digits are at most
// fifteen (0.25, 1234.56), false for 0.1 + 0.2, for subnormal numbers and
// for values that are not finite.
bool HoldsInFifteenDigits(double value);

// The number in a text as a spreadsheet shows it: without the blanks
// around it (ASCII blanks and control characters, the no-break space and
// the ideographic space), its thousands separators ("," and the full-width
// "，"), the currency signs a currency format puts before or after it
// ("$", "¥" U+00A5 and the full-width "￥" U+FFE5) and the literal texts
// of the cell's number format (`literals`, such as "元" of
// `#,##0.00"元"`). Gives true and the number text in `text` when what is
// left is a number or empty (then the text is empty); false and `text`
// unchanged otherwise.
bool CleanNumberText(std::string& text, const std::vector<std::string>& literals = {});
