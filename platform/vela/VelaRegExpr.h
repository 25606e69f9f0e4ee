#pragma once
// The base library's regular expressions, on PCRE2 in UTF mode: patterns and
// texts are UTF-8 and match code points (a Chinese character is one "."),
// \d and \s are the ASCII classes. Matching runs under match, depth and heap
// limits, so a pattern that backtracks badly on a long cell (a cell holds up
// to 32,767 characters) fails with an error instead of running away.
// A pattern that one object matches many times is compiled to machine code
// after its first few matches; its answers and errors stay the same.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A pattern that does not compile, or a match that reached its limits.
class EVelaRegExprError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One compiled pattern. Holders that match the same pattern many times keep
// one of these instead of recompiling. One object matches on one thread at
// a time (it keeps its match data from match to match).
class TVelaRegExpr {
public:
    // Raises EVelaRegExprError naming the pattern when it does not compile.
    explicit TVelaRegExpr(std::string_view pattern);
    ~TVelaRegExpr();
    TVelaRegExpr(TVelaRegExpr&&) noexcept;
    TVelaRegExpr& operator=(TVelaRegExpr&&) noexcept;

    const std::string& Pattern() const;
    // The fewest characters a match can span; 0 when the pattern may match
    // the empty text, or when that is not known.
    std::size_t MinLength() const;
    // For each ASCII digit, the least digit the pattern does not tell it
    // from: a text with each digit written so gets the same answers, match
    // offsets and errors as the text itself. Nothing when the pattern may
    // tell digits apart in a way this reading does not know.
    const std::optional<std::array<char, 10>>& DigitRepresentatives() const;
    // True when the pattern matches anywhere in text.
    bool Exec(std::string_view text) const;
    // The first match starting at byte `from` or after it, as byte offsets.
    struct TMatch {
        std::size_t start = 0;
        std::size_t end = 0;
    };
    std::optional<TMatch> Find(std::string_view text, std::size_t from = 0) const;
    // Text with every match replaced: literally when useSubstitution is
    // false, otherwise with $1, ${name} and $$ standing for groups and "$".
    std::string Replace(std::string_view text, std::string_view replacement, bool useSubstitution) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

// True when the expression matches anywhere in text.
bool ExecRegExpr(std::string_view expression, std::string_view text);
// Text with every match of the expression replaced (see TVelaRegExpr::Replace).
std::string ReplaceRegExpr(std::string_view expression, std::string_view text, std::string_view replacement,
                           bool useSubstitution);
