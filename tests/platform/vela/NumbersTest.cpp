#include "VelaNumbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

// Every text IsNumeric accepts converts, and to its value; the others raise.
TEST(IsNumeric, AcceptsPlainAndExponentNumbersWithAFiniteValueOnly) {
    const std::pair<const char*, double> numbers[] = {
        {"0", 0},      {"12", 12},     {"-1", -1},       {"+2.5", 2.5},   {"5.", 5},
        {".5", 0.5},   {"1e3", 1000},  {"1.5E-7", 1.5e-7}, {"-2e+2", -200}, {"1e308", 1e308},
        {"007", 7},
    };
    for (const auto& [text, value] : numbers) {
        EXPECT_TRUE(IsNumeric(text)) << text;
        EXPECT_DOUBLE_EQ(StrToFloat(text), value) << text;
    }
    for (const char* text : {"", "abc", "12a", "1,000", " 1", "1 ", "1.2.3", ".", "-", "e5", "1e", "1e+", "+-1",
                             "1e400", "-1e400", "1e-400", "inf", "nan", "0x10", "１２"}) {
        EXPECT_FALSE(IsNumeric(text)) << text;
        EXPECT_THROW(StrToFloat(text), EConvertError) << text;
    }
}

TEST(FloatToStr, WritesFifteenSignificantDigitsInTheGeneralForm) {
    const std::pair<double, const char*> cases[] = {
        {250, "250"},       {765.952, "765.952"}, {0.1 + 0.2, "0.3"}, {-3, "-3"},
        {1.5e-7, "1.5E-7"}, {1e20, "1E20"},       {0, "0"},           {1234567.125, "1234567.125"},
        // Where the fixed form ends, below and above, and what has no
        // short decimal.
        {0.0001, "0.0001"}, {0.000123, "0.000123"}, {1e-5, "1E-5"},  {-1.5e-5, "-1.5E-5"},
        {999999999999999, "999999999999999"},       {1e15, "1E15"},  {123456789012345.6, "123456789012346"},
        {-0.0, "-0"},       {0.5, "0.5"},           {-2.5, "-2.5"},  {100, "100"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(FloatToStr(value), text);
        EXPECT_DOUBLE_EQ(StrToFloat(FloatToStr(value)), std::stod(text));
    }
    // Rounded to fifteen digits these read back as no number, or another.
    EXPECT_EQ(FloatToStr(5e-324), "4.94065645841247E-324");
    EXPECT_EQ(FloatToStr(1.7976931348623157e308), "1.79769313486232E308");
    EXPECT_EQ(FloatToStr(INFINITY), "inf");
    EXPECT_EQ(FloatToStr(-INFINITY), "-inf");
}

// Decimal texts of up to seventeen digits read as the C library reads them,
// to the last bit.
TEST(StrToFloat, ReadsDecimalsAsTheCLibraryDoes) {
    std::mt19937_64 random(11);
    for (int i = 0; i < 20000; ++i) {
        std::string text = i % 3 ? "" : "-";
        const int digits = 1 + static_cast<int>(random() % 17);
        const int point = static_cast<int>(random() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        SCOPED_TRACE(text);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(StrToFloat(text)),
                  std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)));
    }
    EXPECT_TRUE(std::signbit(StrToFloat("-0")));
    EXPECT_TRUE(std::signbit(StrToFloat("-0.000")));
    // Fifteen digits and more, leading zeros counted; a point at either end.
    for (const char* text : {"123456789012345", "1234567890123456", "9007199254740993", "0.000000000000001",
                             "00000000000000000001", "99999999999999.95", "+.5", "5.", "-.000123", "+0"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(StrToFloat(text)),
                  std::bit_cast<std::uint64_t>(std::strtod(text, nullptr)));
    }
}

namespace {

// The number texts as their definition has them, without any shortcut:
// the form by a pattern, the value by the standard conversion, which must
// be finite and in range.
bool ReferenceNumber(const std::string& text, double& value) {
    static const std::regex form("[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?");
    if (!std::regex_match(text, form)) return false;
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last && std::isfinite(value);
}

// Cleaning as its definition has it: every literal text and then every
// separator and currency sign removed, one kind after the other, then the
// blanks around what is left.
bool ReferenceClean(std::string& text, const std::vector<std::string>& literals) {
    std::string clean = text;
    const auto removeEvery = [&clean](const std::string& what) {
        if (what.empty()) return;
        for (std::size_t at = 0; (at = clean.find(what, at)) != std::string::npos;) clean.erase(at, what.size());
    };
    for (const std::string& literal : literals) removeEvery(literal);
    for (const char* noise : {",", "\uff0c", "$", "\u00a5", "\uffe5"}) removeEvery(noise);
    const auto blankAtFront = [&clean]() -> std::size_t {
        if (clean.empty()) return 0;
        const unsigned char c = static_cast<unsigned char>(clean[0]);
        if (c <= ' ' || c == 0x7F) return 1;
        if (clean.starts_with("\u00a0")) return 2;
        return clean.starts_with("\u3000") ? 3 : 0;
    };
    const auto blankAtBack = [&clean]() -> std::size_t {
        if (clean.empty()) return 0;
        const unsigned char c = static_cast<unsigned char>(clean.back());
        if (c <= ' ' || c == 0x7F) return 1;
        if (clean.ends_with("\u00a0")) return 2;
        return clean.ends_with("\u3000") ? 3 : 0;
    };
    for (std::size_t n; (n = blankAtFront()) != 0;) clean.erase(0, n);
    for (std::size_t n; (n = blankAtBack()) != 0;) clean.erase(clean.size() - n);
    double value = 0;
    if (!clean.empty() && !ReferenceNumber(clean, value)) return false;
    text = clean;
    return true;
}

}  // namespace

// Texts drawn from the pieces that matter to a number (digits, points,
// signs, exponents, separators, currency signs, blanks, stray UTF-8 bytes,
// letters, literal texts) read and clean as their definitions have them.
TEST(NumberTexts, ReadAndCleanAsTheirDefinitionsHaveThem) {
    const char* const pieces[] = {"0", "1", "2", "5", "7", "9", "4", ".", "-", "+", "e", "E", ",", "$",
                                  "\u00a5", "\uffe5", "\uff0c", " ", "\t", "\u00a0", "\u3000", "\x7f",
                                  "\xef", "\xbc", "\x8c", "\xc2", "\xa0", "\xe3", "\x80", "a", "%", "\u5143", "kg"};
    const std::vector<std::string> literalSets[] = {{}, {"\u5143"}, {"kg"}, {"0"}, {"", "."}};
    std::mt19937_64 random(2026);
    for (int i = 0; i < 40000; ++i) {
        // Half of the texts from the pieces of a plain number only.
        const std::size_t alphabet = i % 2 ? std::size(pieces) : 10;
        std::string text;
        for (int n = static_cast<int>(random() % 14); n > 0; --n) text += pieces[random() % alphabet];
        SCOPED_TRACE(text);
        double expected = 0;
        const bool number = ReferenceNumber(text, expected);
        EXPECT_EQ(IsNumeric(text), number);
        if (number) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(StrToFloat(text)), std::bit_cast<std::uint64_t>(expected));
        } else {
            EXPECT_THROW(StrToFloat(text), EConvertError);
        }
        const std::vector<std::string>& literals = literalSets[i % 7 == 0 ? random() % std::size(literalSets) : 0];
        std::string cleaned = text;
        std::string reference = text;
        EXPECT_EQ(CleanNumberText(cleaned, literals), ReferenceClean(reference, literals));
        EXPECT_EQ(cleaned, reference);
    }
}

// The reference is printf's "%.15g" with FloatToStr's exponent form, for
// numbers of few and of many digits over the whole range of magnitudes.
TEST(FloatToStr, AgreesWithFifteenDigitRoundingAcrossTheRange) {
    const auto reference = [](double x) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15g", x);
        std::string text = buffer;
        const std::size_t e = text.find('e');
        if (e == std::string::npos) return text;
        const bool negative = text[e + 1] == '-';
        const std::string digits = std::to_string(std::stoi(text.substr(e + 2)));
        return text.substr(0, e) + "E" + (negative ? "-" : "") + digits;
    };
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> exponent(-330, 310);
    std::uniform_int_distribution<int> nearExponent(-20, 16);  // quantities and prices
    std::uniform_int_distribution<int> digits(1, 17);
    std::vector<double> values = {1e15, 999999999999999, 1e-5, 0.0001, 123456789012345.6, 5e-324, 1.7976931348623157e308,
                                  -0.5, 100, 1e14, 0.1 + 0.7, 2.675};
    for (int i = 0; i < 20000; ++i) {
        const int n = digits(random);
        const std::uint64_t mantissa = random() % static_cast<std::uint64_t>(std::pow(10.0, n));
        const int power = i % 4 ? nearExponent(random) : exponent(random);
        const std::string text = std::to_string(mantissa) + "e" + std::to_string(power);
        const double x = std::strtod(text.c_str(), nullptr);
        values.push_back(i % 2 ? x : -x);
        const std::uint64_t bits = (random() & ~(0x7FFull << 52)) | ((random() % 0x7FF) << 52);
        values.push_back(std::bit_cast<double>(bits));
    }
    for (const double x : values) {
        if (!std::isfinite(x)) continue;
        SCOPED_TRACE(reference(x));
        EXPECT_EQ(FloatToStr(x), reference(x));
        const double readBack = std::strtod(reference(x).c_str(), nullptr);
        if (std::isfinite(readBack) && IsNumeric(reference(x))) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(StrToFloat(reference(x))), std::bit_cast<std::uint64_t>(readBack));
        }
        if (std::fpclassify(x) != FP_SUBNORMAL)
            EXPECT_EQ(HoldsInFifteenDigits(x), std::bit_cast<std::uint64_t>(readBack) == std::bit_cast<std::uint64_t>(x));
        else
            EXPECT_FALSE(HoldsInFifteenDigits(x));
    }
    EXPECT_FALSE(HoldsInFifteenDigits(INFINITY));
    EXPECT_TRUE(HoldsInFifteenDigits(-0.0));
}

// Whole numbers of 32 bits only: no blanks, decimals, exponents or overflow.
TEST(IsInteger, AcceptsSignedDecimalDigitsThatFitThirtyTwoBits) {
    const std::pair<const char*, std::int32_t> integers[] = {
        {"3", 3}, {"-1", -1}, {"+7", 7}, {"007", 7}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}};
    for (const auto& [text, value] : integers) {
        std::int32_t got = 0;
        EXPECT_TRUE(IsInteger(text, &got)) << text;
        EXPECT_EQ(got, value) << text;
    }
    for (const char* text : {"", "-", "+", "3.0", " 3", "3 ", "1e2", "2147483648", "-2147483649", "99999999999999999999",
                             "材", "0x1"})
        EXPECT_FALSE(IsInteger(text)) << text;
}

// The one cleaner of number texts that the data adapter and the import
// strategies share: the separators and currency signs a currency format
// shows around the digits go, and the format's literal texts when given;
// anything else leaves the text as it was.
TEST(CleanNumberText, StripsSeparatorsCurrencySignsAndLiteralsAndRefusesTheRest) {
    struct TCase {
        const char* text;
        bool ok;
        const char* result;
    };
    const TCase cases[] = {
        {"1,234.50", true, "1234.50"},   {"1，234.5", true, "1234.5"},   {"\u00a5145,000.00", true, "145000.00"},
        {"\uffe599", true, "99"},         {"$5", true, "5"},             {"-\u00a51,200.00", true, "-1200.00"},
        {"\u00a5-1,200.00", true, "-1200.00"}, {"  -1,000 ", true, "-1000"}, {"\u3000\u00a0 8\u3000", true, "8"},
        {" \t", true, ""},              {"", true, ""},                {"1.5e3", true, "1.5e3"},
        {"abc", false, "abc"},           {"1.2.3", false, "1.2.3"},     {"12元", false, "12元"},
        {"1e999", false, "1e999"},       {",", true, ""},               {"\u00a5", true, ""},
        {"1 000", false, "1 000"},       {"12%", false, "12%"},         {"e", false, "e"},
        {"+.5", true, "+.5"},            {"\xEF\xBC,\x8C" "5", true, "5"},  // a separator inside a broken sign
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(CleanNumberText(text), c.ok);
        EXPECT_EQ(text, c.result);
    }
    // The literal texts of the cell's number format go as well.
    std::string yuan = "3,000.00元";
    EXPECT_TRUE(CleanNumberText(yuan, {"元"}));
    EXPECT_EQ(yuan, "3000.00");
    std::string kilograms = "12kg";
    EXPECT_TRUE(CleanNumberText(kilograms, {"kg"}));
    EXPECT_EQ(kilograms, "12");
}
