/*
 * Trims text and compares, hashes or lower-cases it without regard to case. The hash and the ASCII
 * comparison read eight bytes at a time and both fold through UpperCaseWord, so they must keep
 * agreeing on which texts are equal. The wider comparison decodes UTF-8 one code point at a time
 * and folds each with FoldCase, so É equals é there but not in the ASCII comparison.
 */
#include "VelaText.h"

#include <cstdint>
#include <cstring>

namespace {

bool IsBlankOrControl(unsigned char c) { return c <= ' '; }

// Decodes one UTF-8 sequence at `pos`; a malformed byte stands for itself.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    int length = 1;
    char32_t cp = lead;
    if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
        cp = lead & 0x07;
    } else if (lead >= 0xE0) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xC0) {
        length = 2;
        cp = lead & 0x1F;
    }
    // A sequence cut off by the end of the text consumes one byte only, so the position still
    // advances and no read passes the end.
    if (length == 1 || pos + length > text.size()) {
        ++pos;
        return lead;
    }
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return lead;
        }
        // Each continuation byte adds six bits: C3 89 gives 3, then 3 * 64 + 9 = 0xC9, É.
        cp = (cp << 6) | (next & 0x3F);
    }
    pos += length;
    return cp;
}

char32_t FoldCase(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    // 0xD7 is the multiplication sign; adding 32 would make it equal the division sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;           // Latin-1
    // 0x3A2 is unassigned, and 32 more would land on the final sigma.
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;        // Greek
    if (c >= 0x410 && c <= 0x42F) return c + 32;                      // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 80;                      // Cyrillic Ѐ-Џ
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;                    // full-width
    return c;
}

}  // namespace

// The result points into the caller's text and is empty when all of it is blank.
std::string_view TrimmedView(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlankOrControl(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && IsBlankOrControl(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

std::string TrimText(std::string_view text) { return std::string(TrimmedView(text)); }

void TrimTextInPlace(std::string& text) {
    const std::string_view kept = TrimmedView(text);
    const auto first = static_cast<std::size_t>(kept.data() - text.data());
    // The tail goes first, while the offset still holds: "  ab " is cut to four bytes, then loses
    // two.
    text.resize(first + kept.size());
    text.erase(0, first);
}

namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;

// The eight bytes of the word with a to z in upper case, other bytes kept.
std::uint64_t UpperCaseWord(std::uint64_t word) {
    // With the top bits cleared, no sum exceeds 0x7F + 0x1F = 0x9E, so nothing carries into the
    // next byte.
    const std::uint64_t low7 = word & (kEveryByte * 0x7F);
    const std::uint64_t fromA = low7 + kEveryByte * (0x80 - 'a');      // high bit: at least 'a'
    const std::uint64_t pastZ = low7 + kEveryByte * (0x80 - 'z' - 1);  // high bit: beyond 'z'
    // ~word drops bytes from 0x80 up, which keeps UTF-8 sequences intact.
    const std::uint64_t lower = fromA & ~pastZ & ~word & (kEveryByte * 0x80);
    return word - (lower >> 2);  // 0x20 off each lower-case letter
}


}  // namespace

std::size_t TAsciiNoCaseHash::operator()(std::string_view text) const {
    // Word by word over the upper-cased text, so that texts equal without
    // case hash alike.
    std::uint64_t hash = 14695981039346656037ull ^ text.size();
    for (std::size_t at = 0; at < text.size(); at += 8) {
        hash = (hash ^ UpperCaseWord(TextWordAt(text, at))) * 0x9E3779B97F4A7C15ull;
        // Multiplication only carries upwards, so the shift brings high bits back down.
        hash ^= hash >> 29;
    }
    return static_cast<std::size_t>(hash);
}

bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t at = 0; at < a.size(); at += 8) {
        const std::uint64_t x = TextWordAt(a, at);
        const std::uint64_t y = TextWordAt(b, at);
        if (x != y && UpperCaseWord(x) != UpperCaseWord(y)) return false;
    }
    return true;
}

std::string LowerCaseAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return lower;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (FoldCase(NextCodePoint(a, i)) != FoldCase(NextCodePoint(b, j))) return false;
    }
    // Both must be used up, or "ab" would equal "abc".
    return i == a.size() && j == b.size();
}
