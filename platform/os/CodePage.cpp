/*
 * Converts text between the bytes of a numbered code page and UTF-16. UTF-16LE and UTF-8 have
 * their own paths; the other pages go through iconv, under the names of a table. The two
 * directions treat trouble differently: decoding falls back to Latin-1 for a page it cannot
 * handle, while encoding throws ECodePageError. Sequences that iconv rejects are replaced, and the
 * conversion goes on. The system variants take their page from SystemSettings() at each call.
 */
#include "CodePage.h"

#include "SystemSettings.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace {

struct TCodePageName {
    int codePage;
    const char* name;
};

// The names are passed to iconv_open as they stand. Two numbers may share a name, as 367 and 20127
// do. A listed page counts as known even where the installed iconv lacks it, so callers still
// check Valid().
constexpr TCodePageName kCodePageNames[] = {
    {367, "ASCII"},        {437, "CP437"},       {720, "CP720"},       {737, "CP737"},
    {775, "CP775"},        {850, "CP850"},       {852, "CP852"},       {855, "CP855"},
    {857, "CP857"},        {858, "CP858"},       {860, "CP860"},       {861, "CP861"},
    {862, "CP862"},        {863, "CP863"},       {864, "CP864"},       {865, "CP865"},
    {866, "CP866"},        {869, "CP869"},       {874, "CP874"},       {932, "CP932"},
    {936, "CP936"},        {949, "CP949"},       {950, "CP950"},       {1200, "UTF-16LE"},
    {1201, "UTF-16BE"},    {1250, "CP1250"},     {1251, "CP1251"},     {1252, "CP1252"},
    {1253, "CP1253"},      {1254, "CP1254"},     {1255, "CP1255"},     {1256, "CP1256"},
    {1257, "CP1257"},      {1258, "CP1258"},     {1361, "JOHAB"},      {10000, "MACINTOSH"},
    {10007, "MAC-CYRILLIC"}, {20127, "ASCII"},   {20866, "KOI8-R"},    {21866, "KOI8-U"},
    {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"}, {28595, "ISO-8859-5"}, {28597, "ISO-8859-7"},
    {32768, "MACINTOSH"},  {32769, "CP1252"},    {54936, "GB18030"},   {65001, "UTF-8"},
};

const char* CodePageName(int codePage) {
    for (const auto& entry : kCodePageNames)
        if (entry.codePage == codePage) return entry.name;
    return nullptr;
}

// Code pages whose bytes below 0x80 are ASCII, so plain ASCII text needs no
// conversion at all.
bool IsAsciiCompatible(int codePage) {
    // Unlisted numbers pass too; for them CodePageToUtf16 ends in Latin-1 either way.
    return codePage != 1200 && codePage != 1201;
}

bool IsAscii(std::string_view bytes) {
    for (unsigned char c : bytes)
        if (c >= 0x80) return false;
    return true;
}

// Owns one iconv descriptor. Copying is barred because two owners would close the same handle.
class TIconv {
public:
    TIconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~TIconv() {
        if (Valid()) iconv_close(handle_);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    // iconv_open reports failure as -1 cast to the handle type, not as null.
    bool Valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return handle_; }

private:
    iconv_t handle_;
};

// Runs iconv over the input; an undecodable sequence of inSkip bytes is
// replaced by `replacement` in the output.
std::string Convert(const TIconv& cd, std::string_view input, size_t inSkip,
                    std::string_view replacement) {
    std::string out;
    // The 16 extra bytes leave room to make progress even for very short input. Should the buffer
    // still be too small, the E2BIG branch covers it.
    std::vector<char> buffer(input.size() * 4 + 16);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        size_t rc = iconv(cd.Get(), &in, &inLeft, &outPtr, &outLeft);
        // Appended before the result is looked at: on an error iconv has still converted
        // everything in front of the bad sequence.
        out.append(buffer.data(), outPtr - buffer.data());
        if (rc != static_cast<size_t>(-1)) break;
        // iconv has moved `in` and `inLeft` past what it converted, so the next round continues
        // there with an empty buffer.
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (truncated sequence at the end): replace and go on.
        out.append(replacement);
        // Limited to what is left, so that a cut-off sequence at the end cannot make inLeft wrap
        // around.
        size_t skip = inSkip < inLeft ? inSkip : inLeft;
        in += skip;
        inLeft -= skip;
        // Puts the descriptor back into its initial state, so that the bad sequence does not
        // influence what follows.
        iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
    }
    // Flushes the converter, which may still hold back a last character or a closing shift
    // sequence after the input is used up.
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    iconv(cd.Get(), nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer.data(), outPtr - buffer.data());
    return out;
}

// Built from single bytes, so the machine's byte order does not matter: 2D 4E gives U+4E2D. An odd
// last byte is dropped, 5 bytes giving 2 units.
std::u16string FromUtf16LeBytes(std::string_view bytes) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}

std::string ToUtf16LeBytes(std::u16string_view text) {
    std::string out(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = static_cast<char>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return out;
}

}  // namespace

bool IsKnownCodePage(int codePage) { return CodePageName(codePage) != nullptr; }

std::u16string Latin1ToUtf16(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    // The unsigned cast matters where char is signed: the byte E9 would otherwise become FFE9 and
    // not 00E9.
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
    return out;
}

std::u16string CodePageToUtf16(std::string_view bytes, int codePage) {
    if (codePage == 1200) return FromUtf16LeBytes(bytes);
    if (codePage == 65001) return Utf8ToUtf16(bytes);
    // Pure ASCII needs no descriptor, and widening each byte gives the same result.
    if (IsAsciiCompatible(codePage) && IsAscii(bytes)) return Latin1ToUtf16(bytes);
    const char* name = CodePageName(codePage);
    if (!name) return Latin1ToUtf16(bytes);
    TIconv cd("UTF-16LE", name);
    if (!cd.Valid()) return Latin1ToUtf16(bytes);
    // Convert returns UTF-16LE bytes here, so the replacement U+FFFD is given as the bytes FD FF.
    // One input byte is skipped per error.
    return FromUtf16LeBytes(Convert(cd, bytes, 1, std::string_view("\xFD\xFF", 2)));
}

std::string Utf16ToCodePage(std::u16string_view text, int codePage) {
    if (codePage == 1200) return ToUtf16LeBytes(text);
    if (codePage == 65001) return Utf16ToUtf8(text);
    const char* name = CodePageName(codePage);
    if (!name) throw ECodePageError("Unknown code page " + std::to_string(codePage));
    TIconv cd(name, "UTF-16LE");
    if (!cd.Valid()) throw ECodePageError("Unknown code page " + std::to_string(codePage));
    return Convert(cd, ToUtf16LeBytes(text), 2, "?");
}

std::u16string SystemToUtf16(std::string_view bytes) {
    return CodePageToUtf16(bytes, SystemSettings().systemCodePage);
}

std::string Utf16ToSystem(std::u16string_view text) {
    return Utf16ToCodePage(text, SystemSettings().systemCodePage);
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendUtf16AsUtf8(out, text.size(), [text](size_t i) { return text[i]; });
    return out;
}

// A bad sequence costs one byte and gives one U+FFFD; the bytes after it are looked at afresh. E4
// B8 41 gives two U+FFFD and then "A", because 41 does not continue the sequence and B8 cannot
// start one.
std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        char32_t c;
        size_t extra;
        if (lead < 0x80) { c = lead; extra = 0; }
        else if ((lead & 0xE0) == 0xC0) { c = lead & 0x1F; extra = 1; }
        else if ((lead & 0xF0) == 0xE0) { c = lead & 0x0F; extra = 2; }
        else if ((lead & 0xF8) == 0xF0) { c = lead & 0x07; extra = 3; }
        else { out += u'\xFFFD'; ++i; continue; }
        // The last continuation byte must lie inside the text; a sequence cut off at the end is
        // invalid.
        bool valid = i + extra < text.size();
        for (size_t k = 1; valid && k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            else c = (c << 6) | (next & 0x3F);
        }
        // The smallest value that needs each length, indexed by `extra`. It rejects overlong
        // forms: C0 AF decodes to 2F, which is below 80.
        constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (!valid || c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        i += extra + 1;
        if (c >= 0x10000) {
            // The 20 bits left are split over two units: U+1F600 becomes F600, whose upper ten
            // bits 3D give D83D and whose lower ten bits 200 give DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}
