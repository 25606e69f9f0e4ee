// Masks, built-in formats and cell values rendered under fixed settings.

#include "Cell.h"
#include "CellFormats.h"
#include "CellText.h"
#include "ExcelMask.h"
#include "NumberText.h"
#include "SST2.h"
#include "TestSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double k5March2006 = 38781;  // days since 1899-12-30
constexpr double kHour = 1.0 / 24;
constexpr double kSecond = 1.0 / 86400;

struct TMaskCase {
    const char* mask;
    double value;
    const char* expected;
};

class MaskRendering : public ::testing::Test {
protected:
    TFormatSettings settings = TestSettings();
    TExcelMask mask{settings};

    std::string Render(const std::string& format, double value, bool date1904 = false) {
        mask.SetMask(format);
        return mask.FormatNumber(value, date1904);
    }
};

TEST_F(MaskRendering, RendersNumbersDatesAndTimesAsTheSheetShowsThem) {
    const TMaskCase cases[] = {
        // Numbers.
        {"0.00", 3.14159, "3.14"},
        {"0.00", -1.5, "-1.50"},
        {"0.00", 1.005, "1.01"},  // decimal rounding of the 15-digit value
        {"#,##0", 1000000, "1,000,000"},
        {"#,##0.00", 1234.5, "1,234.50"},
        {"#,##0.00", -0.5, "-0.50"},
        {"0,000", 5, "0,005"},
        {"000", -5, "-005"},  // the sign goes in front, it fills no placeholder
        {"\"$\"#,##0", -1234, "-$1,234"},
        {"0;(0)", -5, "(5)"},
        {"0;-0;\"zero\"", 0, "zero"},
        {"0.00;-0.00;0.00", 0, "0.00"},
        {"0%", 0.25, "25%"},
        {"0.00%", 0.1234, "12.34%"},
        {"0,", 1234567, "1,235"},
        {"0.0#", 1.5, "1.5"},
        {"0.0#", 1.256, "1.26"},
        {"#.##", 0.5, ".5"},
        {"0.0?", 1.5, "1.5 "},
        {"0 \"m2\"", 12, "12 m2"},
        {"[Red]0.00", 2, "2.00"},
        {"[$\xC2\xA5-804]#,##0.00", 1234.5, "\xC2\xA5" "1,234.50"},
        {"\\A0", 7, "A7"},
        {"@", 1.5, "1.5"},
        {"", 0.1, "0.1"},
        // "General" in a section: the general text through the section's sign rule.
        {"[BLUE]GENERAL", -1234.5678, "-1234.5678"},
        {"General;[Red]-General", -1.5, "-1.5"},
        {"General;[Red]\\(General\\)", -1.5, "(1.5)"},
        {"General\\ ", 12.3, "12.3 "},
        {"\"Qty \"General", 4, "Qty 4"},
        {"0 General", 5, "5 General"},  // beside placeholders the word is literal
        // Conditions: the first two sections in order, the next one otherwise.
        {"[>=100000]0.000\\ \\<;[Red]0.000\\ \\>", 12345.6789, "12345.679 >"},
        {"[>=100000]0.000\\ \\<;[Red]0.000\\ \\>", 123456.7, "123456.700 <"},
        {"[>=100000]0.000\\ \\<;[Red]0.000\\ \\>", -5, "-5.000 >"},
        {"[<=9999999]###\\-####;\\(###\\)\\ ###\\-####", 8675309, "867-5309"},
        {"[<=9999999]###\\-####;\\(###\\)\\ ###\\-####", 2813308004, "(281) 330-8004"},
        {"[Red][<=-25]General;[Blue][>=25]General;[Green]General", -30, "-30"},
        {"[Red][<=-25]General;[Blue][>=25]General;[Green]General", 26, "26"},
        {"[Red][<=-25]General;[Blue][>=25]General;[Green]General", -1, "-1"},
        {"[Red][<=-25]General;[Blue][>=25]General;[Green]General", 0, "0"},
        {"[<0]\"neg \"0;[=0]\"zero\";\"pos \"0", -5, "neg 5"},  // the negative section shows no sign
        {"[<0]\"neg \"0;[=0]\"zero\";\"pos \"0", 0, "zero"},
        {"[<0]\"neg \"0;[=0]\"zero\";\"pos \"0", 5, "pos 5"},
        {"[=50]\"fifty\";0.0", 50, "fifty"},
        {"[=50]\"fifty\";0.0", 7, "7.0"},
        {"[<>0]0.0;\"none\"", 0, "none"},
        {"[>=0]0;\\(0\\)", -5, "(5)"},
        {"[Blue][>25]General", 5, "5"},  // no section fits: the general text
        {"[>100]0;[<-100]0", 5.5, "5.5"},
        // Escapes and quotes, in cutting and in compiling.
        {"0\\;0", 12, "1;2"},
        {R"(\"0\";\(0\))", 4, "\"4\""},
        {R"(\"0\";\(0\))", -4, "(4)"},
        {"0\\/0", 12, "1/2"},  // an escaped "/" is no fraction bar
        {"dd\\/mm", k5March2006, "05/03"},  // nor a date separator
        // Exponents.
        {"0.00E+00", 12345, "1.23E+04"},
        {"0.00E+00", 0.000123, "1.23E-04"},
        {"0.00E+00", 9.999, "1.00E+01"},
        {"0.0E-0", 12345, "1.2E4"},
        {"##0.0E+0", 12345, "12.3E+3"},
        {"0;0.00E+00", -12345, "1.23E+04"},
        // Fractions.
        {"# ?\?/?\?", 12.3, "12  3/10"},
        // The nearest fraction with that many digits: 2/7 is nearer 0.3
        // than 1/3, 31/68 nearer 0.456 than 26/57.
        {"# ?/?", 12.3, "12 2/7"},
        {"# ?\?/?\?", -123.456, "-123 31/68"},
        {"# ??\?/??\?", 1, "1        "},
        {"# ?/2", 12.3, "12 1/2"},
        {"# ?/10", -1.2, "-1 2/10"},
        {"# ?/100", 1.25, "1 25/100"},
        {"?/?", 2.5, "5/2"},
        // A numerator past the range of a 64-bit integer.
        {"?/?", 1.5e20, "150000000000000000000/1"},
        {"0 ?/8 \\k\\g", 0.25, "0 2/8 kg"},
        // Byte sizes.
        {"##,_b_y_t_e_s", 0, "0 bytes"},
        {"##,_b_y_t_e_s", 512, "512 bytes"},
        {"##,_b_y_t_e_s", 2048, "2.00 kb"},
        {"##,_b_y_t_e_s", 3 * 1048576.0, "3.00 Mb"},
        // Dates; "/" becomes the date separator, other characters stay.
        {"dd/mm/yyyy", k5March2006, "05-03-2006"},
        {"yyyy-mm-dd hh:mm:ss", k5March2006 + 0.75, "2006-03-05 18:00:00"},
        {"d-mmm-yy", k5March2006, "5-Mar-06"},
        {"dddd, mmmm d", k5March2006, "Sunday, March 5"},
        {"ddd mmmmm", k5March2006, "Sun M"},
        {"YYYY/M/D", k5March2006, "2006-3-5"},  // upper-case codes are date codes too
        // The 1900 system has a 29 February 1900.
        {"yyyy-mm-dd", 1, "1900-01-01"},
        {"yyyy-mm-dd", 59, "1900-02-28"},
        {"yyyy-mm-dd", 60, "1900-02-29"},
        {"yyyy-mm-dd", 61, "1900-03-01"},
        // Times.
        {"mm:ss", 90 * kSecond, "01:30"},
        {"h:mm", 12 * kHour + 30.6 / 60 * kHour, "12:30"},  // minutes are not rounded
        {"h:mm:ss", 12 * kHour + 59.6 * kSecond, "12:01:00"},
        {"mm:ss.0", 90.4 * kSecond, "01:30.4"},
        {"[h]:mm:ss", 1.5 * kHour, "1:30:00"},
        {"[h]:mm:ss", 1.5, "36:00:00"},
        {"[h]:mm", 1.5, "36:00"},
        {"[mm]:ss", 1.5 * kHour, "90:00"},
        {"h:mm AM/PM", 12.5 * kHour, "12:30 PM"},
        {"h:mm AM/PM", 0.5 * kHour, "12:30 AM"},
        {"hh:mm am/pm", 18 * kHour, "06:00 pm"},
        {"h a/p", 18 * kHour, "6 p"},
        {"h A/P", 6 * kHour, "6 A"},
        {"h:mm:SS", 0.75, "18:00:00"},
    };
    for (const TMaskCase& c : cases) EXPECT_EQ(Render(c.mask, c.value), c.expected) << c.mask << " " << c.value;
}

TEST_F(MaskRendering, RoundsNumberSectionsInDecimalAtTheirPlaces) {
    const TMaskCase cases[] = {
        {"0.00", 2.675, "2.68"},    // the 15-digit value is 2.675
        {"0.00", 9.995, "10.00"},   // the carry reaches the whole part
        {"0.00", 0.005, "0.01"},
        {"0.00", 0.0049, "0.00"},
        {"0.00", -0.001, "-0.00"},  // the sign of the value stays
        {"0.00", 1.0 / 3, "0.33"},
        {"0.0000000", 0.1 + 0.2, "0.3000000"},
        {"#,##0", 123456789012345678.0, "123,456,789,012,346,000"},
        {"#,##0.00", 999999999999999.0, "999,999,999,999,999.00"},
        {"#,##0.000", 1e-9, "0.000"},
        {"00000", 42, "00042"},
        {"?,??0", 7, "   7"},
        {"#,###", 0, ""},
        {"0.", 3.6, "4."},
        {"0%", 0.125, "13%"},
        {"\\<0.0\\>", 1.25, "<1.3>"},
    };
    for (const TMaskCase& c : cases) EXPECT_EQ(Render(c.mask, c.value), c.expected) << c.mask << " " << c.value;

    // Separators of more than one byte, or none.
    settings.thousandSeparator = "\xE2\x80\x99";
    settings.decimalSeparator = ",";
    EXPECT_EQ(Render("#,##0.00", 1234567.5), "1\xE2\x80\x99" "234\xE2\x80\x99" "567,50");
    EXPECT_EQ(Render("?,???,??0", 1234), "  1\xE2\x80\x99" "234");
    settings.thousandSeparator.clear();
    EXPECT_EQ(Render("#,##0.00", 1234567.5), "1234567,50");
}

TEST_F(MaskRendering, CompilesSectionsAndTheirFlags) {
    mask.SetMask("0;0.00E+00");
    ASSERT_NE(mask.Section(0), nullptr);
    ASSERT_NE(mask.Section(1), nullptr);
    EXPECT_FALSE(mask.Section(0)->Flags & msExponent);
    EXPECT_TRUE(mask.Section(1)->Flags & msExponent);

    // A ";" inside quotes does not cut; an empty part leaves its slot empty.
    mask.SetMask("\"a;b\"0;;\"z\"");
    EXPECT_NE(mask.Section(0), nullptr);
    EXPECT_EQ(mask.Section(1), nullptr);
    ASSERT_NE(mask.Section(2), nullptr);
    EXPECT_TRUE(mask.Section(2)->Flags & msZeroSection);
    EXPECT_EQ(Render("\"a;b\"0;;\"z\"", 3), "a;b3");

    mask.SetMask("[Red]0");
    EXPECT_EQ(mask.Section(0)->Color, 0x0000FFu);
    mask.SetMask("mm:ss");
    EXPECT_EQ(mask.Section(0)->Tokens[0].kind, mkMinute2);
}

TEST_F(MaskRendering, RejectsMasksOfMoreThan255Characters) {
    EXPECT_NO_THROW(mask.SetMask(std::string(255, '0')));
    mask.SetMask("0.0");
    try {
        mask.SetMask(std::string(256, '0'));
        FAIL() << "no error";
    } catch (const EExcelMaskError& e) {
        EXPECT_STREQ(e.what(), "Format string more than 255 characthers");
    }
    EXPECT_EQ(mask.MaskText(), "0.0");
    EXPECT_EQ(mask.FormatNumber(2), "2.0");
}

TEST_F(MaskRendering, AbsorbsUnclosedQuotesBracketsAndEscapes) {
    EXPECT_EQ(Render("0\"abc", 5), "5");
    EXPECT_EQ(Render("0[Red", 5), "5");
    EXPECT_EQ(Render("0\\", 5), "5");
    EXPECT_EQ(Render("0_", 5), "5");
}

TEST_F(MaskRendering, CountsDatesOfA1904WorkbookFromItsOwnBase) {
    // The same day in both systems: 1462 days apart.
    EXPECT_EQ(Render("yyyy-mm-dd", k5March2006 - 1462, true), "2006-03-05");
    EXPECT_EQ(Render("yyyy-mm-dd", 0, true), "1904-01-01");
    // Elapsed time does not depend on the base.
    EXPECT_EQ(Render("[h]:mm", 1.5, true), "36:00");
}

TEST(GeneralFloatText, ShowsAtMost15SignificantDigits) {
    const TFormatSettings s = TestSettings();
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {0.1, "0.1"},
        {-0.5, "-0.5"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345, "123456789012345"},
        {1234567890123456, "1.23456789012346E15"},
        {1e20, "1E20"},
        {1e-7, "1E-7"},
        {0.00001, "0.00001"},
        {2.5e-6, "2.5E-6"},
        {0.000125, "0.000125"},
        {-0.0502, "-0.0502"},
        {-1234.5, "-1234.5"},
        {98765.4321, "98765.4321"},
        {12345678901234.5, "12345678901234.5"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(GeneralFloatText(value, s), expected);
    TFormatSettings comma = s;
    comma.decimalSeparator = ",";
    EXPECT_EQ(GeneralFloatText(1.25, comma), "1,25");
    // A separator of several bytes (the Arabic decimal separator).
    TFormatSettings arabic = s;
    arabic.decimalSeparator = "\u066B";
    EXPECT_EQ(GeneralFloatText(-0.0502, arabic), "-0\u066B0502");
    EXPECT_EQ(GeneralFloatText(1234.5, arabic), "1234\u066B5");
}

// A locale bracket ("[$-409]", also behind a currency symbol) names the
// language of the month and day names; without one, or with the system's
// own date format (F800), the desktop's names are used (here a Chinese
// desktop's, the default settings).
TEST(MaskLocale, AnExplicitLocaleGivesItsMonthAndDayNames) {
    TFormatSettings chinese;
    TExcelMask mask{chinese};
    const std::pair<const char*, const char*> cases[] = {
        {"[$-409]dddd, mmmm d, yyyy", "Sunday, March 5, 2006"},
        {"[$-409]d-mmm-yy", "5-Mar-06"},
        {"[$-1010409]ddd mmm", "Sun Mar"},
        {"[$-407]dddd, d mmmm", "Sonntag, 5 März"},
        {"[$\u20ac-40C]mmmm", "\u20acmars"},
        {"[$-804]dddd mmmm", "星期日 三月"},
        {"[$-F800]dddd", "星期日"},
        {"dddd mmm", "星期日 三月"},
    };
    for (const auto& [format, expected] : cases) {
        mask.SetMask(format);
        EXPECT_EQ(mask.FormatNumber(k5March2006, false), expected) << format;
    }
}

// What a number format shows beside the digits, for cleaning the numbers
// it shows; parentheses (a minus sign), percent signs and dates' separators
// are no such texts.
TEST(MaskLiteralTexts, AreTheTextsBesideTheDigitsOfNumberSections) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"#,##0.00\"\u5143\"", {"\u5143"}},
        {"[$\u00a5-804]#,##0.00", {"\u00a5"}},
        {"\"$\"#,##0_);(\"$\"#,##0)", {"$"}},
        {"0.00 \"m2\";-0.00 \"m2\"", {"m2"}},
        {"0.00%", {}},
        {"yyyy\"\u5e74\"m\"\u6708\"", {}},
        {"# ?/?", {}},
    };
    for (const auto& [mask, texts] : cases) EXPECT_EQ(MaskLiteralTexts(*CompileMask(mask)), texts) << mask;
}

TEST(FractionText, FindsTheNearestFractionWithinTheDenominator) {
    const TFormatSettings s = TestSettings();
    const std::tuple<int, double, const char*> cases[] = {
        {9, 0.5, "1/2"},    {9, 2.75, "2 3/4"},  {9, 0.333, "1/3"},     {9, 0.12, "1/8"},
        {9, 0.05, "0/1"},   {9, 1.05, "1 0/1"},  {9, 12.3, "12 2/7"},  {9, 2.999, "2 1/1"},   {9, 5, "5"},
        {99, 0.3333, "1/3"}, {99, 0.7, "7/10"}, {99, 3.14159, "3 14/99"}, {9, -2.75, "-2 3/4"},
    };
    for (const auto& [denominator, value, expected] : cases)
        EXPECT_EQ(FractionText(denominator, value, s), expected) << value;
}

// The built-in formats through the cell-format path, one XF per format.
class BuiltInFormats : public ::testing::Test {
protected:
    TFormatSettings settings = TestSettings();
    TExcelMask mask{settings};
    TCellFormats formats;

    void SetUp() override {
        for (int i = 0; i < 50; ++i) formats.Add().NumberFormatIndex = i;
    }
    std::string Render(int format, double value, bool date1904 = false) {
        return FormatCellNumber(formats, format, value, mask, date1904);
    }
};

TEST_F(BuiltInFormats, RenderAsTheSheetShowsThem) {
    const std::tuple<int, double, const char*> cases[] = {
        {0, 0.1, "0.1"},
        {1, 2.5, "3"},
        {2, 2.5, "2.50"},
        {3, 1234567, "1,234,567"},
        {4, 1234.5, "1,234.50"},
        {5, 1234, " $1,234 "},
        {5, -1234, "($1,234)"},
        {9, 0.256, "26%"},
        {10, 0.256, "25.60%"},
        {11, 12345, "1.23E+04"},
        {11, 0.000123, "1.23E-04"},
        {12, 2.75, "2 3/4"},
        {12, 12.3, "12 2/7"},
        {13, 3.14159, "3 14/99"},
        {14, k5March2006, "2006-3-5"},
        {15, k5March2006, "5-Mar-06"},
        {16, k5March2006, "5-Mar"},
        {17, k5March2006, "March-06"},
        {18, 0.75, "6:00 PM"},
        {19, 0.75 + 5 * kSecond, "6:00:05 PM"},
        {20, 0.75, "18:00"},
        {21, 0.75 + 5 * kSecond, "18:00:05"},
        {22, k5March2006 + 0.75, "3-5-06 18:00"},
        {37, -1234, "(1,234)"},
        {39, 1234.5, "1,234.50 "},
        {43, 0, "  -   "},
        {43, 1234.5, "  1,234.50 "},
        {45, 1.5 * kHour, "30:00"},
        {46, 1.5, "36:00:00"},
        {47, 90.4 * kSecond, "01:30.4"},
        {49, 1.5, "1.5"},
    };
    for (const auto& [format, value, expected] : cases)
        EXPECT_EQ(Render(format, value), expected) << "format " << format;
}

TEST_F(BuiltInFormats, CountDatesOfA1904WorkbookFromItsOwnBase) {
    EXPECT_EQ(Render(14, k5March2006 - 1462, true), "2006-3-5");
    EXPECT_EQ(Render(22, k5March2006 - 1462 + 0.75, true), "3-5-06 18:00");
}

TEST_F(BuiltInFormats, GiveGeneralTextWithoutAFormatAndRaiseForAnUnknownXF) {
    EXPECT_EQ(Render(-1, 1234567890123456), "1.23456789012346E15");
    formats.Items(1).NumberFormatIndex = -1;
    EXPECT_EQ(Render(1, 2.5), "2.5");
    EXPECT_THROW(Render(50, 1), EListIndexError);
    formats.Items(1).NumberFormatIndex = 80;
    EXPECT_THROW(Render(1, 1), EListIndexError);
}

TEST(CellTextTest, RendersEachKindOfCell) {
    TFormatSettings settings = TestSettings();
    TExcelMask mask{settings};
    TCellFormats formats;
    formats.Add().NumberFormatIndex = 4;  // XF 0: "#,##0.00"
    TSST2 sst;
    const int32_t hello = sst.AddWideString(u"\u5DE5\u7A0B");  // 工程
    const TCellTextContext context{formats, sst, mask};
    const uint8_t tokens[] = {0x1E, 0x01, 0x00};

    EXPECT_EQ(CellText(TBlankCell(0, 0), context), "");
    EXPECT_EQ(CellText(TFloatCell(0, 0, 1234.5), context), "1,234.50");
    EXPECT_EQ(CellText(TFloatCell(0, -1, 1234.5), context), "1234.5");
    EXPECT_EQ(CellText(TStringCell(0, 0, hello), context), "\xE5\xB7\xA5\xE7\xA8\x8B");
    EXPECT_EQ(CellText(TBooleanCell(0, 0, 1), context), "TRUE");
    EXPECT_EQ(CellText(TBooleanCell(0, 0, 0), context), "FALSE");
    EXPECT_EQ(CellText(TErrorCell(0, 0, ErrorCodeToIndex(0x2A)), context), "#N/A");
    EXPECT_EQ(CellText(TErrorCell(0, 0, ErrorCodeToIndex(0x99)), context), "[int] No error value");
    EXPECT_EQ(CellText(TNumberFormulaCell(0, 0, tokens, 3, 2), context), "2.00");
    EXPECT_EQ(CellText(TStringFormulaCell(0, 0, tokens, 3, nullptr, 0), context), "");
    EXPECT_EQ(CellText(TBooleanFormulaCell(0, 0, tokens, 3, 1), context), "TRUE");
    EXPECT_EQ(CellText(TErrorFormulaCell(0, 0, tokens, 3, 2), context), "#DIV/0!");
}

TEST(CellTextTest, RendersTheMarkerResultsOfArrayFormulasAsTheirValues) {
    TFormatSettings settings = TestSettings();
    TExcelMask mask{settings};
    TCellFormats formats;
    formats.Add();
    TSST2 sst;
    const TCellTextContext context{formats, sst, mask};
    auto array = [](std::initializer_list<uint8_t> result) {
        uint8_t bytes[8] = {};
        std::copy(result.begin(), result.end(), bytes);
        double value;
        std::memcpy(&value, bytes, sizeof value);
        return TArrayFormulaCell(0, 0, nullptr, 0, nullptr, 0, value);
    };
    EXPECT_EQ(CellText(array({1, 0, 1, 0, 0, 0, 0xFF, 0xFF}), context), "TRUE");
    EXPECT_EQ(CellText(array({2, 0, 0x07, 0, 0, 0, 0xFF, 0xFF}), context), "#DIV/0!");
    EXPECT_EQ(CellText(array({0, 0, 0, 0, 0, 0, 0xFF, 0xFF}), context), "");
    EXPECT_EQ(CellText(array({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), context), "1");
}

// The values of a sweep over magnitudes and digit counts: short decimals
// (the fast paths take them), halves at the rounding place, whole numbers,
// the edges of the fixed and exponent forms, and long fractions of no short
// form, each with both signs.
std::vector<double> SweepValues() {
    std::vector<double> values;
    const double steps[] = {1, 5, 9, 12.5, 99.995, 123.456, 0.1 + 0.2, 1.0 / 3, 2.0 / 3, 1234567.891,
                            999999999999999.0, 0.000015, 0.0000099999, 4503599627370497.0};
    for (const double step : steps)
        for (int exponent = -12; exponent <= 16; ++exponent)
            for (const double sign : {1.0, -1.0}) values.push_back(sign * step * std::pow(10.0, exponent));
    for (int i = 0; i < 2000; ++i) values.push_back(i * 0.0125 - 7.3);
    // Decimals of one to twelve places under whole parts of every length, as
    // the quantities, prices and amounts of a bill hold them.
    std::mt19937_64 random(20261219);
    for (int i = 0; i < 4000; ++i) {
        const double value = static_cast<double>(random() % 1000000000000000ull) / std::pow(10.0, 1 + i % 12);
        values.push_back(i % 2 ? -value : value);
    }
    return values;
}

// Replaces every `from` in `text` with `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The short forms composed in one buffer must give the text the general
// digit conversion gives. A separator longer than the fast paths take sends
// the same value down the general path; with it put back, the texts agree.
TEST(NumberPaths, FastAndGeneralPathsGiveTheSameText) {
    const TFormatSettings fast = TestSettings();
    TFormatSettings general = fast;
    general.decimalSeparator = "<decimal->";   // longer than a short decimal's buffer takes
    general.thousandSeparator = "<thousands>";  // a grouped plain number of several bytes is general
    TExcelMask fastMask{fast};
    TExcelMask generalMask{general};
    for (const double value : SweepValues()) {
        // General text: whole numbers and short decimals against the digits path.
        const std::string text = GeneralFloatText(value, fast);
        EXPECT_EQ(text, Replaced(GeneralFloatText(value, general), general.decimalSeparator, "."))
            << std::setprecision(17) << value;
        if (value == std::trunc(value) && std::fabs(value) < 1e15) {
            EXPECT_EQ(text, FixedText(value, 0, false, fast)) << std::setprecision(17) << value;
        }
        // Plain number masks: rounded in integers against RoundFixed.
        for (const char* format : {"#,##0", "#,##0.00", "#,##0.0000"}) {
            fastMask.SetMask(format);
            generalMask.SetMask(format);
            EXPECT_EQ(fastMask.FormatNumber(value, false),
                      Replaced(Replaced(generalMask.FormatNumber(value, false), general.thousandSeparator, ","),
                               general.decimalSeparator, "."))
                << format << " " << std::setprecision(17) << value;
        }
    }
}

}  // namespace
