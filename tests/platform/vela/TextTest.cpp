// The base library's text helpers that the data platform, the UI layer,
// the workbook reader and the grid share.
#include "ListIndexError.h"
#include "VelaText.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

TEST(Text, TrimDropsBlanksAndControlCharactersOnBothSidesOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"  a b  ", "a b"}, {"\t\r\na\n", "a"}, {std::string("\x01x\x1f", 3), "x"},
        {"   ", ""},        {"", ""},           {"\xe4\xb8\xad ", "\xe4\xb8\xad"},  // UTF-8 bytes stay
    };
    // All three forms must give the same result; the in-place one changes its argument, so it gets
    // a copy.
    for (const auto& [text, trimmed] : cases) {
        EXPECT_EQ(TrimText(text), trimmed) << text;
        EXPECT_EQ(TrimmedView(text), trimmed) << text;
        std::string inPlace = text;
        TrimTextInPlace(inPlace);
        EXPECT_EQ(inPlace, trimmed) << text;
    }
}

TEST(Text, CaseFoldingOfAsciiAndOfTheLocale) {
    // ascii is the answer expected of SameTextAscii, locale that of SameTextIgnoringCase, which
    // also folds letters beyond ASCII.
    struct Case {
        const char* a;
        const char* b;
        bool ascii;
        bool locale;
    };
    // ASCII letters differ from their other case by 0x20, but so do @ and ` (0x40, 0x60) and [ and
    // { (0x5B, 0x7B): a fold that set this bit in every byte would wrongly match the row of signs.
    const Case cases[] = {
        {"BQItemID", "bqitemid", true, true},
        {"abc", "abd", false, false},
        {"abc", "abcd", false, false},
        {"\xc3\x84pfel", "\xc3\xa4pfel", false, true},            // Ä / ä
        {"\xd0\x94\xd0\x9e\xd0\x9c", "\xd0\xb4\xd0\xbe\xd0\xbc", false, true},  // ДОМ / дом
        {"\xef\xbc\xa1", "\xef\xbd\x81", false, true},            // full-width A / a
        {"\xe4\xb8\xad", "\xe4\xb8\xad", true, true},
        {"QuantityExprOfTheItem", "QUANTITYEXPRofTHEitem", true, true},  // past whole words
        {"QuantityExprOfTheItem", "QuantityExprOfTheIten", false, false},
        {"@[`{", "`{@[", false, false},                                 // next to the letters
        {"Item\xc3\x80", "ITEM\xc3\xa0", false, true},                 // bytes above ASCII kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameTextAscii(c.a, c.b), c.ascii) << c.a << " / " << c.b;
        EXPECT_EQ(SameTextIgnoringCase(c.a, c.b), c.locale) << c.a << " / " << c.b;
    }
    EXPECT_EQ(LowerCaseAscii("Yes NO \xc3\x84"), "yes no \xc3\x84");
    // Every length of a word and of its tail: each byte counts, and a text
    // equal without case hashes alike.
    const std::string word = "QuantityExprOfTheItemXyz";
    const TAsciiNoCaseHash hash;
    // Lengths 0 to 24 cover the empty text, for which the inner loop does not run, and every
    // remainder after whole eight-byte blocks.
    for (std::size_t n = 0; n <= word.size(); ++n) {
        const std::string text = word.substr(0, n);
        std::string shouted = text;
        for (char& c : shouted)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        EXPECT_TRUE(SameTextAscii(text, shouted)) << text;
        EXPECT_EQ(hash(text), hash(shouted)) << text;
        for (std::size_t i = 0; i < n; ++i) {
            std::string changed = text;
            // '#' does not occur in the word and has no case, so each replacement really changes
            // the text.
            changed[i] = '#';
            EXPECT_FALSE(SameTextAscii(text, changed)) << changed;
            // Stricter than a map needs, since unequal keys may share a hash: another valid hash
            // function could fail here.
            EXPECT_NE(hash(text), hash(changed)) << changed;
        }
    }
}

TEST(Text, NoCaseIndexFindsAKeyWrittenInAnyCase) {
    // Both functors must ignore case: the hash is used before equality, so a "CODE" hashed unlike
    // "Code" could be missed and at() would throw.
    std::unordered_map<std::string, int, TAsciiNoCaseHash, TAsciiNoCaseEqual> index{{"Code", 1}, {"Name", 2}};
    EXPECT_EQ(index.at("CODE"), 1);
    EXPECT_EQ(index.at("name"), 2);
    EXPECT_EQ(index.count("Codes"), 0u);
    const TAsciiNoCaseHash hash;
    EXPECT_EQ(hash("QuantityExpr_of_the_item"), hash("QUANTITYEXPR_OF_THE_ITEM"));
    EXPECT_EQ(hash("@[`{"), hash("@[`{"));
}

TEST(Text, ListIndexErrorNamesTheIndex) {
    // Caught as std::out_of_range, so a handler for the standard type also gets the index in the
    // message.
    try {
        throw EListIndexError(-3);
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (-3)");
    }
}
