#include "XLSTypes.h"

#include "CodePage.h"

#include <algorithm>
#include <cctype>
#include <cstring>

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

// Characters of ordinary ASCII text: letters, digits, blanks and the
// punctuation of codes, units and quantities.
bool IsOrdinaryAscii(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(" \t\r\n.,-+*/()%#&'\"@!?=;$", c);
}

bool IsCjkUnit(char16_t c) {
    return (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Under code page 1200 a text of printable ASCII bytes is either plain
// ASCII or UTF-16LE whose every byte happens to be printable (such as
// "平整场地"). It is taken as UTF-16 only when the ASCII reading holds
// characters that ordinary text does not and every UTF-16 unit is CJK.
bool LooksLikeUtf16(std::string_view bytes) {
    if (bytes.size() % 2 != 0) return false;
    if (!std::all_of(bytes.begin(), bytes.end(), IsPlainAscii)) return true;
    if (std::all_of(bytes.begin(), bytes.end(), IsOrdinaryAscii)) return false;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (!IsCjkUnit(unit)) return false;
    }
    return true;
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
    // Before BIFF8 there is no flag byte, but a leading zero byte is taken as
    // one (some writers put it there).
    if (p[0] == 0) return DecodeOldText(bytesFrom(p + 1, 1), codePage);
    return DecodeOldText(bytesFrom(p, 1), codePage);
}

std::string BIFFStrToString(TExcelVersion version, const uint8_t* p, size_t len,
                            const uint8_t* end, int codePage) {
    return Utf16ToUtf8(BIFFStrToWide(version, p, len, end, codePage));
}
