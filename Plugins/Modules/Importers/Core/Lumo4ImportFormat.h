#pragma once
// Filling the Excel import's message texts: each "%s" and "%d" of the
// pattern takes the next argument, in order. Inserted texts are never
// scanned again, so a "%s" inside a cell's text stays as it is.

#include <initializer_list>
#include <string>
#include <string_view>

inline std::string FormatImportText(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
            if (next != args.end()) out += *next++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}
