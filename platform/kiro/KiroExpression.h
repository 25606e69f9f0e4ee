#pragma once
// Quantity expressions: arithmetic texts such as "12.5 * 100" or "(2+3)/4".

#include <string>

// The value of an arithmetic text (numbers, + - * /, parentheses, unary
// signs; blanks anywhere). The empty text is 0. Any other text, and a
// division by zero, is an EKiroError naming the text.
double EvaluateKiroExpression(const std::string& text);
