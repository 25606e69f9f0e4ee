#include "XLSTypes.h"

#include "CodePage.h"

#include <algorithm>

uint16_t CalcStringHash(const uint8_t* data, size_t len) {
    uint16_t hash = 0;
    for (size_t i = 0; i < len; ++i) {
        hash = static_cast<uint16_t>((hash << 5) | (hash >> 11));
        hash ^= data[i];
    }
    return hash;
}

uint8_t ErrorCodeToIndex(uint8_t code) {
    switch (code) {
    case 0x00: return 1;
    case 0x07: return 2;
    case 0x0F: return 3;
    case 0x17: return 4;
    case 0x1D: return 5;
    case 0x24: return 6;
    case 0x2A: return 7;
    default: return 0;
    }
}

int CPos(char ch, std::string_view s) {
    size_t pos = s.find(ch);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos) + 1;
}

namespace {

bool IsPlainAscii(char c) {
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n';
}

// Whether UTF-16 text is made of the characters of the simplified Chinese
// national set (GB2312: in GBK a lead byte 0xB0 to 0xF7 and a trail byte
// 0xA1 to 0xFE), the text of a Chinese tender.
// The text is converted once; every character must come out as such a pair.
bool IsCommonChineseText(std::u16string_view text) {
    const std::string bytes = Utf16ToCodePage(text, 936);
    if (bytes.size() != 2 * text.size()) return false;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const auto lead = static_cast<unsigned char>(bytes[i]), trail = static_cast<unsigned char>(bytes[i + 1]);
        if (lead < 0xB0 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE) return false;
    }
    return true;
}

// Under code page 1200 a writer stores a text of ASCII characters one byte
// each and any other text as UTF-16LE, with the byte count as the length
// either way. The layout decides where it can: an odd byte count is 8-bit
// text, and a NUL, control or non-ASCII byte in an even count is UTF-16
// (ASCII text holds none but tabs and line breaks). Printable bytes in an
// even count are the same bytes whether they are ASCII ("USMO", "A_B_",
// "m2") or UTF-16 ("单位", "彁彂", "㉭"); they are taken as UTF-16 only
// when that gives a text of common Chinese characters, which codes, units
// and quantities hardly ever do.
bool LooksLikeUtf16(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return false;
    if (!std::all_of(bytes.begin(), bytes.end(), IsPlainAscii)) return true;
    return IsCommonChineseText(CodePageToUtf16(bytes, 1200));
}

}  // namespace

std::u16string DecodeOldText(std::string_view bytes, int codePage) {
    if (codePage == 1200 && !LooksLikeUtf16(bytes)) return Latin1ToUtf16(bytes);
    return CodePageToUtf16(bytes, codePage);
}

std::u16string BIFFStrToWide(TExcelVersion version, const uint8_t* p, size_t len,
                             const uint8_t* end, int codePage) {
    if (p >= end) return {};
    auto bytesFrom = [&](const uint8_t* from, size_t width) {
        size_t available = from < end ? static_cast<size_t>(end - from) / width : 0;
        return std::string_view(reinterpret_cast<const char*>(from),
                                (len < available ? len : available) * width);
    };
    if (version == xvExcel97) {
        if (p[0] & 0x01) return CodePageToUtf16(bytesFrom(p + 1, 2), 1200);
        return Latin1ToUtf16(bytesFrom(p + 1, 1));
    }
    // Before BIFF8 there is no flag byte, but some writers put a zero byte
    // there: it is one when the record holds a byte more than the count.
    // Else the zero belongs to the text (the UTF-16 "一" is 00 4E under code
    // page 1200).
    if (p[0] == 0 && static_cast<size_t>(end - p) > len) return DecodeOldText(bytesFrom(p + 1, 1), codePage);
    return DecodeOldText(bytesFrom(p, 1), codePage);
}

std::string BIFFStrToString(TExcelVersion version, const uint8_t* p, size_t len,
                            const uint8_t* end, int codePage) {
    return Utf16ToUtf8(BIFFStrToWide(version, p, len, end, codePage));
}
