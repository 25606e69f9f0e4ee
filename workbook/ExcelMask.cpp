/*
 * Turns spreadsheet number format texts into compiled masks and renders doubles through them.
 * CompileMask cuts a text at its semicolons and gives the parts to TSectionCompiler, which reads
 * them into tokens, flags and token positions. FormatNumber picks a section by sign or condition
 * and sends the value to general, date or number rendering. Number rendering tries a fast integer
 * path first and falls back on passes that walk the tokens with rounded decimal digits. Compiled
 * masks are constant and shared between the cache and the current mask. Until a mask is set,
 * values show in general form.
 */
#include "ExcelMask.h"

#include "DateTimeText.h"
#include "NumberText.h"
#include "VelaText.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cctype>
#include <cmath>
#include <string_view>

namespace {

// The limit applies to the result of MaskLength, not to the UTF-8 size: 128 characters outside
// ASCII count as 256 and are refused.
constexpr size_t kMaxMaskLength = 255;
// On reaching this number of entries SetMask empties the whole cache instead of evicting single
// masks.
constexpr size_t kMaxCachedMasks = 1024;

// The lead byte gives the length. A stray continuation byte counts as one, so loops that step by
// this result advance on malformed text too, and a sequence cut off at the end is clamped to the
// bytes left. `at` must lie inside the text.
size_t CodePointLength(std::string_view text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    return std::min(n, text.size() - at);
}

// The length the mask has as 8-bit text of the desktop: a character
// outside ASCII takes two bytes there.
size_t MaskLength(std::string_view text) {
    // The walk goes by code point, so a three-byte euro sign before a "0" gives 2 + 1 = 3.
    size_t length = 0;
    for (size_t i = 0; i < text.size(); i += CodePointLength(text, i))
        length += static_cast<unsigned char>(text[i]) < 0x80 ? 1 : 2;
    return length;
}

// The number start and the decimal point are not digit kinds; code that has to stop at them tests
// for them separately.
bool IsDigitKind(TMaskKind kind) {
    return kind == mkDigit || kind == mkDigitSpace || kind == mkDigitZero;
}

bool IsElapsedKind(TMaskKind kind) {
    return kind == mkElapsedHours || kind == mkElapsedMinutes || kind == mkElapsedSeconds;
}

// The size test comes first, so a text shorter than the prefix fails without being compared.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

// An empty text is refused, otherwise "[]" would pass for an elapsed hours bracket.
bool AllOf(std::string_view text, char c) {
    return !text.empty() && text.find_first_not_of(c) == std::string_view::npos;
}

struct TNamedColor {
    std::string_view name;
    uint32_t color;
};

// The names are in upper case because Bracket converts its text to upper case before comparing.
constexpr TNamedColor kBracketColors[] = {
    {"BLACK", 0x000000}, {"CYAN", 0xFF00FF},  {"MAGENTA", 0x800080}, {"WHITE", 0xFFFFFF},
    {"BLUE", 0xFF0000},  {"GREEN", 0x008000}, {"RED", 0x0000FF},     {"YELLOW", 0x00FFFF},
};

// Reads one section in a single walk and keeps what later letters depend on: an "m" is month or
// minute according to the date code before or after it. The section is moved out at the end, so an
// object compiles once. It holds a view, and the text must outlive it.
class TSectionCompiler {
public:
    // Slot 2 is the third section, the one ChooseSection takes for zero when there are no
    // conditions.
    TSectionCompiler(std::string_view text, int slot) : text_(text) {
        if (slot == 2) section_.Flags = msZeroSection;
    }

    TMaskSection Compile() {
        // When Step gives up, the tokens read so far remain the section: `0"kg` with its quote
        // left open compiles to the single placeholder.
        size_t i = 0;
        while (i < text_.size()) {
            if (!Step(i)) break;
        }
        // Finish has to run before DescribePlainNumber, which relies on the number start token and
        // on the decimal and fraction positions set there.
        Finish();
        DescribePlainNumber();
        return std::move(section_);
    }

private:
    void Add(TMaskKind kind, std::string text = {}) {
        section_.Tokens.push_back(TMaskToken{kind, std::move(text)});
    }

    // Resetting the comma count here leaves just the commas after the last placeholder, and those
    // scale the value. "#,##0,," ends with 2 and shows 12345678 as 12, while the comma inside
    // "#,##0" is counted and then cancelled by the next "#".
    void AddPlaceholder(TMaskKind kind) {
        Add(kind);
        if (section_.Flags & msDecimal) ++section_.Decimals;
        section_.TrailingCommas = 0;
    }

    // One element of the section starting at i; false ends the section.
    bool Step(size_t& i) {
        const char c = text_[i];
        switch (c) {
        case '"': {
            const size_t close = text_.find('"', i + 1);
            if (close == std::string_view::npos) return false;
            Add(mkText, std::string(text_.substr(i + 1, close - i - 1)));
            i = close + 1;
            return true;
        }
        case '#': AddPlaceholder(mkDigit); ++i; return true;
        case '0': AddPlaceholder(mkDigitZero); ++i; return true;
        case '?': AddPlaceholder(mkDigitSpace); ++i; return true;
        case '.':
            section_.Flags |= msDecimal;
            Add(mkDecimalPoint);
            ++i;
            return true;
        // The token keeps its "," because RenderDateTime prints it as text; the number passes skip
        // comma tokens and take grouping from the flag.
        case ',':
            section_.Flags |= msThousands;
            ++section_.TrailingCommas;
            Add(mkComma, ",");
            ++i;
            return true;
        case '%':
            section_.Flags |= msPercent;
            Add(mkPercent);
            ++i;
            return true;
        case '@':
            // The flags are replaced, not extended, so what earlier codes set is dropped. Later
            // codes may add flags again, but FormatNumber tests msText before msDateTime, and a
            // number then shows in general form.
            Add(mkValue);
            section_.Flags = msText;
            ++i;
            return true;
        case 'E':
        case 'e':
            // Without a sign after it the letter is a plain literal. The token keeps both
            // characters since RenderExponent needs the letter's case and the sign. The first
            // exponent fixes ExponentPos, an index into the tokens that Finish moves when it
            // inserts one in front.
            if (i + 1 < text_.size() && (text_[i + 1] == '+' || text_[i + 1] == '-')) {
                if (section_.ExponentPos < 0)
                    section_.ExponentPos = static_cast<int>(section_.Tokens.size());
                Add(mkValue, std::string(text_.substr(i, 2)));
                section_.Flags |= msExponent;
                i += 2;
            } else {
                Add(mkChar, std::string(1, c));
                ++i;
            }
            return true;
        case '\\':
        case '_': {
            // A backslash or underscore with nothing after it ends the section.
            if (i + 1 >= text_.size()) return false;
            // The whole code point is consumed, so a multi-byte character after the mark is not
            // split. After "_" it is replaced by one space: "_)" gives " ".
            const size_t n = CodePointLength(text_, i + 1);
            // An escaped character is a literal text: an escaped "/" or ":"
            // is no date separator and no fraction bar.
            if (c == '\\') Add(mkText, std::string(text_.substr(i + 1, n)));
            else Add(mkChar, " ");
            i += 1 + n;
            return true;
        }
        // Just the star is dropped. The character after it is read as an ordinary element in the
        // next step.
        case '*':
            ++i;
            return true;
        case '[':
            return Bracket(i);
        default:
            break;
        }
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which bytes outside ASCII can be where char is signed.
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == 'g' && StartsWithNoCase(text_.substr(i), "general")) {
            // The spelling is kept, since Finish may turn the token into literal text that has to
            // show as written.
            Add(mkGeneral, std::string(text_.substr(i, 7)));
            i += 7;
            return true;
        }
        if (lower == 'd' || lower == 'h' || lower == 'm' || lower == 's' || lower == 'y') {
            // The run is counted without regard to case, so "Mm" is one code of length 2.
            size_t n = 1;
            while (i + n < text_.size() &&
                   std::tolower(static_cast<unsigned char>(text_[i + n])) == lower)
                ++n;
            DateRun(lower, n);
            i += n;
            return true;
        }
        // The markers match in all lower or all upper case. For a mixed spelling the "A" becomes a
        // literal and the following letters are read on their own.
        if (c == 'a' || c == 'A') {
            std::string_view rest = text_.substr(i);
            TMaskKind kind = mkChar;
            size_t length = 1;
            std::string shown;
            if (rest.starts_with("a/p") || rest.starts_with("A/P")) {
                kind = mkAP;
                length = 3;
                // RenderDateTime picks from this pair by position, morning first. The longer
                // markers need no text because their kind already tells the case.
                shown = c == 'a' ? "ap" : "AP";
            } else if (rest.starts_with("am/pm")) {
                kind = mkAmPmLower;
                length = 5;
            } else if (rest.starts_with("AM/PM")) {
                kind = mkAMPM;
                length = 5;
            }
            if (kind != mkChar) {
                // The marker must be added before ConvertHourToTwelve, which starts its search at
                // the token in front of the last one.
                Add(kind, shown);
                ConvertHourToTwelve();
                section_.Flags |= msDateTime;
                i += length;
                return true;
            }
        }
        // The fallback is a literal of one whole code point, so a multi-byte character stays in
        // one token.
        const size_t n = CodePointLength(text_, i);
        Add(mkChar, std::string(text_.substr(i, n)));
        i += n;
        return true;
    }

    // Returns false just for a missing "]". The index moves past the bracket before its text is
    // interpreted, so a bracket that matches nothing is dropped silently and reading goes on
    // behind it.
    bool Bracket(size_t& i) {
        const size_t close = text_.find(']', i + 1);
        if (close == std::string_view::npos) return false;
        std::string inner(text_.substr(i + 1, close - i - 1));
        i = close + 1;
        if (inner.starts_with('$')) {
            // A currency bracket "[$symbol-locale]" shows its symbol; the
            // locale (hexadecimal) gives the month and day names.
            const size_t dash = inner.find('-');
            // A dash is at index 1 or later because index 0 is "$", so dash - 1 cannot wrap. For
            // "[$USD-409]" the dash is at 4 and the symbol takes 3 characters; for "[$-409]" it is
            // empty and no token is added.
            std::string symbol = inner.substr(1, dash == std::string::npos ? std::string::npos : dash - 1);
            if (!symbol.empty()) Add(mkText, std::move(symbol));
            if (dash != std::string::npos) {
                std::uint32_t locale = 0;
                const char* first = inner.data() + dash + 1;
                const char* last = inner.data() + inner.size();
                // The digits must parse to the very end, otherwise LocaleID keeps its former
                // value. Of a longer number the low 16 bits count: "12000409" gives 0x0409.
                const auto parsed = std::from_chars(first, last, locale, 16);
                if (parsed.ec == std::errc() && parsed.ptr == last)
                    section_.LocaleID = static_cast<uint16_t>(locale & 0xFFFF);
            }
            return true;
        }
        // Conditions are tried before the code and color names; a text that is no condition falls
        // through to those.
        if (Condition(inner)) return true;
        std::string upper = inner;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (AllOf(upper, 'H')) {
            Add(mkElapsedHours);
            // Remembering the elapsed hours as the last date code is what makes the "mm" of
            // "[h]:mm" minutes.
            lastDate_ = mkElapsedHours;
            lastDateIndex_ = static_cast<int>(section_.Tokens.size()) - 1;
        } else if (AllOf(upper, 'M')) {
            Add(mkElapsedMinutes);
            lastDate_ = mkElapsedMinutes;
            lastDateIndex_ = static_cast<int>(section_.Tokens.size()) - 1;
        } else if (AllOf(upper, 'S')) {
            Add(mkElapsedSeconds);
            lastDate_ = mkElapsedSeconds;
            lastDateIndex_ = static_cast<int>(section_.Tokens.size()) - 1;
        } else {
            // A color adds no token. With several color brackets in a section the last one stays.
            for (const auto& named : kBracketColors)
                if (upper == named.name) section_.Color = named.color;
        }
        if (!section_.Tokens.empty() && IsElapsedKind(section_.Tokens.back().kind))
            section_.Flags |= msDateTime;
        return true;
    }

    // A condition bracket ("<=9999999", ">=100", "=50", "<>0"); the first
    // one of a section counts. False: the text is no condition.
    bool Condition(std::string_view inner) {
        struct TOperator {
            std::string_view text;
            TMaskCondition condition;
        };
        // The two-character operators must stand before their one-character beginnings. If "<"
        // came first, "<=5" would match it, leave "=5" and fail as a number.
        static constexpr TOperator kOperators[] = {
            {"<=", mcLessEqual}, {">=", mcGreaterEqual}, {"<>", mcNotEqual},
            {"<", mcLess},       {">", mcGreater},       {"=", mcEqual},
        };
        for (const TOperator& op : kOperators) {
            if (!inner.starts_with(op.text)) continue;
            std::string_view number = inner.substr(op.text.size());
            while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
            while (!number.empty() && number.back() == ' ') number.remove_suffix(1);
            // std::from_chars accepts a minus sign but no plus sign, so a plus has to be removed
            // first.
            if (!number.empty() && number.front() == '+') number.remove_prefix(1);
            double limit = 0;
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), limit);
            // The operator has to be followed by a complete number. Otherwise the bracket is
            // handed back to be tried as a name, and no condition is set.
            if (number.empty() || error != std::errc() || end != number.data() + number.size()) return false;
            // A further condition is still recognised, so it is not mistaken for a name, but it
            // changes nothing.
            if (section_.Condition == mcNone) {
                section_.Condition = op.condition;
                section_.ConditionLimit = limit;
            }
            return true;
        }
        return false;
    }

    // Maps a letter and its run length to a token kind. The "m" is settled in two steps: here by
    // the hour code before it, as in "h:mm", and afterwards by a following seconds code, as in
    // "mm:ss". A run longer than the longest known form takes that form, so "yyyyy" is a
    // four-digit year.
    void DateRun(char letter, size_t n) {
        section_.Flags |= msDateTime;
        TMaskKind kind = mkChar;
        switch (letter) {
        case 'y': kind = n >= 3 ? mkYear4 : mkYear2; break;
        case 'm':
            // ConvertHourToTwelve changes the token but not lastDate_, so the comparison with the
            // 24-hour kinds also holds after an AM/PM marker.
            if (lastDate_ == mkHour || lastDate_ == mkHour2 || lastDate_ == mkElapsedHours)
                kind = n == 1 ? mkMinute : mkMinute2;
            else
                kind = n == 1 ? mkMonth : n == 2 ? mkMonth2 : n == 3 ? mkMonthShort
                       : n == 4 ? mkMonthLong : mkMonthLetter;
            break;
        case 'd': kind = n == 1 ? mkDay : n == 2 ? mkDay2 : n == 3 ? mkDayShort : mkDayLong; break;
        case 'h': kind = n == 1 ? mkHour : mkHour2; break;
        case 's':
            // In "mm:ss" the "mm" was first taken for a month and is corrected here. Just the date
            // code directly before the seconds is looked at, and just its numeric forms change;
            // "mmm" stays a month name. The index is still valid because tokens are only appended
            // while the section is being read.
            if (lastDateIndex_ >= 0) {
                TMaskKind& previous = section_.Tokens[static_cast<size_t>(lastDateIndex_)].kind;
                if (previous == mkMonth) previous = mkMinute;
                else if (previous == mkMonth2) previous = mkMinute2;
            }
            kind = n == 1 ? mkSecond : mkSecond2;
            break;
        }
        Add(kind);
        lastDate_ = kind;
        lastDateIndex_ = static_cast<int>(section_.Tokens.size()) - 1;
    }

    // Changes the nearest hour before the marker to the 12-hour form. The last token is the marker
    // itself, so the list is not empty and the count cannot wrap. In "h:mm AM/PM" the search
    // passes the minutes and the colon and stops at "h"; an hour written after the marker keeps
    // its 24-hour form.
    void ConvertHourToTwelve() {
        for (size_t k = section_.Tokens.size() - 1; k-- > 0;) {
            TMaskKind& kind = section_.Tokens[k].kind;
            if (kind == mkHour) { kind = mkHour12; return; }
            if (kind == mkHour2) { kind = mkHour12Two; return; }
        }
    }

    // Settles what needs the complete token list: the number start, the decimal and fraction
    // positions and the meaning of "General". The insertion comes first, since the positions found
    // after it are indexes into the final list.
    void Finish() {
        auto& tokens = section_.Tokens;
        for (size_t k = 0; k < tokens.size(); ++k) {
            if (IsDigitKind(tokens[k].kind) || tokens[k].kind == mkDecimalPoint) {
                // A digit placeholder ahead of any decimal point makes the section a number. When
                // the point comes first, as in "ss.00", the date flag stays and the zeros become
                // fractions of a second.
                if (IsDigitKind(tokens[k].kind)) section_.Flags &= ~msDateTime;
                // The number start marks where digits without a placeholder go. In "$#,##0" it
                // lands between "$" and the first "#", so 1234567 gets its leading digits behind
                // the currency sign.
                tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(k), TMaskToken{mkNumberStart, {}});
                // The insertion moves the exponent token one place to the right. The loop must end
                // after it, or it would meet the same placeholder again.
                if (section_.ExponentPos >= static_cast<int>(k)) ++section_.ExponentPos;
                break;
            }
        }
        section_.DecimalPos = -1;
        // A point after the exponent mark belongs to no mantissa, so the search stops there.
        const size_t end = section_.ExponentPos >= 0 ? static_cast<size_t>(section_.ExponentPos)
                                                     : tokens.size();
        for (size_t k = 0; k < end; ++k)
            if (tokens[k].kind == mkDecimalPoint) {
                section_.DecimalPos = static_cast<int>(k);
                break;
            }
        section_.TrailingCommas = std::min(section_.TrailingCommas, 4);
        // "General" with literals only; beside placeholders or date codes
        // the word stays literal.
        bool general = false, other = (section_.Flags & (msText | msDateTime)) != 0;
        // Counts as "other" whatever shows a value of its own, including "@" and an exponent mark,
        // since both are mkValue tokens.
        for (const TMaskToken& token : tokens) {
            if (token.kind == mkGeneral) general = true;
            else if (IsDigitKind(token.kind) || token.kind == mkNumberStart || token.kind == mkValue) other = true;
        }
        if (general && !other) section_.General = true;
        else if (general)
            for (TMaskToken& token : tokens)
                if (token.kind == mkGeneral) token.kind = mkText;
        // A fraction bar is an unescaped "/" directly behind a placeholder, as in "# ?/?". In a
        // date the same character is the separator, and with an exponent no fraction is looked
        // for, so FractionPos and ExponentPos are not both set.
        if (!(section_.Flags & msDateTime) && section_.ExponentPos < 0)
            for (size_t k = 1; k < tokens.size(); ++k)
                if (tokens[k].kind == mkChar && tokens[k].text == "/" && IsDigitKind(tokens[k - 1].kind)) {
                    section_.FractionPos = static_cast<int>(k);
                    break;
                }
    }

    // Percent signs and commas are accepted here because they do not interrupt the digits;
    // AppendPlainLiteral writes the first and drops the second.
    static bool IsPlainLiteral(TMaskKind kind) {
        return kind == mkChar || kind == mkText || kind == mkPercent || kind == mkComma;
    }

    static void AppendPlainLiteral(const TMaskToken& token, std::string& out) {
        if (token.kind == mkPercent) out += '%';
        else if (token.kind != mkComma) out += token.text;
    }

    // Literals, the number start, integer placeholders and commas, then an
    // optional decimal point with '0's and commas, then literals.
    void DescribePlainNumber() {
        // Each early return leaves Plain unset, and RenderNumber then uses the general passes. The
        // description is a shortcut and has to give the same text as they do.
        if ((section_.Flags & (msText | msDateTime | msExponent)) || section_.ExponentPos >= 0 ||
            section_.FractionPos >= 0)
            return;
        const auto& tokens = section_.Tokens;
        auto plain = std::make_shared<TPlainNumber>();
        size_t k = 0;
        for (; k < tokens.size() && IsPlainLiteral(tokens[k].kind); ++k)
            AppendPlainLiteral(tokens[k], plain->Prefix);
        // A section of literals alone has no number start and is left to the passes.
        if (k == tokens.size() || tokens[k].kind != mkNumberStart) return;
        // Commas are passed over because grouping is held in Thousands and scaling in
        // TrailingCommas.
        for (++k; k < tokens.size() && (IsDigitKind(tokens[k].kind) || tokens[k].kind == mkComma); ++k) {
            if (tokens[k].kind == mkComma) continue;
            plain->IntegerPlaceholders.push_back(tokens[k].kind);
            if (tokens[k].kind == mkDigitZero) ++plain->IntegerZeros;
        }
        if (k < tokens.size() && tokens[k].kind == mkDecimalPoint) {
            if (static_cast<int>(k) != section_.DecimalPos) return;
            plain->DecimalPoint = true;
            // Only "0" is accepted behind the point. A "#" or "?" stops the loop and, being no
            // literal, makes the section unfit below: such decimals depend on the trimming of
            // TrimOptionalDecimals.
            for (++k; k < tokens.size() && (tokens[k].kind == mkDigitZero || tokens[k].kind == mkComma); ++k)
                if (tokens[k].kind == mkDigitZero) ++plain->Decimals;
        }
        for (; k < tokens.size() && IsPlainLiteral(tokens[k].kind); ++k)
            AppendPlainLiteral(tokens[k], plain->Suffix);
        // Tokens left over mean that something stands between the placeholders, as the dashes of
        // "000-00-0000" do. The shortcut has no place for them.
        if (k != tokens.size()) return;
        plain->Thousands = (section_.Flags & msThousands) != 0;
        section_.Plain = std::move(plain);
    }

    std::string_view text_;
    TMaskSection section_;
    // DateRun compares this with the hour kinds, so mkValue simply matches none of them.
    TMaskKind lastDate_ = mkValue;  // mkValue: none yet
    // Index of the last date token in Tokens, -1 before the first. Finish may shift the tokens, so
    // it holds only while Step runs.
    int lastDateIndex_ = -1;
};

// Takes characters of `digits` from the right; a character is one code
// point (a separator may be several bytes).
class TRightReader {
public:
    explicit TRightReader(std::string_view text) : text_(text), end_(text.size()) {}
    bool Empty() const { return end_ == 0; }
    // Needs Empty() to be false, or end_ - 1 would wrap. Bytes of the form 10xxxxxx continue a
    // code point, so the start moves left over them and a multi-byte separator comes out whole.
    std::string_view Take() {
        size_t start = end_ - 1;
        while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) --start;
        std::string_view out = text_.substr(start, end_ - start);
        end_ = start;
        return out;
    }
    // Afterwards the reader is empty, so placeholders further left find no digit.
    std::string_view TakeAll() {
        std::string_view out = text_.substr(0, end_);
        end_ = 0;
        return out;
    }

private:
    std::string_view text_;
    size_t end_;
};

// Pieces of an integer pass, gathered right to left; a mask has few, so
// they live on the stack unless it has very many.
class TPieceStack {
public:
    // Just views are stored. The token texts and digits they point to must live until
    // AppendReversed has run.
    void Push(std::string_view piece) {
        if (count_ < small_.size()) small_[count_] = piece;
        else more_.push_back(piece);
        ++count_;
    }
    void AppendReversed(std::string& out) const {
        // The pieces from index 32 on are in more_, so the small array's size is subtracted for
        // them.
        for (size_t i = count_; i-- > 0;) out.append(i < small_.size() ? small_[i] : more_[i - small_.size()]);
    }

private:
    std::array<std::string_view, 32> small_;
    std::vector<std::string_view> more_;
    size_t count_ = 0;
};

// IntegerPass for digits of one byte each (the common case), written left
// to right with no pieces gathered: the placeholder j-th from the right of
// the digits' number start takes the digit j-th from the right; the number
// start takes the digits the placeholders leave over; placeholders left of
// it find none.
void AsciiIntegerPass(const std::vector<TMaskToken>& tokens, int first, int last,
                      std::string_view digits, std::string& out, bool restInFront) {
    // In the right-to-left order of the general pass the rightmost number start is met first and
    // empties the digits; this search reproduces that.
    int numberStart = -1;  // the rightmost one takes the digits
    for (int k = last; k >= first; --k)
        if (tokens[static_cast<size_t>(k)].kind == mkNumberStart) {
            numberStart = k;
            break;
        }
    int served = 0;  // placeholders right of the number start
    for (int k = std::max(first, numberStart + 1); k <= last; ++k)
        if (IsDigitKind(tokens[static_cast<size_t>(k)].kind)) ++served;
    // With "00-00" and the digits "12345", four placeholders are served and one digit is left
    // over. The number start writes "1" and the rest follows as "23-45", together "123-45".
    const size_t count = digits.size();
    const size_t rest = count > static_cast<size_t>(served) ? count - static_cast<size_t>(served) : 0;
    if (restInFront && numberStart < 0) out.append(digits.substr(0, rest));
    int seen = 0;
    for (int k = first; k <= last; ++k) {
        const TMaskToken& token = tokens[static_cast<size_t>(k)];
        switch (token.kind) {
        case mkDigit:
        case mkDigitSpace:
        case mkDigitZero: {
            // A position equal to count means that no digit is available. For "000" and the digit
            // "5" the positions are 2, 1 and 0; the first two lie past the single digit and give
            // "0", so the result is "005".
            size_t fromRight = count;  // none left
            if (k > numberStart) fromRight = static_cast<size_t>(served - 1 - seen++);
            if (fromRight < count) out += digits[count - 1 - fromRight];
            else if (token.kind == mkDigitSpace) out += ' ';
            else if (token.kind == mkDigitZero) out += '0';
            break;
        }
        case mkNumberStart:
            if (k == numberStart) out.append(digits.substr(0, rest));
            break;
        case mkChar:
        case mkText: out += token.text; break;
        case mkPercent: out += '%'; break;
        // The decimal point is passed over here. RenderDigits includes it in the range of both
        // passes, and FractionPass is the one that writes it.
        default: break;
        }
    }
}

// Appends tokens [first, last] rendered from right to left, digits taken
// from the right of `digits`. restInFront: the digits left over go in front,
// as if a number start preceded the tokens.
void IntegerPass(const std::vector<TMaskToken>& tokens, int first, int last,
                 std::string_view digits, std::string& out, bool restInFront = false) {
    // Grouping with a separator outside ASCII is the case that needs the slower pass, where a
    // placeholder takes a whole code point. Empty digits count as ASCII.
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        AsciiIntegerPass(tokens, first, last, digits, out, restInFront);
        return;
    }
    TPieceStack pieces;
    TRightReader reader(digits);
    for (int k = last; k >= first; --k) {
        const TMaskToken& token = tokens[static_cast<size_t>(k)];
        switch (token.kind) {
        case mkDigit: if (!reader.Empty()) pieces.Push(reader.Take()); break;
        case mkDigitSpace: pieces.Push(reader.Empty() ? " " : reader.Take()); break;
        case mkDigitZero: pieces.Push(reader.Empty() ? "0" : reader.Take()); break;
        case mkNumberStart: pieces.Push(reader.TakeAll()); break;
        case mkChar:
        case mkText: pieces.Push(token.text); break;
        case mkPercent: pieces.Push("%"); break;
        default: break;
        }
    }
    if (restInFront) pieces.Push(reader.TakeAll());
    pieces.AppendReversed(out);
}

// Appends tokens [first, last] rendered from left to right, digits taken
// from the left.
void FractionPass(const std::vector<TMaskToken>& tokens, int first, int last,
                  std::string_view digits, const TFormatSettings& settings, std::string& out) {
    // The digits must be single bytes without separators. A placeholder beyond them gives nothing
    // for "#", a space for "?" and a zero for "0". Digits beyond the placeholders are not written,
    // so callers round to the number of placeholders first.
    size_t next = 0;
    for (int k = first; k <= last; ++k) {
        const TMaskToken& token = tokens[static_cast<size_t>(k)];
        const bool have = next < digits.size();
        switch (token.kind) {
        case mkDecimalPoint: out += settings.decimalSeparator; break;
        case mkDigit: if (have) out += digits[next++]; break;
        case mkDigitSpace: out += have ? digits[next++] : ' '; break;
        case mkDigitZero: out += have ? digits[next++] : '0'; break;
        case mkChar:
        case mkText: out += token.text; break;
        case mkPercent: out += '%'; break;
        default: break;
        }
    }
}

// Fraction digits without the trailing zeros that fall on '#' or '?'
// placeholders, as the sheet shows them: "0.0#" renders 1.5 as 1.5, "0.0?"
// as "1.5 ".
void TrimOptionalDecimals(const std::vector<TMaskToken>& tokens, int first, int last,
                          std::string& fraction) {
    // `required` ends as the position of the last "0" placeholder, and no zero up to there is
    // removed. For "0.#0" it is 2, so 1.5 keeps "50" although the first place is optional.
    size_t required = 0, placeholder = 0;
    for (int k = first; k <= last; ++k) {
        const TMaskKind kind = tokens[static_cast<size_t>(k)].kind;
        if (!IsDigitKind(kind)) continue;
        ++placeholder;
        if (kind == mkDigitZero) required = placeholder;
    }
    while (fraction.size() > required && fraction.back() == '0') fraction.pop_back();
}

// leadingHash tells whether the first placeholder is "#": "##0" gives 3 and true, "000" gives 3
// and false. A `last` of -1 gives 0 and false.
int IntegerPlaceholders(const std::vector<TMaskToken>& tokens, int last, bool& leadingHash) {
    int count = 0;
    leadingHash = false;
    for (int k = 0; k <= last; ++k) {
        const TMaskKind kind = tokens[static_cast<size_t>(k)].kind;
        if (!IsDigitKind(kind)) continue;
        if (count == 0) leadingHash = kind == mkDigit;
        ++count;
    }
    return count;
}

// Appends a mantissa (integer and fraction passes over [0, last]) of the
// digits given; thousands: the integer digits are grouped.
void RenderDigits(const TMaskSection& section, int last, const std::string& intDigits,
                  std::string& fraction, bool thousands, const TFormatSettings& settings,
                  std::string& out) {
    const auto& tokens = section.Tokens;
    // A zero integer part becomes empty, and the placeholders decide what shows: 0.5 is ".50" in
    // "#.00" and "0.50" in "0.00".
    std::string intText = intDigits == "0" ? std::string() : intDigits;
    if (thousands) {
        // Leading zeros of '0' placeholders are grouped like digits ("0,000").
        int integerZeros = 0;
        const int intLast = section.DecimalPos >= 0 ? section.DecimalPos : last;
        for (int k = 0; k <= intLast; ++k)
            if (tokens[static_cast<size_t>(k)].kind == mkDigitZero) ++integerZeros;
        if (static_cast<int>(intText.size()) < integerZeros)
            intText.insert(0, static_cast<size_t>(integerZeros) - intText.size(), '0');
        // The separators take placeholders like digits. For 5 in "0,000" the text is "0,005"; its
        // last four characters fill the four placeholders and the number start writes the
        // remaining "0". Grouping must therefore come after the zero padding.
        intText = GroupThousands(intText, settings.thousandSeparator);
    }
    if (section.DecimalPos < 0 || section.DecimalPos > last) {
        IntegerPass(tokens, 0, last, intText, out);
        return;
    }
    IntegerPass(tokens, 0, section.DecimalPos, intText, out);
    // Trims the caller's string in place, so `fraction` is changed after the call.
    TrimOptionalDecimals(tokens, section.DecimalPos, last, fraction);
    FractionPass(tokens, section.DecimalPos, last, fraction, settings, out);
}

// Placeholders of each kind count, since the value is rounded to the full number of places before
// optional zeros are trimmed.
int FractionPlaceholders(const TMaskSection& section, int last) {
    if (section.DecimalPos < 0) return 0;
    int count = 0;
    for (int k = section.DecimalPos; k <= last; ++k)
        if (IsDigitKind(section.Tokens[static_cast<size_t>(k)].kind)) ++count;
    return count;
}

// Chooses the exponent so that the mantissa fills the integer placeholders. For 12345, "0.00E+00"
// gives 1.23E+04 and "00.0E+0" gives 12.3E+3. With a leading "#" and several places the exponent
// is a multiple of their number: "##0.0E+0" also gives 12.3E+3.
void RenderExponent(const TMaskSection& section, double magnitude,
                    const TFormatSettings& settings, std::string& out) {
    const auto& tokens = section.Tokens;
    const int mantissaLast = section.ExponentPos - 1;
    bool leadingHash = false;
    const int integerLast = section.DecimalPos >= 0 ? section.DecimalPos : mantissaLast;
    const int integerPlaces = std::max(1, IntegerPlaceholders(tokens, integerLast, leadingHash));
    const int decimals = FractionPlaceholders(section, mantissaLast);
    const TDecimalDigits number = DecimalDigits(magnitude);
    // Rounds down where plain division would round towards zero. For 0.00012 in "##0.0E+0" the
    // exponent is -4, which becomes -2 * 3 = -6 and shows 120.0E-6; truncation would give -3 and a
    // mantissa below one.
    auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    int exponent = 0;
    if (magnitude != 0) {
        exponent = number.pointPos - 1;
        exponent = leadingHash && integerPlaces > 1 ? floorDiv(exponent, integerPlaces) * integerPlaces
                                                    : exponent - (integerPlaces - 1);
    }
    std::string intDigits, fraction;
    // Rounding may add a digit: 9.996 in "0.00E+00" first gives "10.00". The exponent then goes up
    // and the second attempt gives 1.00E+01. It starts from the unrounded digits again, so nothing
    // is rounded twice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        TDecimalDigits shifted = number;
        shifted.pointPos -= exponent;
        RoundFixed(shifted, decimals, intDigits, fraction);
        if (magnitude == 0 || static_cast<int>(intDigits.size()) <= integerPlaces) break;
        exponent += leadingHash && integerPlaces > 1 ? integerPlaces : 1;
    }
    RenderDigits(section, mantissaLast, intDigits, fraction, false, settings, out);
    const std::string& mark = tokens[static_cast<size_t>(section.ExponentPos)].text;
    out += mark[0];
    // "E-" shows a sign for negative exponents alone, "E+" shows one in both cases.
    if (exponent < 0) out += '-';
    else if (mark.size() > 1 && mark[1] == '+') out += '+';
    const std::string exponentDigits = std::to_string(std::abs(exponent));
    const int last = static_cast<int>(tokens.size()) - 1;
    if (section.ExponentPos < last) {
        // The exponent's own placeholders; all its digits are shown.
        IntegerPass(tokens, section.ExponentPos + 1, last, exponentDigits, out, true);
    } else {
        out += exponentDigits;
    }
}

// Values below 1024, negative ones included, are shown as a whole number of bytes. Larger ones are
// divided by powers of 1024 and get two decimals: 1536 is "1.50 kb".
std::string RenderByteSize(double value, const TFormatSettings& settings) {
    if (value == 0) return "0 bytes";
    if (value < 1024) return GeneralFloatText(std::nearbyint(value), settings) + " bytes";
    if (value < 1048576) return FixedText(value / 1024, 2, false, settings) + " kb";
    if (value < 1073741824) return FixedText(value / 1048576, 2, false, settings) + " Mb";
    return FixedText(value / 1073741824, 2, false, settings) + " Gb";
}

// Decimal places of the seconds: a decimal point and '0's right after the
// seconds ("mm:ss.0").
int SecondFractionDigits(const std::vector<TMaskToken>& tokens) {
    for (size_t k = 0; k < tokens.size(); ++k) {
        const TMaskKind kind = tokens[k].kind;
        if (kind != mkSecond && kind != mkSecond2 && kind != mkElapsedSeconds) continue;
        // Finish may have put the number start between the seconds and the point.
        size_t j = k + 1;
        while (j < tokens.size() && tokens[j].kind == mkNumberStart) ++j;
        if (j >= tokens.size() || tokens[j].kind != mkDecimalPoint) continue;
        int digits = 0;
        for (++j; j < tokens.size() && tokens[j].kind == mkDigitZero; ++j) ++digits;
        // DecodeSerial takes 0 to 3 digits, so further zeros do not raise the precision.
        return std::min(digits, 3);
    }
    return 0;
}

// Takes a code point and not a byte, so a month name in Chinese or Japanese gives a readable
// character.
std::string FirstCharacter(const std::string& text) {
    return text.empty() ? std::string() : text.substr(0, CodePointLength(text, 0));
}

std::string RenderDateTime(const TMaskSection& section, double value, bool date1904,
                           const TFormatSettings& settings) {
    const auto& tokens = section.Tokens;
    // The precision must be known before decoding because the time is rounded to it and may carry.
    // Serial 1.999999 without fraction digits is rounded up to midnight of the next day, not to a
    // 60th second.
    const int fractionDigits = SecondFractionDigits(tokens);
    const TDateTimeParts t = DecodeSerial(value, date1904, fractionDigits);
    std::string fraction = std::to_string(t.fraction);
    // Leading zeros make up the full width: 5 thousandths with three digits become "005". The
    // std::min keeps the difference from wrapping when there are no fraction digits and the text
    // is still "0".
    fraction.insert(0, static_cast<size_t>(fractionDigits) - std::min<size_t>(fraction.size(), fractionDigits), '0');
    size_t fractionNext = 0;
    // Midnight and noon both show as 12, and 13 as 1.
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    const bool morning = t.hour < 12;
    const TDateNames names = DateNamesOf(section.LocaleID, settings);
    std::string out;
    for (const TMaskToken& token : tokens) {
        switch (token.kind) {
        case mkChar:
            if (token.text == "/") out += settings.dateSeparator;
            else if (token.text == ":") out += settings.timeSeparator;
            else out += token.text;
            break;
        case mkText:
        case mkComma: out += token.text; break;
        // A point that does not belong to the seconds is left out, as are zeros beyond the digits
        // available.
        case mkDecimalPoint: if (fractionDigits > 0) out += settings.decimalSeparator; break;
        case mkDigitZero:
            if (fractionNext < static_cast<size_t>(fractionDigits)) out += fraction[fractionNext++];
            break;
        // The remainder of a negative year is negative in C++; adding 100 before the second
        // remainder brings it into 0 to 99.
        case mkYear2: out += TwoDigits(((t.year % 100) + 100) % 100); break;
        case mkYear4: {
            std::string year = std::to_string(t.year);
            if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
            out += year;
            break;
        }
        case mkMonth: out += std::to_string(t.month); break;
        case mkMonth2: out += TwoDigits(t.month); break;
        // Months count from 1 and the names from 0. The weekday already starts at 0 for Sunday and
        // indexes directly.
        case mkMonthShort: out += names.shortMonths[t.month - 1]; break;
        case mkMonthLong: out += names.longMonths[t.month - 1]; break;
        case mkMonthLetter: out += FirstCharacter(names.shortMonths[t.month - 1]); break;
        case mkDay: out += std::to_string(t.day); break;
        case mkDay2: out += TwoDigits(t.day); break;
        case mkDayShort: out += names.shortDays[t.weekday]; break;
        case mkDayLong: out += names.longDays[t.weekday]; break;
        case mkHour: out += std::to_string(t.hour); break;
        case mkHour2: out += TwoDigits(t.hour); break;
        case mkHour12: out += std::to_string(hour12); break;
        case mkHour12Two: out += TwoDigits(hour12); break;
        // Elapsed hours and minutes are rounded down on both sides of zero: 36 hours show as 36,
        // and -90 seconds show as -2 minutes, not -1. The sum before the division makes up for C++
        // truncating towards zero.
        case mkElapsedHours: out += std::to_string(t.totalSeconds >= 0 ? t.totalSeconds / 3600 : -((-t.totalSeconds + 3599) / 3600)); break;
        case mkElapsedMinutes: out += std::to_string(t.totalSeconds >= 0 ? t.totalSeconds / 60 : -((-t.totalSeconds + 59) / 60)); break;
        case mkElapsedSeconds: out += std::to_string(t.totalSeconds); break;
        case mkMinute: out += std::to_string(t.minute); break;
        case mkMinute2: out += TwoDigits(t.minute); break;
        case mkSecond: out += std::to_string(t.second); break;
        case mkSecond2: out += TwoDigits(t.second); break;
        case mkAMPM: out += morning ? "AM" : "PM"; break;
        case mkAmPmLower: out += morning ? "am" : "pm"; break;
        case mkAP:
            out += token.text.size() == 2 ? token.text[morning ? 0 : 1] : (morning ? 'a' : 'p');
            break;
        default: break;
        }
    }
    return out;
}

// The digits 1 to 9 of a mask arrive as literals, since "0" is the one digit that is a
// placeholder.
bool IsDigitText(const TMaskToken& token) {
    return token.kind == mkChar && token.text.size() == 1 && token.text[0] >= '0' && token.text[0] <= '9';
}

void AppendLiteral(const TMaskToken& token, std::string& out) {
    switch (token.kind) {
    case mkChar:
    case mkText: out += token.text; break;
    case mkPercent: out += '%'; break;
    default: break;
    }
}

// A fraction section: whole part (when it has placeholders of its own),
// numerator right-aligned in its placeholders, "/", denominator either
// fixed digits or left-aligned in its placeholders.
void RenderFraction(const TMaskSection& section, double magnitude, std::string& out) {
    // With "# ?/?" and 2.75, the "#" is the whole part, the "?" before the bar the numerator and
    // the "?" after it the denominator, giving "2 3/4". With "?/?" there is no whole part and the
    // result is "11/4".
    const auto& tokens = section.Tokens;
    const int slash = section.FractionPos;
    const int count = static_cast<int>(tokens.size());
    // The unbroken run of placeholders before the bar is the numerator; a placeholder further left
    // makes a whole part.
    int numeratorStart = slash;
    while (numeratorStart > 0 && IsDigitKind(tokens[static_cast<size_t>(numeratorStart - 1)].kind))
        --numeratorStart;
    bool hasWhole = false;
    for (int k = 0; k < numeratorStart; ++k)
        if (IsDigitKind(tokens[static_cast<size_t>(k)].kind)) hasWhole = true;
    int denominatorEnd = slash + 1, placeholders = 0;
    long long fixedDenominator = 0;
    while (denominatorEnd < count && IsDigitKind(tokens[static_cast<size_t>(denominatorEnd)].kind)) {
        ++placeholders;
        ++denominatorEnd;
    }
    if (placeholders == 0 && denominatorEnd < count && IsDigitText(tokens[static_cast<size_t>(denominatorEnd)]))
        // A fixed denominator such as "/16" or "/100" (its zeros are '0' tokens).
        while (denominatorEnd < count && fixedDenominator < 100000000) {
            const TMaskToken& token = tokens[static_cast<size_t>(denominatorEnd)];
            if (IsDigitText(token)) fixedDenominator = fixedDenominator * 10 + (token.text[0] - '0');
            else if (token.kind == mkDigitZero) fixedDenominator *= 10;
            else break;
            ++denominatorEnd;
        }

    double whole = std::floor(magnitude);
    const double part = magnitude - whole;
    long long numerator = 0, denominator = 1;
    if (fixedDenominator > 0) {
        denominator = fixedDenominator;
        // The value is rounded to the nearest part of the fixed denominator: 0.3 in sixteenths is
        // 4.8 and gives 5/16.
        numerator = std::llround(part * static_cast<double>(denominator));
    } else {
        long long maxDenominator = 1;
        // The limit is the largest number that fits the placeholders: two give 99, and seven or
        // more give 9999999. A denominator without placeholders is treated as having one.
        for (int i = 0; i < std::min(std::max(placeholders, 1), 7); ++i) maxDenominator *= 10;
        NearestFraction(part, maxDenominator - 1, numerator, denominator);
    }
    if (numerator == denominator && hasWhole) {
        whole += 1;
        numerator = 0;
    }
    // Without a whole part the numerator takes the whole value; past the
    // range of an integer it is written from the double instead.
    std::string wideNumerator;
    if (!hasWhole) {
        // The sum is made in double first because converting a double outside the range of long
        // long is undefined. The limit lies a little below that range.
        const double total = whole * static_cast<double>(denominator) + static_cast<double>(numerator);
        if (total >= 9.0e18) wideNumerator = FixedText(total, 0, false, TFormatSettings());
        else numerator += static_cast<long long>(whole) * denominator;
    }

    std::string wholeDigits;
    // A zero whole part leaves its "#" blank when there is a fraction, so 0.5 in "# ?/?" is "
    // 1/2". With no fraction either, a "0" is supplied, so the value does not vanish.
    if (hasWhole && whole > 0) wholeDigits = FixedText(whole, 0, false, TFormatSettings());
    else if (hasWhole && numerator == 0) wholeDigits = "0";
    IntegerPass(tokens, 0, numeratorStart - 1, wholeDigits, out);

    if (hasWhole && numerator == 0) {
        // No fraction to show: its place is kept blank.
        for (int k = numeratorStart; k < denominatorEnd; ++k) out += ' ';
    } else {
        // The digits left over go in front, so the improper numerator "11" shows completely in a
        // single placeholder.
        IntegerPass(tokens, numeratorStart, slash - 1,
                    wideNumerator.empty() ? std::to_string(numerator) : wideNumerator, out, true);
        out += '/';
        if (fixedDenominator > 0) {
            out += std::to_string(fixedDenominator);
        } else {
            const std::string digits = std::to_string(denominator);
            size_t next = 0;
            for (int k = slash + 1; k < denominatorEnd; ++k) {
                const TMaskKind kind = tokens[static_cast<size_t>(k)].kind;
                if (next < digits.size()) out += digits[next++];
                else if (kind == mkDigitSpace) out += ' ';
                else if (kind == mkDigitZero) out += '0';
            }
            // Denominator digits beyond the placeholders still have to show, or the fraction would
            // have another value.
            out.append(digits, next);
        }
    }
    // Behind the denominator just literals are written; a further placeholder gives nothing.
    for (int k = denominatorEnd; k < count; ++k) AppendLiteral(tokens[static_cast<size_t>(k)], out);
}

// The element n is 10 to the power n. The last one, 10^19, is the largest power of ten a uint64_t
// holds.
constexpr uint64_t kUnits[] = {1ull,
                               10ull,
                               100ull,
                               1000ull,
                               10000ull,
                               100000ull,
                               1000000ull,
                               10000000ull,
                               100000000ull,
                               1000000000ull,
                               10000000000ull,
                               100000000000ull,
                               1000000000000ull,
                               10000000000000ull,
                               100000000000000ull,
                               1000000000000000ull,
                               10000000000000000ull,
                               100000000000000000ull,
                               1000000000000000000ull,
                               10000000000000000000ull};
constexpr int kMaxPlainDecimals = 9;

// A plain number section (TPlainNumber) of a value with a short decimal
// form, rounded in integers exactly as RoundFixed rounds its digits; false
// when the value or the settings need the general passes.
bool RenderPlainNumber(const TPlainNumber& plain, double magnitude, const TFormatSettings& settings,
                       std::string& out) {
    // The number is worked with as `scaled` divided by 10 to the power `scale`, so splitting and
    // rounding are exact integer steps. Each refusal comes before the first append, and the caller
    // can continue with the same `out`, which already holds the sign.
    const std::string& separator = settings.thousandSeparator;
    const bool thousands = plain.Thousands;
    // Placeholders take the grouped digits one character each; a separator
    // of one byte is one character.
    if ((thousands && separator.size() > 1) || plain.Decimals > kMaxPlainDecimals) return false;
    uint64_t scaled = 0;
    int scale = 0;
    if (magnitude != 0 && !ShortDecimal(magnitude, scaled, scale)) return false;
    // The scale is used as an index into kUnits.
    if (scale >= static_cast<int>(std::size(kUnits))) return false;
    const int decimals = plain.Decimals;
    uint64_t whole = 0, fraction = 0;
    // With enough decimals nothing is rounded and the fraction is widened: 1.5 is 15 with scale 1,
    // and for three decimals the fraction is 5 * 100 = 500.
    if (scale <= decimals) {
        whole = scaled / kUnits[scale];
        fraction = scaled % kUnits[scale] * kUnits[decimals - scale];
    } else {
        const uint64_t unit = kUnits[scale - decimals];
        // 12.345 is 12345 with scale 3. For two decimals the unit is 10, 1234 is kept and the
        // remainder 5 raises it to 1235, which splits into 12 and 35. Rounding before the split
        // lets a carry reach the whole part.
        uint64_t kept = scaled / unit;
        if (scaled % unit >= unit / 2) ++kept;  // halves away from zero
        whole = kept / kUnits[decimals];
        fraction = kept % kUnits[decimals];
    }
    char digits[24];
    size_t digitCount = 0;
    // A zero whole part gives no digits, as in RenderDigits, and the placeholders decide whether a
    // zero shows.
    if (whole > 0) digitCount = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, whole).ptr - digits);
    // Leading zeros of '0' placeholders are grouped like digits ("0,000").
    size_t padded = digitCount;
    if (thousands && padded < static_cast<size_t>(plain.IntegerZeros)) padded = static_cast<size_t>(plain.IntegerZeros);
    // One separator follows every three digits counted from the right, none before the first:
    // seven digits give 6 / 3 = 2.
    const size_t separators = thousands && padded > 0 ? (padded - 1) / 3 * separator.size() : 0;
    const size_t shown = padded + separators;
    out += plain.Prefix;
    const size_t places = plain.IntegerPlaceholders.size();
    // These are the leftmost placeholders that get no character. Separators count as shown because
    // they take placeholders: 1234 in "#,##0" has 5 characters for 4 places, so nothing is filled.
    for (size_t i = 0; i + shown < places; ++i) {
        const TMaskKind kind = plain.IntegerPlaceholders[i];
        if (kind == mkDigitZero) out += '0';
        else if (kind == mkDigitSpace) out += ' ';
    }
    for (size_t i = 0; i < padded; ++i) {
        // A separator is due when the number of digits still to write is a multiple of three; in
        // 1234 that is before the 2.
        if (i > 0 && separators > 0 && (padded - i) % 3 == 0) out += separator;
        const size_t zeros = padded - digitCount;
        out += i < zeros ? '0' : digits[i - zeros];
    }
    if (plain.DecimalPoint) {
        out += settings.decimalSeparator;
        char text[24];
        auto end = std::to_chars(text, text + sizeof text, fraction).ptr;
        const size_t length = static_cast<size_t>(end - text);
        // The fraction is an integer without its leading zeros, so they are put back: 5 with three
        // decimals becomes "005". For "0." the text "0" is not written and the point stands alone.
        out.append(static_cast<size_t>(decimals) - std::min(length, static_cast<size_t>(decimals)), '0');
        if (decimals > 0) out.append(text, length);
    }
    out += plain.Suffix;
    return true;
}

std::string RenderNumber(const TMaskSection& section, double value, const TFormatSettings& settings) {
    // Scaling comes before rounding, so the decimals apply to the value as shown: 0.1234 in "0.0%"
    // becomes 12.34 and shows 12.3%. A value from ChooseSection that is already a magnitude gets
    // no sign here.
    double magnitude = std::fabs(value);
    for (int k = 0; k < section.TrailingCommas; ++k) magnitude /= 1000;
    if (section.Flags & msPercent) magnitude *= 100;
    // The sign goes in front of the whole section, as the sheet shows it
    // ("000" renders -5 as -005, "$0" as -$5).
    std::string out(value < 0 ? "-" : "");
    if (section.General) {
        for (const TMaskToken& token : section.Tokens) {
            if (token.kind == mkGeneral) out += GeneralFloatText(std::fabs(value), settings);
            else AppendLiteral(token, out);
        }
        return out;
    }
    if (section.Plain && RenderPlainNumber(*section.Plain, magnitude, settings, out)) return out;
    if (section.FractionPos >= 0) {
        RenderFraction(section, magnitude, out);
    } else if (section.ExponentPos >= 0) {
        RenderExponent(section, magnitude, settings, out);
    } else {
        const int last = static_cast<int>(section.Tokens.size()) - 1;
        std::string intDigits, fraction;
        RoundFixed(DecimalDigits(magnitude), FractionPlaceholders(section, last), intDigits, fraction);
        RenderDigits(section, last, intDigits, fraction, (section.Flags & msThousands) != 0, settings, out);
    }
    return out;
}

// The limit must be exactly zero. "[<0](0)" shows -5 as (5), whereas a section for "[<-10]" does
// not stand for the negative numbers as such and keeps the minus sign.
bool IsNegativeCondition(const TMaskSection& section) {
    return (section.Condition == mcLess || section.Condition == mcLessEqual) && section.ConditionLimit == 0;
}

bool IsPositiveCondition(const TMaskSection& section) {
    return (section.Condition == mcGreater || section.Condition == mcGreaterEqual) && section.ConditionLimit == 0;
}

// The section a value is shown through, and in `shown` the value it shows
// (the magnitude where the section is the one for negative numbers, whose
// own literals show the sign). Without conditions: the second section for
// negative values, the third for zero, else the first. With a condition in
// one of the first two sections, those take their conditions in order and
// the section after them is the else branch; null: no section fits.
const TMaskSection* ChooseSection(const std::array<std::unique_ptr<TMaskSection>, 4>& sections,
                                  double value, double& shown) {
    const TMaskSection* first = sections[0].get();
    const TMaskSection* second = sections[1].get();
    shown = value;
    const bool firstConditional = first && first->Condition != mcNone;
    const bool secondConditional = second && second->Condition != mcNone;
    // Without a second section a negative value goes through the first one unchanged, and
    // RenderNumber writes the minus sign.
    if (!firstConditional && !secondConditional) {
        if (value < 0 && second) {
            shown = -value;
            return second;
        }
        if (value == 0 && sections[2]) return sections[2].get();
        return first;
    }
    // A first section without a condition of its own keeps its place in the
    // sign rule: the values from zero up (above zero with a third section).
    const bool firstHolds = firstConditional ? first->HoldsFor(value)
                                             : first && (sections[2] ? value > 0 : value >= 0);
    if (firstHolds) {
        if (value < 0 && IsNegativeCondition(*first)) shown = -value;
        return first;
    }
    // If the second section has no condition, the first one has, since the case without conditions
    // has returned above. So `first` is not null where it is read further down.
    if (secondConditional) {
        // With "[<100]0;[<1000]0.0;#" the value 5000 passes neither test and takes the third
        // section. If that is missing, null sends it to the general form.
        if (second->HoldsFor(value)) {
            if (value < 0 && IsNegativeCondition(*second)) shown = -value;
            return second;
        }
        return sections[2].get();
    }
    // The else branch after a conditional first section; it is the section
    // of the negative numbers when the first takes those from zero up.
    if (value < 0 && second && IsPositiveCondition(*first)) shown = -value;
    // In "[>0]0;(0)" the value -5 comes here as a magnitude and shows as (5). In "[>=100]0.0;0"
    // the limit is not zero, so -5 keeps its minus sign.
    return second;
}

}  // namespace

// Limits are compared exactly and with the unscaled value, before percent or trailing commas
// apply. A section without a condition holds for each value.
bool TMaskSection::HoldsFor(double value) const {
    switch (Condition) {
    case mcLess: return value < ConditionLimit;
    case mcLessEqual: return value <= ConditionLimit;
    case mcEqual: return value == ConditionLimit;
    case mcNotEqual: return value != ConditionLimit;
    case mcGreater: return value > ConditionLimit;
    case mcGreaterEqual: return value >= ConditionLimit;
    default: return true;
    }
}

std::shared_ptr<const TCompiledMask> CompileMask(std::string_view text) {
    if (MaskLength(text) > kMaxMaskLength)
        throw EExcelMaskError("Format string more than 255 characthers");
    auto compiled = std::make_shared<TCompiledMask>();
    // SetMask compares with this copy to recognise the mask already in use.
    compiled->Text = text;
    // This one text is matched as a whole, and FormatNumber tests the flag before it looks at the
    // sections.
    compiled->ByteSize = text == "##,_b_y_t_e_s";
    bool inQuotes = false;
    size_t start = 0;
    // The loop ends with the fourth section, so text behind a fourth ";" is ignored. It also
    // visits the position after the last character, which closes the final section even while a
    // quoted text is open.
    int slot = 0;
    // Cuts at each ";" outside quoted texts; an escaped character (a quote
    // or ";" after a backslash) neither cuts nor opens a quoted text.
    for (size_t i = 0; i <= text.size() && slot < 4; ++i) {
        if (i < text.size() && text[i] == '"') inQuotes = !inQuotes;
        else if (i + 1 < text.size() && text[i] == '\\' && !inQuotes) ++i;
        else if (i == text.size() || (text[i] == ';' && !inQuotes)) {
            // An empty part still uses up its slot and leaves it null, so the sections behind it
            // keep their places.
            std::string_view part = text.substr(start, i - start);
            if (!part.empty())
                compiled->Sections[static_cast<size_t>(slot)] =
                    std::make_unique<TMaskSection>(TSectionCompiler(part, slot).Compile());
            ++slot;
            start = i + 1;
        }
    }
    return compiled;
}

// Only the address is kept: the settings must outlive the mask, and a change to them shows in the
// next formatted value.
TExcelMask::TExcelMask(const TFormatSettings& settings) : settings_(&settings) {}

void TExcelMask::SetMask(const std::string& text) {
    if (current_ && current_->Text == text) return;
    if (auto found = compiled_.find(text); found != compiled_.end()) {
        current_ = found->second;
        return;
    }
    // Compiling may throw for a text that is too long. It happens before anything is changed, so
    // the former mask stays in use.
    auto compiled = CompileMask(text);
    // A program setting ever new texts keeps a bounded cache.
    if (compiled_.size() >= kMaxCachedMasks) compiled_.clear();
    // Emptying the cache does not harm a mask in use, since shared ownership keeps it alive.
    compiled_.emplace(text, compiled);
    current_ = std::move(compiled);
}

// Bypasses the cache. A null pointer is accepted and returns FormatNumber to the general form.
void TExcelMask::SetCompiled(const std::shared_ptr<const TCompiledMask>& compiled) {
    if (current_ != compiled) current_ = compiled;
}

const std::string& TExcelMask::MaskText() const {
    // The empty text is static because a reference is returned. A reference to a real mask text
    // holds while that compiled mask is owned by someone.
    static const std::string none;
    return current_ ? current_->Text : none;
}

std::string TExcelMask::FormatNumber(double value, bool date1904) const {
    const TFormatSettings& settings = *settings_;
    if (!current_) return GeneralFloatText(value, settings);
    if (current_->ByteSize) return RenderByteSize(value, settings);
    double shown = value;
    // The general form below uses `value` and not `shown`, because `shown` may have lost its sign
    // in favour of literals that are then not printed.
    const TMaskSection* section = ChooseSection(current_->Sections, value, shown);
    if (!section || section->Tokens.empty() || (section->Flags & msText))
        return GeneralFloatText(value, settings);
    if (section->Flags & msDateTime) return RenderDateTime(*section, shown, date1904, settings);
    return RenderNumber(*section, shown, settings);
}

// Collects the distinct literals that may surround a shown number, such as currency signs and
// units, in order of first appearance. A quoted " kg" is one entry, while characters written
// without quotes are separate tokens and separate entries.
std::vector<std::string> MaskLiteralTexts(const TCompiledMask& mask) {
    std::vector<std::string> texts;
    for (const auto& section : mask.Sections) {
        // A date's separators are no literal beside a number's digits.
        if (!section || (section->Flags & msDateTime) != 0) continue;
        for (const TMaskToken& token : section->Tokens) {
            if (token.kind != mkText && token.kind != mkChar) continue;
            const std::string& text = token.text;
            // Parentheses stand for a minus sign; a fraction bar or a
            // colon is part of the number shown.
            if (text.empty() || text.find_first_not_of("0123456789+-., ()/:") == std::string::npos) continue;
            if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
        }
    }
    return texts;
}
