#pragma once
// Text helpers of the base library, shared by the platform and the module.
// Texts are UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Up to eight bytes from `at` as one word, the bytes past the end zero.
// A shorter tail is read as two overlapping halves (four to seven bytes) or
// as its first, middle and last byte (one to three), without a loop.
inline std::uint64_t TextWordAt(std::string_view text, std::size_t at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t left = text.size() - at;
    if (left >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    }
    if (left >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, bytes, sizeof low);
        std::memcpy(&high, bytes + left - 4, sizeof high);
        return std::uint64_t{low} | std::uint64_t{high} << (8 * (left - 4));
    }
    if (left == 0) return 0;
    return std::uint64_t{bytes[0]} | std::uint64_t{bytes[left / 2]} << (8 * (left / 2)) |
           std::uint64_t{bytes[left - 1]} << (8 * (left - 1));
}

// Without leading and trailing blanks and control characters (every byte
// up to and including the blank).
std::string TrimText(std::string_view text);
// The trimmed part of the text itself, as a view into it.
std::string_view TrimmedView(std::string_view text);
// The same trim done on the text itself, without a copy.
void TrimTextInPlace(std::string& text);

// Equal when the letters a to z are compared without case.
bool SameTextAscii(std::string_view a, std::string_view b);

// The text with the letters A to Z in lower case; other bytes unchanged.
std::string LowerCaseAscii(std::string_view text);

// Hash and equality of texts keyed without the case of a to z, so that a
// look-up needs no case-folded copy of the key.
struct TAsciiNoCaseHash {
    std::size_t operator()(std::string_view text) const;
};
struct TAsciiNoCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const { return SameTextAscii(a, b); }
};

// Equal when compared without case the way a user's locale does: besides
// a to z also the accented Latin, Greek, Cyrillic and full-width letters.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);
