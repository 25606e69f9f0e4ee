#pragma once
// The base library's integer lists as texts: "30,12,15" and back.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The integers joined by `separator` ("" for none).
std::string IntArrayToStr(const std::vector<std::int64_t>& values, std::string_view separator);
// The integers of a text split at `separator`; blanks around an element are
// ignored and an element that is no integer is left out.
std::vector<std::int64_t> StrToIntArray(std::string_view text, std::string_view separator);
