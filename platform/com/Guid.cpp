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
        if (dash ? text[i] != '-' : guid_detail::HexValue(text[i]) < 0) return std::nullopt;
    }
    GUID g;
    g.Data1 = static_cast<std::uint32_t>(guid_detail::HexField(text, 0, 8));
    g.Data2 = static_cast<std::uint16_t>(guid_detail::HexField(text, 9, 4));
    g.Data3 = static_cast<std::uint16_t>(guid_detail::HexField(text, 14, 4));
    g.Data4[0] = static_cast<std::uint8_t>(guid_detail::HexField(text, 19, 2));
    g.Data4[1] = static_cast<std::uint8_t>(guid_detail::HexField(text, 21, 2));
    for (std::size_t i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<std::uint8_t>(guid_detail::HexField(text, 24 + 2 * i, 2));
    return g;
}

std::string GUID::ToString() const {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(Data1), static_cast<unsigned>(Data2), static_cast<unsigned>(Data3),
                  Data4[0], Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
    return buffer;
}
