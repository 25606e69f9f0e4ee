#include "VelaRegExpr.h"

#include "CodePage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct TExecCase {
    const char* expression;
    const char* text;
    bool expected;
};

TEST(VelaRegExpr, ExecMatchesCodePointsAnywhere) {
    const TExecCase cases[] = {
        {"\\d+", "abc123", true},
        {"^\\d+$", "12a", false},
        {"^.{2}$", "工程", true},                       // two characters, six bytes
        {"^.{6}$", "工程", false},
        {"^[\\x{4e00}-\\x{9fa5}]+$", "土石方工程", true},
        {"^[A-Z](\\.\\d+)*$", "A.1", true},
        {"^[A-Z](\\.\\d+)*$", "A.", false},
        {".*分部分项.*", "分部分项工程量清单", true},
        {"^\\d{9}(\\d{3})?$", "010101001003", true},
        {"^\\d{9}(\\d{3})?$", "0101010010", false},
        {"单位|计量单位", "计量单位", true},
        {"", "anything", true},
    };
    for (const TExecCase& c : cases)
        EXPECT_EQ(ExecRegExpr(c.expression, c.text), c.expected) << c.expression << " on " << c.text;
}

TEST(VelaRegExpr, ReplaceReplacesEveryMatch) {
    EXPECT_EQ(ReplaceRegExpr("\\d+", "12a34", "&", false), "&a&");
    EXPECT_EQ(ReplaceRegExpr("工程", "土石方工程工程", "&", false), "土石方&&");
    EXPECT_EQ(ReplaceRegExpr("(\\d)", "a1", "$1$1", false), "a$1$1");  // literal
    EXPECT_EQ(ReplaceRegExpr("(\\d)", "a1", "$1$1", true), "a11");
    EXPECT_EQ(ReplaceRegExpr("x", "abc", "&", false), "abc");
    const std::string longText(40000, 'a');  // output larger than the first buffer
    EXPECT_EQ(ReplaceRegExpr("a", longText, "bb", false), std::string(80000, 'b'));
}

TEST(VelaRegExpr, FindGivesTheFirstMatchFromAnOffset) {
    const TVelaRegExpr digits("\\d+");
    const auto first = digits.Find("ab12c345");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->start, 2u);
    EXPECT_EQ(first->end, 4u);
    const auto next = digits.Find("ab12c345", first->end);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->start, 5u);
    EXPECT_EQ(next->end, 8u);
    EXPECT_FALSE(digits.Find("abc"));
    const auto empty = TVelaRegExpr("x*").Find("abc", 3);  // an empty match at the end
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->start, 3u);
    EXPECT_EQ(empty->end, 3u);
    EXPECT_EQ(TVelaRegExpr("(?<=工)程").Find("工程")->start, 3u);  // byte offsets; a lookbehind sees before the offset
    EXPECT_THROW(digits.Find("\xff"), EVelaRegExprError);
}

TEST(VelaRegExpr, InvalidPatternsNameThemselves) {
    try {
        ExecRegExpr("(\\d+", "1");
        FAIL();
    } catch (const EVelaRegExprError& e) {
        EXPECT_NE(std::string(e.what()).find("\"(\\d+\""), std::string::npos) << e.what();
    }
    EXPECT_THROW(ReplaceRegExpr("[a-", "a", "", false), EVelaRegExprError);
}

TEST(VelaRegExpr, LongCellsStayBounded) {
    const std::string cell(32767, 'a');
    // A repeated group over the whole cell is fine.
    EXPECT_TRUE(ExecRegExpr("^(a|b)*$", cell));
    EXPECT_EQ(ReplaceRegExpr("^(a|b)+$", cell, "&", false), "&");
    // Exponential backtracking ends with an error instead of running away.
    EXPECT_THROW(ExecRegExpr("^(a+)+b$", cell), EVelaRegExprError);
    EXPECT_THROW(ReplaceRegExpr("(a+)+$", cell + "!", "&", false), EVelaRegExprError);
}

TEST(VelaRegExpr, CompiledPatternIsReusable) {
    const TVelaRegExpr expr("^\\d+$");
    EXPECT_TRUE(expr.Exec("123"));
    EXPECT_FALSE(expr.Exec("12 3"));
    EXPECT_EQ(expr.Pattern(), "^\\d+$");
    // A text that is not UTF-8 is an error, not a silent mismatch.
    EXPECT_THROW(expr.Exec("\xff\xfe"), EVelaRegExprError);
}

TEST(VelaRegExpr, ManyMatchesAnswerAsTheFirst) {
    // A pattern matched over a column is compiled to machine code after its
    // first matches: answers, limits and errors stay those of the first.
    const std::string cell(32767, 'a');
    const TVelaRegExpr repeated("^(a|b)*$");
    const TVelaRegExpr runaway("^(a+)+$");
    const TVelaRegExpr word("(?<=工)程");
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(repeated.Exec(cell));
        EXPECT_FALSE(repeated.Exec("abc"));
        EXPECT_THROW(runaway.Exec(cell + "!"), EVelaRegExprError);
        EXPECT_THROW(repeated.Exec("\xff\xfe"), EVelaRegExprError);
        EXPECT_EQ(word.Find("工程工程", 6)->start, 9u);
        EXPECT_FALSE(word.Find("程工"));
    }

    // Texts that are not UTF-8 stay errors, the edges of UTF-8 stay texts.
    const TVelaRegExpr any("(?s).");
    for (int i = 0; i < 10; ++i) any.Exec("x");
    const char* malformed[] = {
        "\x80",              // a continuation byte alone
        "ab\xC3",            // cut off
        "\xC0\xAF",          // overlong "/"
        "\xC1\xBF",
        "\xE0\x9F\xBF",      // overlong three bytes
        "\xED\xA0\x80",      // a surrogate
        "\xF0\x8F\xBF\xBF",  // overlong four bytes
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xF5\x80\x80\x80",
        "\xE5\xB7x",         // a broken sequence
        "12345678\xFF",      // after a run of ASCII
    };
    for (const char* text : malformed) EXPECT_THROW(any.Exec(text), EVelaRegExprError) << text;
    const char* wellFormed[] = {"\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
                                "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "abcdefgh\xE5\xB7\xA5"};
    for (const char* text : wellFormed) EXPECT_TRUE(any.Exec(text)) << text;
    EXPECT_THROW(any.Find("工程", 1), EVelaRegExprError);  // inside a character
    EXPECT_THROW(any.Find("工程", 7), EVelaRegExprError);  // beyond the end
    EXPECT_FALSE(any.Find("工程", 6));
}

// The UTF-8 bytes of a code point.
std::string Utf8Of(char32_t c) {
    std::string out;
    AppendUtf8(out, c);
    return out;
}

std::string MatchText(const std::optional<TVelaRegExpr::TMatch>& match) {
    return match ? std::to_string(match->start) + "-" + std::to_string(match->end) : "none";
}

TEST(VelaRegExpr, BlankTestsAnswerAsTheMatcher) {
    // The patterns that ask a cell whether it is blank or has text are
    // answered without the matcher; the same pattern with a comment in it
    // goes through the matcher. Every character of the basic plane and a
    // sample beyond, alone and beside others, from each offset.
    const char* patterns[] = {"^[\\s\\h]*$", "^\\s*$", "[^\\s\\h]", "\\S", "(?s).+"};
    for (const char* pattern : patterns) {
        SCOPED_TRACE(pattern);
        const TVelaRegExpr shortcut(pattern);
        const TVelaRegExpr matcher(std::string(pattern) + "(?#through the matcher)");
        auto compare = [&](const std::string& text) {
            EXPECT_EQ(shortcut.Exec(text), matcher.Exec(text)) << text;
            for (std::size_t from = 0; from <= text.size(); ++from) {
                if (from < text.size() && (text[from] & 0xC0) == 0x80) continue;
                ASSERT_EQ(MatchText(shortcut.Find(text, from)), MatchText(matcher.Find(text, from)))
                    << text << " from " << from;
            }
        };
        for (char32_t c = 0; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 97) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            const std::string one = Utf8Of(c);
            compare(one);
            compare(" " + one + "\xE3\x80\x80");
            compare("x" + one + "\n");
        }
        for (const char* text : {"", " ", "\n", " \n", "\t\v\f\r", "\xC2\xA0", "abc", " a ", "\n\n"}) compare(text);
        // Texts that are not UTF-8 and offsets inside a character stay the matcher's errors.
        EXPECT_THROW(shortcut.Exec("\xff"), EVelaRegExprError);
        EXPECT_THROW(shortcut.Find(" \xE3\x80", 0), EVelaRegExprError);
        EXPECT_THROW(shortcut.Find("工程", 1), EVelaRegExprError);
        EXPECT_THROW(shortcut.Find("工程", 7), EVelaRegExprError);
    }
}

TEST(VelaRegExpr, TextsOfOneShapeAnswerEachAsTheMatcher) {
    // A pattern matched over many texts may answer a text by the answer of
    // one that differs only in digits the pattern does not tell apart; each
    // answer must be the one a pattern new to the text gives. The patterns
    // tell digits apart in every way a pattern can, or not at all.
    const char* patterns[] = {
        "^\\d+(\\.\\d+)?$",   "^0?\\d{2}$",        "[1-5]\\d",         "^[^3-4]+$",
        "\\x31\\d",           "[\\x30-\\x35]x?",   "\\x{37}",           "a{2}|9",
        "\\b7",               "(?i:[0-2])\\d",     "^(?:1|22|333)$",    "x{1,2}3",
        "[]5]",               "\\d{3}0",           "^[\\d.]{2,}$",      "(?=\\d*5)\\d+",
        "^\\d{2}B\\d{3}(\\d{3})?|0?\\d{8}", "^[\\s\\h]*(\\d{3,6}|[A-Z](\\.\\d+)*)[\\s\\h]*$",
        "[^\\s\\h\\d.A-Za-z]", "^\\D\\d{2,}",  "x{2,}1|y{3}",       "\\w8",
        "a{,3}",              "x{x}1",
    };
    std::vector<std::string> texts = {"", "a1", "x12y", " 5", "1.5", "工3", "aa", "xx3", "x13", "]", "A.1",
                                      "010101001001", "10101001001", "01B001", "12345678", "y{3}", "w8", "_8",
                                      "a{,3}", "a{,5}", "x{x}1", "x{x}2", "123456789", "12345678:", "12345678/",
                                      "/:0123456789:/", " 1.25 工程 3 ", "A.1.2.3.4.5.6.7", "0123456789012345678",
                                      // keys that differ in their last word only, up to and past the
                                      // longest key kept
                                      "01234567x", "01234567y", "012345670", std::string(63, '1') + "x",
                                      std::string(63, '1') + "5", std::string(64, '2'), std::string(65, '3')};
    for (int length = 1; length <= 3; ++length)
        for (int n = 0, end = length == 1 ? 10 : length == 2 ? 100 : 1000; n < end; ++n) {
            std::string digits = std::to_string(n);
            texts.push_back(std::string(static_cast<std::size_t>(length) - digits.size(), '0') + digits);
        }
    for (const char* pattern : patterns) {
        SCOPED_TRACE(pattern);
        const TVelaRegExpr reused(pattern);
        for (int round = 0; round < 2; ++round)
            for (const std::string& text : texts) {
                const TVelaRegExpr fresh(pattern);
                ASSERT_EQ(reused.Exec(text), fresh.Exec(text)) << text;
                ASSERT_EQ(MatchText(reused.Find(text)), MatchText(TVelaRegExpr(pattern).Find(text))) << text;
                const std::size_t from = text.size() > 1 && (text[1] & 0xC0) != 0x80 ? 1 : 0;
                ASSERT_EQ(MatchText(reused.Find(text, from)), MatchText(TVelaRegExpr(pattern).Find(text, from)))
                    << text;
            }
    }
}

TEST(VelaRegExpr, TellsWhichDigitsItDoesNotTellApart) {
    const std::pair<const char*, const char*> cases[] = {
        {"\\d+", "0000000000"},       {"0?\\d{8}", "0111111111"}, {"[2-4]x|1", "0122200000"},
        {"^[\\s\\h]*$", "0000000000"}, {"abc", "0000000000"},    {"(a)\\1", nullptr},
    };
    for (const auto& [pattern, representatives] : cases) {
        const TVelaRegExpr expression(pattern);
        const auto& digits = expression.DigitRepresentatives();
        if (!representatives) {
            EXPECT_FALSE(digits) << pattern;
            continue;
        }
        ASSERT_TRUE(digits) << pattern;
        EXPECT_EQ(std::string(digits->begin(), digits->end()), representatives) << pattern;
    }
}

TEST(VelaRegExpr, KnowsItsShortestMatch) {
    EXPECT_EQ(TVelaRegExpr("\\d+").MinLength(), 1u);
    EXPECT_EQ(TVelaRegExpr("\\d*").MinLength(), 0u);
    EXPECT_EQ(TVelaRegExpr("(?s).+").MinLength(), 1u);
    EXPECT_EQ(TVelaRegExpr("工程(\\.\\d+)?").MinLength(), 2u);  // characters, not bytes
    EXPECT_EQ(TVelaRegExpr("x|").MinLength(), 0u);
}

}  // namespace
