#define PCRE2_CODE_UNIT_WIDTH 8
#include "VelaRegExpr.h"

#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "VelaKeptAnswers.h"
#include "VelaText.h"

namespace {

// Backtracking steps, backtracking depth and heap of one match. PCRE2 keeps
// its backtracking frames on the heap, so nothing recurses on the stack; the
// limits bound time and memory. A repeated group over the longest cell
// (32,767 characters) needs a depth of about one per character, well inside
// the depth limit; a pattern that backtracks exponentially hits the step
// limit within a fraction of a second.
constexpr uint32_t kMatchLimit = 5'000'000;
constexpr uint32_t kDepthLimit = 250'000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;
// A pattern is compiled to machine code once it has been matched this many
// times: a holder that matches it over a column pays for the compile once,
// a pattern matched once or twice never does.
constexpr unsigned kMatchesBeforeJit = 8;

struct TCodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct TMatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct TMatchContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

std::string ErrorText(int code) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "error " + std::to_string(code);
    return reinterpret_cast<const char*>(buffer);
}

// Whether the text is well-formed UTF-8 as PCRE2 checks a subject: no
// stray continuation byte, no cut-off sequence, no overlong form, no
// surrogate, nothing beyond U+10FFFF.
bool IsWellFormedUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p < end) {
        const std::ptrdiff_t left = end - p;
        if (left >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        } else if (left >= 4) {
            // A tail of ASCII, read as two overlapping halves.
            std::uint32_t low, high;
            std::memcpy(&low, p, sizeof low);
            std::memcpy(&high, end - 4, sizeof high);
            if (((low | high) & 0x80808080u) == 0) return true;
        } else if (((p[0] | p[left / 2] | p[left - 1]) & 0x80) == 0) {
            return true;  // one to three bytes of ASCII
        }
        // A run of three-byte characters (most Chinese text) without the
        // checks of the rarer leads.
        while (end - p >= 3 && p[0] >= 0xE1 && p[0] <= 0xEF && p[0] != 0xED && (p[1] & 0xC0) == 0x80 &&
               (p[2] & 0xC0) == 0x80)
            p += 3;
        if (p == end) return true;
        const unsigned lead = *p;
        auto continues = [&](std::ptrdiff_t n) {
            if (end - p <= n) return false;
            for (std::ptrdiff_t i = 1; i <= n; ++i)
                if ((p[i] & 0xC0) != 0x80) return false;
            return true;
        };
        if (lead < 0x80) {
            ++p;
        } else if (lead < 0xC2) {
            return false;
        } else if (lead < 0xE0) {
            if (!continues(1)) return false;
            p += 2;
        } else if (lead < 0xF0) {
            if (!continues(2) || (lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] > 0x9F)) return false;
            p += 3;
        } else if (lead < 0xF5) {
            if (!continues(3) || (lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F)) return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

// Patterns whose whole meaning is a test of each character for blankness
// (\s the ASCII white space, \h the horizontal blanks), or of the text for
// a character: rule files ask these of nearly every cell ("is the cell
// empty", "has it any text"), and they are answered without entering the
// matcher, with the matcher's answer.
enum class TShortcut : std::uint8_t {
    kNone,
    kAllBlank,      // ^[\s\h]*$ or ^\s*$: every character is blank; the match spans the text
    kFirstNonBlank, // [^\s\h] or \S: the first character that is not blank
    kRestOfText,    // (?s).+ : from the offset to the end
};

struct TShortcutPattern {
    std::string_view text;
    TShortcut shortcut;
    bool horizontal;  // \h blanks too, not only \s
};

constexpr TShortcutPattern kShortcutPatterns[] = {
    {"^[\\s\\h]*$", TShortcut::kAllBlank, true},     {"^\\s*$", TShortcut::kAllBlank, false},
    {"[^\\s\\h]", TShortcut::kFirstNonBlank, true}, {"\\S", TShortcut::kFirstNonBlank, false},
    {"(?s).+", TShortcut::kRestOfText, false},
};

// The bytes of the blank character at p (\s: tab, line feed, vertical tab,
// form feed, carriage return, space; \h besides: U+00A0, U+1680, U+180E,
// U+2000 to U+200A, U+202F, U+205F, U+3000), 0 when it is no blank. The
// text is well-formed UTF-8.
std::size_t BlankLength(const unsigned char* p, const unsigned char* end, bool horizontal) {
    const unsigned c = *p;
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) ? 1 : 0;
    if (!horizontal) return 0;
    const std::ptrdiff_t left = end - p;
    if (c == 0xC2) return left >= 2 && p[1] == 0xA0 ? 2 : 0;
    if (left < 3) return 0;
    const unsigned b1 = p[1], b2 = p[2];
    switch (c) {
    case 0xE1: return (b1 == 0x9A && b2 == 0x80) || (b1 == 0xA0 && b2 == 0x8E) ? 3 : 0;
    case 0xE2:
        if (b1 == 0x80) return b2 <= 0x8A || b2 == 0xAF ? 3 : 0;
        return b1 == 0x81 && b2 == 0x9F ? 3 : 0;
    case 0xE3: return b1 == 0x80 && b2 == 0x80 ? 3 : 0;
    default: return 0;
    }
}

// The bytes of the well-formed UTF-8 character that starts with `lead`.
std::size_t CharLength(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

bool IsLimitError(int rc) {
    return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT;
}


// ------------------------------------------------------- digits told apart
//
// A pattern that never tells two ASCII digits apart (every item of it holds
// both or neither) runs the same steps on a text as on the text with one
// digit written for the other: same answer, same match offsets, same
// errors. Bills hold codes and numbers of many digits and few shapes, so a
// pattern's answers are kept by the text with each digit written as the
// least digit the pattern does not tell it from.

constexpr std::uint16_t kAllDigits = 0x3FF;

bool IsAsciiDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
std::uint32_t HexValue(char c) {
    return static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

// The digits of the code point range.
std::uint16_t DigitsIn(std::uint32_t low, std::uint32_t high) {
    std::uint16_t digits = 0;
    for (std::uint32_t d = '0'; d <= '9'; ++d)
        if (d >= low && d <= high) digits |= static_cast<std::uint16_t>(1u << (d - '0'));
    return digits;
}

// Reads one UTF-8 character of the pattern at `at` (no checks: the pattern
// compiled, so it is well-formed).
std::uint32_t ReadCodePoint(std::string_view p, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(p[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; i < length && at + i < p.size(); ++i) c = c << 6 | (static_cast<unsigned char>(p[at + i]) & 0x3F);
    at += length;
    return c;
}

// One item read at `at` (after its backslash when escaped): a character, or
// a class of characters given by its digits. False for what is not read
// here (the caller then keeps no answers).
struct TPatternItem {
    bool isChar = false;
    std::uint32_t c = 0;
    std::uint16_t digits = 0;
};

bool ReadEscape(std::string_view p, std::size_t& at, bool inClass, TPatternItem& item) {
    if (at >= p.size()) return false;
    const char e = p[at++];
    switch (e) {
    case 'd': case 'D': case 'w': case 'W':
        item = TPatternItem{false, 0, kAllDigits};
        return true;
    case 's': case 'S': case 'h': case 'H': case 'v': case 'V':
        item = TPatternItem{false, 0, 0};
        return true;
    case 'n': item = TPatternItem{true, '\n', 0}; return true;
    case 'r': item = TPatternItem{true, '\r', 0}; return true;
    case 't': item = TPatternItem{true, '\t', 0}; return true;
    case 'f': item = TPatternItem{true, '\f', 0}; return true;
    case 'e': item = TPatternItem{true, 0x1B, 0}; return true;
    case 'a': item = TPatternItem{true, 0x07, 0}; return true;
    case 'x': {
        std::uint32_t c = 0;
        if (at < p.size() && p[at] == '{') {
            const std::size_t close = p.find('}', at);
            if (close == std::string_view::npos || close == at + 1) return false;
            for (std::size_t i = at + 1; i < close; ++i) {
                if (!IsHexDigit(p[i]) || c > 0x10FFFF) return false;
                c = c * 16 + HexValue(p[i]);
            }
            at = close + 1;
        } else {
            for (int n = 0; n < 2 && at < p.size() && IsHexDigit(p[at]); ++n, ++at)
                c = c * 16 + HexValue(p[at]);
        }
        item = TPatternItem{true, c, 0};
        return true;
    }
    default: break;
    }
    // Assertions outside a class.
    if (!inClass && (e == 'b' || e == 'B' || e == 'A' || e == 'z' || e == 'Z' || e == 'G' || e == 'K')) {
        item = TPatternItem{false, 0, 0};
        return true;
    }
    // An escaped ASCII sign stands for itself.
    const auto u = static_cast<unsigned char>(e);
    if (u < 0x80 && std::ispunct(u)) {
        item = TPatternItem{true, u, 0};
        return true;
    }
    return false;
}

// One member of a class at `at`: an escape or a character.
bool ReadClassMember(std::string_view p, std::size_t& at, TPatternItem& item) {
    if (p[at] != '\\') {
        item = TPatternItem{true, ReadCodePoint(p, at), 0};
        return true;
    }
    ++at;
    return ReadEscape(p, at, true, item);
}

// The digits of the class that starts at `at` (on its "["); `at` ends after
// its "]".
bool ReadClass(std::string_view p, std::size_t& at, std::uint16_t& digits) {
    digits = 0;
    ++at;
    if (at < p.size() && p[at] == '^') ++at;
    bool first = true;
    while (at < p.size()) {
        if (p[at] == ']' && !first) {
            ++at;
            return true;
        }
        first = false;
        if (p[at] == '[' && at + 1 < p.size() && (p[at + 1] == ':' || p[at + 1] == '.' || p[at + 1] == '='))
            return false;
        TPatternItem item;
        if (!ReadClassMember(p, at, item)) return false;
        if (item.isChar && at + 1 < p.size() && p[at] == '-' && p[at + 1] != ']') {
            ++at;
            TPatternItem high;
            if (!ReadClassMember(p, at, high) || !high.isChar) return false;
            digits |= DigitsIn(item.c, high.c);
            continue;
        }
        digits |= item.isChar ? DigitsIn(item.c, item.c) : item.digits;
    }
    return false;
}

// After "{" at `at`: a repeat {n}, {n,} or {n,m}; `at` ends after its "}".
bool ReadRepeat(std::string_view p, std::size_t& at) {
    std::size_t i = at + 1;
    const std::size_t minStart = i;
    while (i < p.size() && IsAsciiDigit(static_cast<unsigned char>(p[i]))) ++i;
    if (i == minStart) return false;
    if (i < p.size() && p[i] == ',') {
        ++i;
        while (i < p.size() && IsAsciiDigit(static_cast<unsigned char>(p[i]))) ++i;
    }
    if (i >= p.size() || p[i] != '}') return false;
    at = i + 1;
    return true;
}

// After "(" at `at`: a group this reading knows ("(", "(?:", "(?=",
// "(?!", "(?<=", "(?<!", "(?>", options such as "(?s)" or "(?i:");
// `at` ends after its opening.
bool ReadGroupOpening(std::string_view p, std::size_t& at) {
    ++at;
    if (at >= p.size()) return false;
    if (p[at] == '*') return false;  // verbs and options of the whole pattern
    if (p[at] != '?') return true;
    ++at;
    if (at >= p.size()) return false;
    const std::string_view rest = p.substr(at);
    for (const std::string_view opening : {":", "=", "!", "<=", "<!", ">"})
        if (rest.substr(0, opening.size()) == opening) {
            at += opening.size();
            return true;
        }
    std::size_t i = at;
    while (i < p.size() && std::strchr("imsn-", p[i]) && p[i] != '\0') ++i;
    if (i == at || i >= p.size() || (p[i] != ')' && p[i] != ':')) return false;
    at = i + 1;
    return true;
}

// The least digit each digit is not told apart from, or nothing when the
// pattern tells every digit apart or holds what this reading does not know
// (back references, named groups, verbs, comments, extended syntax...).
std::optional<std::array<char, 10>> DigitRepresentatives(std::string_view p) {
    std::vector<std::uint16_t> sets;
    bool repeatable = false;  // whether a "{" here can begin a repeat
    for (std::size_t at = 0; at < p.size();) {
        const char c = p[at];
        switch (c) {
        case '\\': {
            ++at;
            TPatternItem item;
            const std::size_t escape = at;
            if (!ReadEscape(p, at, false, item)) return std::nullopt;
            sets.push_back(item.isChar ? DigitsIn(item.c, item.c) : item.digits);
            // A "{" after an assertion is read as characters: their digits
            // then count, which at worst keeps fewer answers.
            repeatable = !std::strchr("bBAzZGK", p[escape]);
            break;
        }
        case '[': {
            std::uint16_t digits = 0;
            if (!ReadClass(p, at, digits)) return std::nullopt;
            sets.push_back(digits);
            repeatable = true;
            break;
        }
        case '(':
            if (!ReadGroupOpening(p, at)) return std::nullopt;
            repeatable = false;
            break;
        case ')':
            ++at;
            repeatable = true;
            break;
        case '|': case '^': case '$':
            ++at;
            repeatable = false;
            break;
        case '*': case '+': case '?':
            ++at;
            if (at < p.size() && (p[at] == '+' || p[at] == '?')) ++at;
            repeatable = false;
            break;
        case '{':
            if (repeatable && ReadRepeat(p, at)) {
                if (at < p.size() && (p[at] == '+' || p[at] == '?')) ++at;
                repeatable = false;
                break;
            }
            ++at;  // a "{" that begins no repeat is a character
            repeatable = true;
            break;
        default: {
            const std::uint32_t cp = ReadCodePoint(p, at);
            sets.push_back(DigitsIn(cp, cp));
            repeatable = true;
            break;
        }
        }
    }
    std::array<char, 10> representative{};
    bool merged = false;
    for (int d = 0; d < 10; ++d) {
        representative[static_cast<std::size_t>(d)] = static_cast<char>('0' + d);
        for (int e = 0; e < d; ++e) {
            const bool same = std::all_of(sets.begin(), sets.end(), [&](std::uint16_t set) {
                return ((set >> d) & 1) == ((set >> e) & 1);
            });
            if (same) {
                representative[static_cast<std::size_t>(d)] = static_cast<char>('0' + e);
                merged = true;
                break;
            }
        }
    }
    if (!merged) return std::nullopt;
    return representative;
}

}  // namespace

struct TVelaRegExpr::TImpl {
    std::string pattern;
    std::unique_ptr<pcre2_code, TCodeDeleter> code;
    std::unique_ptr<pcre2_match_context, TMatchContextDeleter> context;
    // Kept from match to match with the heap frames the matching grew in
    // it, so that matching a pattern over many cells allocates nothing.
    std::unique_ptr<pcre2_match_data, TMatchDataDeleter> data;
    unsigned matches = 0;
    bool jitted = false;
    std::size_t minLength = 0;
    TShortcut shortcut = TShortcut::kNone;
    bool horizontal = false;

    // Answers from the start of a text, kept by the text with its digits
    // written as their representatives (see DigitRepresentatives); only
    // answers, never errors. Offsets within a kept text fit a byte.
    struct TAnswer {
        int rc = 0;
        std::uint8_t start = 0;
        std::uint8_t end = 0;
    };
    std::optional<std::array<char, 10>> digitRepresentatives;
    TKeptAnswers<TAnswer> answers;

    // One match from the start of the text, as Match, with the kept answer
    // when there is one; start and end are the match's offsets.
    int MatchFromStart(std::string_view text, std::size_t& start, std::size_t& end) {
        if (const TAnswer* kept = answers.Find(text)) {
            start = kept->start;
            end = kept->end;
            return kept->rc;
        }
        const int rc = Match(text, 0);
        TAnswer answer{rc, 0, 0};
        if (rc >= 0) {
            const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
            start = offsets[0];
            end = offsets[1];
            answer.start = static_cast<std::uint8_t>(start);
            answer.end = static_cast<std::uint8_t>(end);
        }
        if (rc >= 0 || rc == PCRE2_ERROR_NOMATCH) answers.Keep(answer);
        return rc;
    }

    // The match a shortcut pattern gives from `from`: false when the text
    // or the offset is one the matcher must judge (it is not well-formed,
    // or `from` is inside a character); else `found` tells whether there is
    // a match and `match` where it lies.
    bool Shortcut(std::string_view text, std::size_t from, bool& found, TMatch& match) const {
        if (shortcut == TShortcut::kNone || from > text.size() ||
            (from < text.size() && (text[from] & 0xC0) == 0x80) || !IsWellFormedUtf8(text))
            return false;
        const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
        const unsigned char* const end = begin + text.size();
        found = false;
        switch (shortcut) {
        case TShortcut::kAllBlank:
            // Anchored at the start of the text: no match from further on.
            if (from > 0) return true;
            for (const unsigned char* p = begin; p < end;) {
                const std::size_t length = BlankLength(p, end, horizontal);
                if (length == 0) return true;
                p += length;
            }
            found = true;
            match = TMatch{0, text.size()};
            return true;
        case TShortcut::kFirstNonBlank:
            for (const unsigned char* p = begin + from; p < end;) {
                const std::size_t length = BlankLength(p, end, horizontal);
                if (length == 0) {
                    found = true;
                    const auto start = static_cast<std::size_t>(p - begin);
                    match = TMatch{start, start + CharLength(*p)};
                    return true;
                }
                p += length;
            }
            return true;
        case TShortcut::kRestOfText:
            found = from < text.size();
            match = TMatch{from, text.size()};
            return true;
        case TShortcut::kNone: break;
        }
        return false;
    }

    // One match from `from`. The compiled code answers first; where it fails
    // with an error (its own stack or the limits, which it counts in its own
    // way, or a text that is not UTF-8) the interpreter matches again, so
    // that errors and their messages are the interpreter's.
    // The compiled code is entered directly, without the checks of
    // pcre2_match, where the text is well-formed and `from` starts a
    // character: pcre2_match would check just that before entering it.
    int Match(std::string_view text, std::size_t from) {
        if (!jitted && ++matches == kMatchesBeforeJit) jitted = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
        const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
        if (jitted && from <= text.size() && (from == text.size() || (text[from] & 0xC0) != 0x80) &&
            IsWellFormedUtf8(text)) {
            const int rc = pcre2_jit_match(code.get(), subject, text.size(), from, 0, data.get(), context.get());
            if (rc >= 0 || rc == PCRE2_ERROR_NOMATCH) return rc;
        }
        return pcre2_match(code.get(), subject, text.size(), from, PCRE2_NO_JIT, data.get(), context.get());
    }

    [[noreturn]] void RaiseMatchError(int rc) const {
        if (IsLimitError(rc))
            throw EVelaRegExprError("The regular expression \"" + pattern +
                                    "\" needs too many steps on a text of this length (" + ErrorText(rc) + ")");
        throw EVelaRegExprError("The regular expression \"" + pattern + "\" failed: " + ErrorText(rc));
    }
};

TVelaRegExpr::TVelaRegExpr(std::string_view pattern) : impl_(std::make_unique<TImpl>()) {
    impl_->pattern = std::string(pattern);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF, &error, &offset, nullptr);
    if (!code)
        throw EVelaRegExprError("The regular expression \"" + impl_->pattern + "\" is not valid: " +
                                ErrorText(error) + " at offset " + std::to_string(offset));
    impl_->code.reset(code);
    impl_->context.reset(pcre2_match_context_create(nullptr));
    if (!impl_->context) throw std::bad_alloc();
    pcre2_set_match_limit(impl_->context.get(), kMatchLimit);
    pcre2_set_depth_limit(impl_->context.get(), kDepthLimit);
    pcre2_set_heap_limit(impl_->context.get(), kHeapLimitKiB);
    impl_->data.reset(pcre2_match_data_create_from_pattern(impl_->code.get(), nullptr));
    if (!impl_->data) throw std::bad_alloc();
    for (const TShortcutPattern& known : kShortcutPatterns)
        if (pattern == known.text) {
            impl_->shortcut = known.shortcut;
            impl_->horizontal = known.horizontal;
        }
    impl_->digitRepresentatives = ::DigitRepresentatives(pattern);
    // A shortcut pattern, or one that may tell digits apart in a way the
    // reading does not know, keeps no answers.
    if (impl_->shortcut == TShortcut::kNone && impl_->digitRepresentatives)
        impl_->answers.WriteDigitsAs(*impl_->digitRepresentatives);
    else
        impl_->answers.Stop();
    uint32_t minLength = 0;
    if (pcre2_pattern_info(impl_->code.get(), PCRE2_INFO_MINLENGTH, &minLength) == 0) impl_->minLength = minLength;
}

TVelaRegExpr::~TVelaRegExpr() = default;
TVelaRegExpr::TVelaRegExpr(TVelaRegExpr&&) noexcept = default;
TVelaRegExpr& TVelaRegExpr::operator=(TVelaRegExpr&&) noexcept = default;

const std::string& TVelaRegExpr::Pattern() const { return impl_->pattern; }

std::size_t TVelaRegExpr::MinLength() const { return impl_->minLength; }

const std::optional<std::array<char, 10>>& TVelaRegExpr::DigitRepresentatives() const {
    return impl_->digitRepresentatives;
}

bool TVelaRegExpr::Exec(std::string_view text) const {
    bool found = false;
    TMatch match;
    if (impl_->Shortcut(text, 0, found, match)) return found;
    const int rc = impl_->MatchFromStart(text, match.start, match.end);
    if (rc >= 0) return true;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    impl_->RaiseMatchError(rc);
}

std::optional<TVelaRegExpr::TMatch> TVelaRegExpr::Find(std::string_view text, std::size_t from) const {
    bool found = false;
    TMatch match;
    if (impl_->Shortcut(text, from, found, match)) return found ? std::optional<TMatch>(match) : std::nullopt;
    int rc = 0;
    if (from == 0) {
        rc = impl_->MatchFromStart(text, match.start, match.end);
    } else {
        rc = impl_->Match(text, from);
        if (rc >= 0) {
            const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(impl_->data.get());
            match = TMatch{offsets[0], offsets[1]};
        }
    }
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) impl_->RaiseMatchError(rc);
    // \K in a lookaround can end a match before its start: no span.
    if (match.end < match.start) impl_->RaiseMatchError(PCRE2_ERROR_BADSUBSPATTERN);
    return match;
}

std::string TVelaRegExpr::Replace(std::string_view text, std::string_view replacement,
                                  bool useSubstitution) const {
    // Replacing runs in the interpreter alone: its limits and errors are the
    // ones a caller has always had.
    uint32_t options = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_NO_JIT;
    if (!useSubstitution) options |= PCRE2_SUBSTITUTE_LITERAL;
    std::string output(text.size() + replacement.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        PCRE2_SIZE length = output.size();
        const int rc = pcre2_substitute(impl_->code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                        0, options, nullptr, impl_->context.get(),
                                        reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
                                        reinterpret_cast<PCRE2_UCHAR*>(output.data()), &length);
        if (rc >= 0) {
            output.resize(length);
            return output;
        }
        if (rc != PCRE2_ERROR_NOMEMORY || attempt > 0) impl_->RaiseMatchError(rc);
        // The first try told the length needed (with its terminating zero).
        output.assign(length, '\0');
    }
    impl_->RaiseMatchError(PCRE2_ERROR_NOMEMORY);
}

bool ExecRegExpr(std::string_view expression, std::string_view text) {
    return TVelaRegExpr(expression).Exec(text);
}

std::string ReplaceRegExpr(std::string_view expression, std::string_view text, std::string_view replacement,
                           bool useSubstitution) {
    return TVelaRegExpr(expression).Replace(text, replacement, useSubstitution);
}
