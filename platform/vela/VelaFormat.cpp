/*
 * Builds the message in a single pass over the pattern; surplus values are ignored.
 */
#include "VelaFormat.h"

std::string FormatMessageText(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string result;
    result.reserve(pattern.size());
    auto next = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // A lone % at the end is copied as is, which also keeps pattern[i + 1] in range.
        if (c != '%' || i + 1 == pattern.size()) {
            result += c;
            continue;
        }
        const char directive = pattern[i + 1];
        if (directive == 's' || directive == 'd') {
            if (next != values.end()) result.append(*next++);
            ++i;
        } else if (directive == '%') {
            result += '%';
            ++i;
        } else {
            // Only the % is copied here; the next pass handles the following character, so "%x"
            // stays "%x".
            result += c;
        }
    }
    return result;
}
