#include "VelaNumbers.h"

#include <gtest/gtest.h>

#include <cmath>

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
        {"1 000", false, "1 000"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(CleanNumberText(text), c.ok);
        EXPECT_EQ(text, c.result);
    }    // The literal texts of the cell's number format go as well.
    std::string yuan = "3,000.00元";
    EXPECT_TRUE(CleanNumberText(yuan, {"元"}));
    EXPECT_EQ(yuan, "3000.00");
}
