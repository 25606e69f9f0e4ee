#pragma once
// Quantity expressions: arithmetic texts such as "12.5 * 100" or "(2+3)/4".

#include <array>
#include <string>
#include <string_view>

// The quantity of a steel-adjustment norm item: the project's actual steel
// quantity less what its norm items use, which the host works out when it
// recalculates.
inline constexpr const char* kKiroSteelAdjustQuantity = "GJTZL";
// Whether `name` is a quantity the host works out itself (compared without
// case). In an expression such a name counts as 0 until the host has run.
bool IsKiroQuantityName(std::string_view name);

// The value of an arithmetic text (numbers, + - * /, parentheses, unary
// signs, the host's quantity names; blanks anywhere). The empty text is 0. Any other text, and a
// division by zero, is an EKiroError naming the text.
double EvaluateKiroExpression(const std::string& text);

// Where the number written at `pos` of `text` ends: digits and points, then
// an exponent ("e", an optional sign, digits) when one follows. `pos` itself
// when no digit or point is there. Expressions and filter texts read numbers
// this way.
std::size_t ScanKiroNumber(const std::string& text, std::size_t pos);

// Expression values by text, for texts written again and again (quantities
// such as "0.5" or "10*2" copied from record to record): the evaluation
// depends on the text alone, so a text seen before gives the same value as
// EvaluateKiroExpression. A model keeps one for the writes into its records.
class TKiroExpressionValues {
public:
    double Evaluate(const std::string& text);

private:
    static constexpr std::size_t kEntries = 64;
    static constexpr std::size_t kLongest = 64;
    struct TEntry {
        std::string text;
        double value = 0;
        bool known = false;
    };
    std::array<TEntry, kEntries> entries_;
};
