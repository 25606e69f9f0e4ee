/*
 * Checks conversions between code page bytes, UTF-16 and UTF-8 against fixed pairs, including
 * input with no valid translation, which must give a replacement character.
 */
#include "CodePage.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, DecodesWorkbookCodePages) {
    struct TCase {
        int codePage;
        std::string bytes;
        std::u16string text;
    };
    // Text in code page 1200 is two-byte little-endian and contains zero bytes, so its case passes
    // a length of 4; without it the string would end after "h".
    const TCase cases[] = {
        {936, "\xD6\xD0\xCE\xC4", u"中文"},
        {1252, "\x80\xE9", u"€é"},
        {1251, "\xC0\xE1", u"Аб"},
        {950, "\xA4\xA4", u"中"},
        {1200, std::string("h\0i\0", 4), u"hi"},
        {65001, "\xE4\xB8\xAD", u"中"},
        {10000, "\x8E", u"é"},
        {936, "abc", u"abc"},
        {936, "\xFF", u"\xFFFD"},  // not GBK: replaced, never dropped silently
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(CodePageToUtf16(c.bytes, c.codePage), c.text);
    }
}

TEST(CodePage, EncodesAndConvertsUtf8) {
    EXPECT_EQ(Utf16ToCodePage(u"中文", 936), "\xD6\xD0\xCE\xC4");
    // Code page 1252 has no such character, so a question mark stands in.
    EXPECT_EQ(Utf16ToCodePage(u"中", 1252), "?");
    EXPECT_EQ(Utf16ToUtf8(u"a中\U0001F600"), "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToUtf16("a\xE4\xB8\xAD\xF0\x9F\x98\x80"), u"a中\U0001F600");
    EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\xFFFD");        // cut sequence
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // lone surrogate
    EXPECT_EQ(Latin1ToUtf16("\xE9"), u"é");
}

}  // namespace
