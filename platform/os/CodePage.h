#pragma once
// Text conversion between UTF-16, UTF-8 and the 8-bit code pages that
// workbooks and the system use. Code pages are given by their Windows
// numbers (936, 1252, 1200, ...); conversion runs through iconv.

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

// Each byte becomes the code unit of the same value (ISO-8859-1).
std::u16string Latin1ToUtf16(std::string_view bytes);
