/*
 * Converts GUIDs to and from text; Parse accepts what ToString writes, and checks the whole layout
 * before FieldsOf splits it.
 */
#include "Guid.h"

#include <cstdio>

std::optional<GUID> GUID::Parse(std::string_view text) {
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // A dash position takes only a dash, any other only a hex digit, so HexField cannot throw
        // later.
        if (dash ? text[i] != '-' : guid_detail::HexValue(text[i]) < 0) return std::nullopt;
    }
    return guid_detail::FieldsOf(text);
}

std::string GUID::ToString() const {
    char buffer[40];
    // 38 characters and the terminator fit the 40 bytes.
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(Data1), static_cast<unsigned>(Data2), static_cast<unsigned>(Data3),
                  Data4[0], Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
    return buffer;
}
