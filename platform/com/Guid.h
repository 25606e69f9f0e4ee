#pragma once
// Globally unique identifiers of reference-counted interfaces.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;

    // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, hex digits
    // in either case). Returns nothing for any other text.
    static std::optional<GUID> Parse(std::string_view text);

    // The registry form: upper-case hex digits inside braces.
    std::string ToString() const;
};

namespace guid_detail {

constexpr int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::uint64_t HexField(std::string_view text, std::size_t pos, std::size_t digits) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int v = HexValue(text[pos + i]);
        if (v < 0) throw "GUID literal: not a hex digit";
        value = value * 16 + static_cast<std::uint64_t>(v);
    }
    return value;
}

// The fields of a GUID from its 36-character form without braces; the text
// must already have the right layout.
constexpr GUID FieldsOf(std::string_view text) {
    GUID g;
    g.Data1 = static_cast<std::uint32_t>(HexField(text, 0, 8));
    g.Data2 = static_cast<std::uint16_t>(HexField(text, 9, 4));
    g.Data3 = static_cast<std::uint16_t>(HexField(text, 14, 4));
    g.Data4[0] = static_cast<std::uint8_t>(HexField(text, 19, 2));
    g.Data4[1] = static_cast<std::uint8_t>(HexField(text, 21, 2));
    for (std::size_t i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<std::uint8_t>(HexField(text, 24 + 2 * i, 2));
    return g;
}

}  // namespace guid_detail

// Compile-time GUID literal: MakeGuid("{56EEB7A7-DE19-4C14-B25B-2F754253127D}").
consteval GUID MakeGuid(std::string_view text) {
    if (text.size() == 38) text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        throw "GUID literal: bad layout";
    return guid_detail::FieldsOf(text);
}
