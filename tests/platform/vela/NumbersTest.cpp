#include "VelaNumbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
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
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(FloatToStr(value), text);
        EXPECT_DOUBLE_EQ(StrToFloat(FloatToStr(value)), std::stod(text));
    }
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
