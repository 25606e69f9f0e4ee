#pragma once
// A compiled number-format string ("mask") of a workbook: up to four
// sections of tokens, and the rendering of a number through them.

#include "FormatSettings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A mask the format compiler refuses (longer than 255 characters).
class EExcelMaskError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TMaskKind : uint8_t {
    mkValue,
    mkChar,
    mkText,
    mkDigit,
    mkDigitSpace,
    mkDigitZero,
    mkYear2,
    mkYear4,
    mkMonth,
    mkMonth2,
    mkMonthShort,
    mkMonthLong,
    mkMonthLetter,
    mkDay,
    mkDay2,
    mkDayShort,
    mkDayLong,
    mkHour,
    mkHour2,
    mkHour12,
    mkHour12Two,
    mkElapsedHours,
    mkMinute,
    mkMinute2,
    mkElapsedMinutes,
    mkSecond,
    mkSecond2,
    mkElapsedSeconds,
    mkAMPM,
    mkAmPmLower,
    mkAP,
    mkDecimalPoint,
    mkPercent,
    mkNumberStart,
    // A "," kept for date-time sections (it separates thousands in numbers).
    mkComma,
    // "General" (any case): the value's general text.
    mkGeneral,
};

struct TMaskToken {
    TMaskKind kind = mkChar;
    // The character of mkChar (UTF-8, one code point) or the text of mkText.
    std::string text;
};

enum : uint8_t {
    msText = 0x01,
    msThousands = 0x02,
    msDecimal = 0x04,
    msPercent = 0x08,
    msExponent = 0x10,
    msDateTime = 0x20,
    msZeroSection = 0x40,
};

// A number section that is placeholders between literal texts, with only
// '0' decimals ("#,##0.00", "0%", "\"$\"#,##0"): rendered straight from the
// rounded value.
struct TPlainNumber {
    std::string Prefix, Suffix;  // the literals before and after the number
    std::vector<TMaskKind> IntegerPlaceholders;  // left to right
    int IntegerZeros = 0;
    bool Thousands = false;  // the integer digits are grouped
    bool DecimalPoint = false;
    int Decimals = 0;
};

// The condition of a section ("[>=100]", "[<>0]"): the section is chosen for
// the values it holds for.
enum TMaskCondition : uint8_t { mcNone, mcLess, mcLessEqual, mcEqual, mcNotEqual, mcGreater, mcGreaterEqual };

struct TMaskSection {
    std::vector<TMaskToken> Tokens;
    std::shared_ptr<const TPlainNumber> Plain;  // null: not of that shape
    uint32_t Color = 0;  // 0x00BBGGRR of a colour bracket
    uint8_t Flags = 0;
    int DecimalPos = -1;  // index of the mkDecimalPoint token in Tokens
    int Decimals = 0;
    int TrailingCommas = 0;
    // Index of the exponent's mkValue token, -1 when there is none.
    int ExponentPos = -1;
    // Index of the "/" of a fraction ("# ?/?", "?/8"), -1 when there is none.
    int FractionPos = -1;
    TMaskCondition Condition = mcNone;
    double ConditionLimit = 0;
    // The locale a "[$-409]" or "[$€-407]" bracket names (its low 16 bits);
    // 0: none, the desktop's names.
    uint16_t LocaleID = 0;
    // The section shows the general text between its literals ("General",
    // "[Red]-General", "General\ ").
    bool General = false;

    bool HoldsFor(double value) const;
};

// The sections of one mask text, compiled once and shared by every mask
// and cache that renders with it.
struct TCompiledMask {
    std::string Text;
    bool ByteSize = false;  // "##,_b_y_t_e_s": sizes in bytes, kb, Mb and Gb
    std::array<std::unique_ptr<TMaskSection>, 4> Sections;  // null: empty section
};

// Compiles a mask text; a text of 256 characters or more raises
// EExcelMaskError.
std::shared_ptr<const TCompiledMask> CompileMask(std::string_view text);

// The texts the number sections of a mask show beside a number's digits
// (its quoted texts, a currency bracket's symbol, other characters but
// digits, signs, points, commas, blanks, parentheses, "/" and ":"), each
// once, in the order met: "元" of `#,##0.00"元"`. Date and time sections
// give none.
std::vector<std::string> MaskLiteralTexts(const TCompiledMask& mask);

class TExcelMask {
public:
    // The mask renders with the settings given; they must outlive it.
    explicit TExcelMask(const TFormatSettings& settings = FormatSettings());

    // Compiles the mask; a text of 256 characters or more raises
    // EExcelMaskError and keeps the sections compiled before. A text
    // compiled before by this mask is not compiled again.
    void SetMask(const std::string& text);
    // Uses a mask compiled elsewhere (null: no sections, as an empty text).
    void SetCompiled(const std::shared_ptr<const TCompiledMask>& compiled);
    const std::string& MaskText() const;

    // The value under the compiled mask. date1904: the workbook counts its
    // dates from 1904-01-01 (its serial 0) instead of 1899-12-31.
    std::string FormatNumber(double value, bool date1904 = false) const;

    // Slot 0 to 3; null when the section is empty.
    const TMaskSection* Section(int slot) const {
        return current_ ? current_->Sections[static_cast<size_t>(slot)].get() : nullptr;
    }
    const TFormatSettings& Settings() const { return *settings_; }

private:
    const TFormatSettings* settings_;
    std::shared_ptr<const TCompiledMask> current_;
    // Masks compiled by SetMask, by text: cells switching between a few
    // formats compile each once.
    std::unordered_map<std::string, std::shared_ptr<const TCompiledMask>> compiled_;
};
