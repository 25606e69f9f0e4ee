#pragma once
// The base library's message formatting: each "%s" or "%d" of the pattern,
// in order, is replaced by the next value (given as text); "%%" is "%". An
// inserted value is never scanned again, so a "%s" inside a file name or a
// cell text stays as it is. A directive without a value becomes empty.

#include <initializer_list>
#include <string>
#include <string_view>

std::string FormatMessageText(std::string_view pattern, std::initializer_list<std::string_view> values);
