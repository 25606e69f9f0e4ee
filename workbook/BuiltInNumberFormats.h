#pragma once
// The 50 number formats every workbook has without a FORMAT record.

#include <array>
#include <string_view>

constexpr int kBuiltInNumberFormatCount = 50;

// Index 0 and 23 to 36 are empty.
extern const std::array<std::string_view, kBuiltInNumberFormatCount> BuiltInNumberFormats;
