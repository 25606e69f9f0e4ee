/*
 * Turns an arithmetic text into a number in two ways that agree on the value. The parser works by
 * recursive descent, Sum calling Product, Product calling Unary and Unary calling Primary, which
 * returns to Sum inside parentheses; the shared position pos_ moves forward as text is consumed.
 * The cached evaluator first tries a quick reading of plain decimals, then a small table of
 * earlier results, and runs the parser only when both miss. Errors leave as exceptions that quote
 * the whole text.
 */
#include "KiroExpression.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "KiroIntf.h"

namespace {

class ExpressionParser {
public:
    explicit ExpressionParser(const std::string& text) : text_(text) {}

    double Parse() {
        SkipBlanks();
        if (pos_ == text_.size()) return 0.0;
        const double value = Sum();
        SkipBlanks();
        // Sum stops at the first character it can't use, so in "2 3" the 3 is left over and is
        // reported here.
        if (pos_ != text_.size()) Fail("unexpected \"" + text_.substr(pos_, 1) + "\"");
        // Floating-point overflow raises nothing by itself: 1e308*10 arrives here as infinity.
        if (!std::isfinite(value)) Fail("the value is not finite");
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& why) const {
        throw EKiroError("Invalid expression \"" + text_ + "\": " + why);
    }
    // The cast matters because isspace is undefined for negative char values, which bytes beyond
    // ASCII may have.
    void SkipBlanks() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    bool Take(char c) {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // The loop groups from the left, so 10-4-3 is 3, and calling Product for each operand makes *
    // and / bind tighter.
    double Sum() {
        double value = Product();
        for (;;) {
            if (Take('+')) value += Product();
            else if (Take('-')) value -= Product();
            else return value;
        }
    }
    double Product() {
        double value = Unary();
        for (;;) {
            if (Take('*')) {
                value *= Unary();
            } else if (Take('/')) {
                // A host quantity name counts as 0, so dividing by one fails here too.
                const double divisor = Unary();
                if (divisor == 0.0) Fail("division by zero");
                value /= divisor;
            } else {
                return value;
            }
        }
    }
    // Signs may be stacked and may follow an operator: 2*-3 gives -6 and --3 gives 3.
    double Unary() {
        if (Take('-')) return -Unary();
        if (Take('+')) return Unary();
        return Primary();
    }
    double Primary() {
        if (Take('(')) {
            const double value = Sum();
            if (!Take(')')) Fail("missing \")\"");
            return value;
        }
        SkipBlanks();
        const std::size_t start = pos_;
        // Letters are tested before numbers, so "e5" is read as a name, not as an exponent.
        if (pos_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[pos_]))) return Name();
        pos_ = ScanKiroNumber(text_, pos_);
        if (start == pos_) Fail(pos_ < text_.size() ? "unexpected \"" + text_.substr(pos_, 1) + "\"" : "a number is missing");
        double value = 0;
        const auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
        // The scan accepts several points, so "1.2.3" is taken whole; from_chars stops after 1.2,
        // and the end check rejects it.
        if (ec != std::errc() || end != text_.data() + pos_) Fail("\"" + text_.substr(start, pos_ - start) + "\" is not a number");
        return value;
    }

    // A quantity the host works out itself when it recalculates the project;
    // until then it counts as 0. Any other name is an error.
    double Name() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        const std::string name = text_.substr(start, pos_ - start);
        if (!IsKiroQuantityName(name)) Fail("unknown name \"" + name + "\"");
        return 0.0;
    }

    // Only a reference is kept, so the text must outlive the parser.
    const std::string& text_;
    std::size_t pos_ = 0;
};

}  // namespace

bool IsKiroQuantityName(std::string_view name) { return KiroSameText(name, kKiroSteelAdjustQuantity); }

double EvaluateKiroExpression(const std::string& text) { return ExpressionParser(text).Parse(); }

std::size_t ScanKiroNumber(const std::string& text, std::size_t pos) {
    const auto digit = [&](std::size_t i) { return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); };
    const std::size_t start = pos;
    while (digit(pos) || (pos < text.size() && text[pos] == '.')) ++pos;
    if (pos > start && pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        std::size_t p = pos + 1;
        if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
        // The exponent is taken only when a digit follows. In "2e+" the number ends after the 2,
        // and the caller meets the "e" as leftover text.
        if (digit(p)) {
            pos = p;
            while (digit(pos)) ++pos;
        }
    }
    return pos;
}

namespace {

// A text of digits with at most one point between digits, after an
// optional minus (the quantities an import writes): the number the
// evaluator reads from it, without walking the expression.
bool ReadPlainNumber(std::string_view text, double& value) {
    const std::size_t start = !text.empty() && text.front() == '-' ? 1 : 0;
    const std::string_view digits = text.substr(start);
    // One walk: the digits before and after the point, and up to 15
    // significant ones (leading zeros aside) as an integer.
    std::size_t whole = 0, places = 0;
    bool point = false;
    int significant = 0;
    std::uint64_t mantissa = 0;
    // Example: "-0.050" gives whole 1, places 3, significant 2 and mantissa 50, so the value is
    // 50/1000, negated to -0.05.
    for (const char c : digits) {
        if (c == '.') {
            if (point) return false;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        ++(point ? places : whole);
        if (significant > 0 || c != '0') ++significant;
        if (significant <= 15) mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // False means "not plain", not "invalid": ".5" and "5." end up in the parser, which accepts
    // them.
    if (whole == 0 || (point && places == 0)) return false;
    // Below 2^53 and over an exact power of ten, the one rounding of the
    // quotient gives the nearest value to the decimal, which the general
    // reading gives too.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Past 15 significant digits the mantissa is incomplete, and past 22 places the table has no
    // power, so the digits are read again as text.
    if (significant <= 15 && places < std::size(kPowers)) {
        value = static_cast<double>(mantissa) / kPowers[places];
    } else {
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return false;
    }
    if (start) value = -value;
    return true;
}

}  // namespace

double TKiroExpressionValues::Evaluate(const std::string& text) {
    double plain = 0;
    if (ReadPlainNumber(text, plain)) return plain;
    // Each text has one possible slot, chosen by its hash, and a newer text simply replaces the
    // one there.
    TEntry& entry = entries_[std::hash<std::string_view>()(text) % kEntries];
    // Different texts can share a slot, so the stored text must match in full.
    if (entry.known && entry.text == text) return entry.value;
    const double value = EvaluateKiroExpression(text);  // a text that fails is not kept
    // Longer texts are evaluated on every call, which bounds the text the table holds.
    if (text.size() <= kLongest) {
        entry.text = text;
        entry.value = value;
        entry.known = true;
    }
    return value;
}
