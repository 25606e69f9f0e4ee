#pragma once
// Quantity expressions: arithmetic texts such as "12.5 * 100" or "(2+3)/4".

#include <string>

// The value of an arithmetic text (numbers, + - * /, parentheses, unary
// signs; blanks anywhere). The empty text is 0. Any other text, and a
// division by zero, is an EKiroError naming the text.
double EvaluateKiroExpression(const std::string& text);

// Where the number written at `pos` of `text` ends: digits and points, then
// an exponent ("e", an optional sign, digits) when one follows. `pos` itself
// when no digit or point is there. Expressions and filter texts read numbers
// this way.
std::size_t ScanKiroNumber(const std::string& text, std::size_t pos);
