/*
 * Pure ASCII text returns its own size at once; other text is converted through UTF-16 and
 * measured.
 */
#include "VelaAnsiText.h"

#include "CodePage.h"

std::size_t AnsiByteLength(std::string_view utf8) {
    bool ascii = true;
    for (unsigned char c : utf8)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return utf8.size();
    return Utf16ToSystem(Utf8ToUtf16(utf8)).size();
}
