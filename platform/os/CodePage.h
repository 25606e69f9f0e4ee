#pragma once
// Text conversion between UTF-16, UTF-8 and the 8-bit code pages that
// workbooks and the system use. Code pages are given by their Windows
// numbers (936, 1252, 1200, ...); conversion runs through iconv.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

class ECodePageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when the code page number names a known encoding.
bool IsKnownCodePage(int codePage);

// Bytes in the code page to UTF-16. Code page 1200 means UTF-16LE bytes
// (an odd last byte is dropped). Bytes that the code page cannot decode
// become U+FFFD; an unknown code page is read as Latin-1.
std::u16string CodePageToUtf16(std::string_view bytes, int codePage);

// UTF-16 to bytes of the code page; characters it cannot hold become '?'.
std::string Utf16ToCodePage(std::u16string_view text, int codePage);

// Bytes in the system code page (SystemSettings().systemCodePage).
std::u16string SystemToUtf16(std::string_view bytes);
std::string Utf16ToSystem(std::u16string_view text);

// UTF-8 <-> UTF-16 without iconv (the common case inside the program).
// Invalid sequences and lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// Appends one code point (at most U+10FFFF, no surrogate) as UTF-8.
inline void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Appends `count` UTF-16 code units as UTF-8, unit i being unitAt(i), so
// that units stored in another layout (little-endian bytes in a record)
// convert in place. A surrogate pair becomes one code point; a lone
// surrogate becomes U+FFFD.
template <class UnitAt>
void AppendUtf16AsUtf8(std::string& out, size_t count, UnitAt unitAt) {
    for (size_t i = 0; i < count; ++i) {
        char32_t c = unitAt(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
            const char32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        AppendUtf8(out, c);
    }
}

// Each byte becomes the code unit of the same value (ISO-8859-1).
std::u16string Latin1ToUtf16(std::string_view bytes);
