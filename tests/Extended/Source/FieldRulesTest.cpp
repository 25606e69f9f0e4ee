/*
 * Checks how field rules score a column of cell texts, and how the text helpers strip blanks,
 * split lists and escape XML. A rule gets its key texts first; Match then returns a score and
 * writes the winning row, or returns 0 and writes -1 when nothing matches. A score is the key's
 * share of the cell's bytes in percent, rounded down, with a Chinese character counted as two
 * bytes. Later tests let several rules share one set of cells and send rules through XML and back.
 */
#include "MapRuleText.h"
#include "VelaExcelGridRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using TCells = std::vector<std::string>;

struct TScoreCase {
    const char* what;
    TCells cells;
    int score;
    int row;
};

template <class Rule>
void ExpectScores(Rule& rule, const std::vector<TScoreCase>& cases) {
    for (const TScoreCase& c : cases) {
        // 99 is the row of no case, so a Match that returns without writing row fails, even where
        // -1 is expected.
        std::int32_t row = 99;
        const int score = rule.Match(c.cells, row);
        EXPECT_EQ(score, c.score) << c.what;
        EXPECT_EQ(row, c.row) << c.what;
    }
}

// 17 Chinese characters and one letter: 35 bytes in the system code page.
const std::string k35Bytes = "项目编码名称" + std::string("一二三四五六七八九十一") + "x";

// 编码 takes 4 bytes, so in the 8 bytes of 项目编码 it scores 400 / 8 = 50. The 41-byte cell (21 + 4 +
// 16) is skipped and the search goes on to row 2. The limit near the top counts filled cells, not
// rows, so the key still matches in row 3 when row 1 is empty.
TEST(NameFieldMapRule, ScoresTheFirstShortCellNearTheTop) {
    auto rule = MakeCom<TNameFieldMapRule>();
    rule->KeyName = "编码";
    ExpectScores(*rule, {
        {"key alone", {"", "编码", "A.1"}, 100, 1},
        {"4 of 8 bytes", {"项目编码"}, 50, 0},
        {"blanks and full-width blanks do not count", {"项 目\xE3\x80\x80编 码"}, 50, 0},
        {"no-break spaces do not count either", {"项\xC2\xA0目编\xC2\xA0码"}, 50, 0},
        {"not found", {"名称", "单位"}, 0, -1},
        {"cell over 40 bytes passed over", {std::string(21, 'x') + "编码" + std::string(16, 'y'), "", "清单编码"}, 50, 2},
        {"fourth filled cell from the top does not match",
         {"标题", "工程名称", "序号", "编码", "编码"}, 0, -1},
        {"third filled cell still matches", {"标题", "", "工程名称", "编码"}, 100, 3},
        {"leading blanks lower nothing", {"  编码  "}, 100, 0},
    });
    // The empty key needs its own treatment, since a plain substring search finds an empty text at
    // the start of whatever it searches.
    rule->KeyName = "";
    ExpectScores(*rule, {{"an empty key never occurs", {"编码", ""}, 0, -1}});
    rule->KeyName = "Code";
    ExpectScores(*rule, {
        {"ASCII 4 of 11 bytes: 36", {"Code1234567"}, 36, 0},
        {"ASCII 4 of 12 bytes: 33", {"Code12345678"}, 33, 0},
    });
}

TEST(FieldMapRule, CountsFilledCellsAfterTrimmingOnlyTheEnds) {
    const TCells cells = {"", "  ", "\xE3\x80\x80", "x", "\t"};
    // The second argument is the last row counted, itself included: with 2 the full-width blank in
    // row 2 is already in. It may lie beyond the column.
    EXPECT_EQ(TFieldMapRule::CountFilledCells(cells, 1), 0);
    EXPECT_EQ(TFieldMapRule::CountFilledCells(cells, 2), 1);  // a full-width blank is text
    EXPECT_EQ(TFieldMapRule::CountFilledCells(cells, 4), 2);
    EXPECT_EQ(TFieldMapRule::CountFilledCells(cells, 10), 2);
}

// Both keys must be found, in either order. 数量 in row 0 scores 100 and 工程量 in row 4 scores 400 / 6
// = 66, so the result is 66 with row 0. A 100-byte cell still takes part and scores 4.
TEST(PairNameFieldMapRule, TakesTheUpperRowAndTheWeakerScore) {
    auto rule = MakeCom<TPairNameFieldMapRule>();
    rule->KeyName1 = "工程";
    rule->KeyName2 = "数量";
    ExpectScores(*rule, {
        {"80 and 50", {"", "工程12", "数量1234"}, 50, 1},
        {"second key above the first", {"数量", "", "", "", "工程量"}, 66, 0},
        {"one key missing", {"工程", "单位"}, 0, -1},
        {"no blank stripping", {"工 程", "数量"}, 0, -1},
        {"no length limit", {std::string(96, 'x') + "工程", "数量"}, 4, 0},
    });
}

// An alias is looked for in the text without blanks but measured against the cell with them: the 8
// bytes of 计量单位 are set against 11, which gives 72. Only a higher score replaces the best one, so
// a tie stays with the upper cell.
TEST(AliasNameFieldMapRule, KeepsTheBestAliasOverTheUnstrippedCell) {
    auto rule = MakeCom<TAliasNameFieldMapRule>();
    rule->KeyNames = {"单位", "计量单位"};
    ExpectScores(*rule, {
        {"4 bytes in 4 plus a blank", {"单位 "}, 80, 0},
        {"longer alias covers more", {"", "计量单位"}, 100, 1},
        {"exact cell ends the search", {"单位", "计量单位"}, 100, 0},
        {"blanks inside lower the score", {"计 量 单 位"}, 72, 0},
        {"tie keeps the earlier cell", {"单位xx", "单位yy"}, 66, 0},
        {"not found", {"名称"}, 0, -1},
    });
    rule->KeyNames = {"项目编码名称"};
    ExpectScores(*rule, {
        {"threshold 34", {k35Bytes}, 34, 0},
        {"just below", {k35Bytes + "y"}, 33, 0},
    });
}

// Blanks are removed as whole sequences, not byte by byte: \xE3\x80\x80 and \xC2\xA0 go, while
// \xE3\x80\x81 and \xC2\xA1, which share their first bytes, must come through unharmed.
TEST(RuleText, StripsBlanksAndFullWidthBlanksOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"   ", ""},
        {" 项 目\xE3\x80\x80编码 ", "项目编码"},
        {"\xE3\x80\x80\xE3\x80\x80", ""},
        {"a\tb\nc", "a\tb\nc"},  // other white space stays
        {"\xE3\x80\x81 \xE3\x81\x82", "\xE3\x80\x81\xE3\x81\x82"},  // characters that begin as a full-width blank
        {"x\xE3\x80", "x\xE3\x80"},  // a cut-off sequence at the end
        {"no blanks", "noblanks"},
        {"abcdefghijklmnop\xE3\x80\x80q", "abcdefghijklmnopq"},  // blanks past whole words of text
        {"abcdefgh\xC2\xA0", "abcdefgh"},
        {"\xE3\x80\x81" "abcdefgh\xC2\xA1 x", "\xE3\x80\x81" "abcdefgh\xC2\xA1x"},
    };
    for (const auto& [text, stripped] : cases) EXPECT_EQ(StripBlanks(text), stripped) << text;
}

// The cells keep the original and the stripped text side by side, because the rules divide by
// different lengths: 单位 scores 400 / 11 = 36 against the cell with its blanks, 编码 scores 400 / 8 =
// 50 against the stripped one.
TEST(FieldRuleCells, OneColumnServesEveryRuleThatScoresIt) {
    const std::vector<std::string> texts = {"", "计 量 单 位", "项 目 编 码", "m"};
    const TFieldRuleCells cells(texts);
    auto name = MakeCom<TNameFieldMapRule>();
    name->KeyName = "编码";
    auto alias = MakeCom<TAliasNameFieldMapRule>();
    alias->KeyNames = {"单位"};
    std::int32_t row = 99;
    EXPECT_EQ(alias->Match(cells, row), 36);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(name->Match(cells, row), 50);  // scored over the stripped cell
    EXPECT_EQ(row, 2);
    EXPECT_EQ(cells.Stripped(1), "计量单位");
    EXPECT_EQ(cells[1], "计 量 单 位");

    // Cells that repeat a text are scored once per text, the first cell
    // of the best text wins; a copy keeps its own stripped texts.
    const std::vector<std::string> repeated = {"单 位", "m3", "单 位", "m3", "计量单位", "m3"};
    auto copy = std::make_unique<TFieldRuleCells>(repeated);
    EXPECT_EQ(copy->DistinctCount(), 3u);
    EXPECT_EQ(copy->DistinctOf(2), copy->DistinctOf(0));
    EXPECT_EQ(copy->Stripped(2), "单位");
    const TFieldRuleCells kept = *copy;
    copy.reset();
    EXPECT_EQ(kept.Stripped(0), "单位");
    alias->KeyNames = {"计量单位", "单位"};
    EXPECT_EQ(alias->Match(kept, row), 100);
    EXPECT_EQ(row, 4);
}

TEST(FieldRuleCells, WideNumberingHoldsTheTextsWithAByteBeyondAscii) {
    // Texts of every length up to past two words, ASCII alone and with one
    // byte of 0x80 or above at each place, each twice.
    std::vector<std::string> texts;
    for (std::size_t length = 0; length <= 20; ++length) {
        texts.push_back(std::string(length, 'a'));
        for (std::size_t at = 0; at < length; ++at) {
            std::string text(length, 'b');
            text[at] = static_cast<char>(at % 2 ? 0x80 : 0xE4);
            texts.push_back(text);
        }
    }
    texts.insert(texts.end(), texts.begin(), texts.end());
    const TFieldRuleCells cells(texts);
    std::vector<std::string> expected;
    const TFieldRuleCells::TDistinctTexts all = cells.AllDistinct();
    for (std::size_t k = 0; k < all.Count(); ++k) {
        const std::string_view text = all.Text(k);
        if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            expected.emplace_back(text);
    }
    std::vector<std::string> wide;
    const TFieldRuleCells::TDistinctTexts wideTexts = cells.WideDistinct();
    for (std::size_t k = 0; k < wideTexts.Count(); ++k) wide.emplace_back(wideTexts.Text(k));
    // A text of length n has n places for the byte, and 0 + 1 + ... + 20 = 210. The count also
    // keeps two empty lists from passing as equal.
    EXPECT_EQ(expected.size(), 210u);
    EXPECT_EQ(wide, expected);
}

struct TDelimitedCase {
    const char* text;
    std::vector<std::string> items;
};

// A run of blanks separates items just as a comma does, but blanks around a comma belong to that
// comma and add no item. Two commas in a row, or one at the end, do give an empty item, while an
// empty text gives none.
TEST(DelimitedText, ReadsCommasQuotesAndBlankRuns) {
    const TDelimitedCase cases[] = {
        {"a,\"b c\",d", {"a", "b c", "d"}},
        {"a b", {"a", "b"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"", {}},
        {"  a ,  b  ", {"a", "b"}},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {"编码,项目编码", {"编码", "项目编码"}},
        {"\"unclosed", {"unclosed"}},
    };
    for (const TDelimitedCase& c : cases) EXPECT_EQ(ReadDelimitedText(c.text), c.items) << c.text;
}

TEST(DelimitedText, WritesWhatItReads) {
    const std::vector<std::vector<std::string>> lists = {
        {"a", "b c", "d"}, {"", "x"}, {"say \"hi\"", "1,2"}, {"项目 编码", "\t"}, {"单项"}, {}};
    for (const auto& items : lists) EXPECT_EQ(ReadDelimitedText(WriteDelimitedText(items)), items);
    EXPECT_EQ(WriteDelimitedText({"a", "b c", "d"}), "a,\"b c\",d");
}

TEST(RuleText, XmlStringAndBase64AreInverse) {
    // Texts that already look escaped, such as 编码&lt;, survive only if encoding escapes the
    // ampersand as well.
    const std::string texts[] = {"", "a<b & \"c\" 'd'>", "^\\d{9}$", "编码&lt;", "&#20013;"};
    for (const std::string& text : texts) {
        EXPECT_EQ(DecodeXMLString(EncodeXMLString(text)), text);
        EXPECT_EQ(Base64Decode(Base64Encode(text)), text);
    }
    EXPECT_EQ(DecodeXMLString("&#x4E2D;&#20013;&lt;&bogus;&"), "中中<&bogus;&");
    EXPECT_EQ(Base64Encode("ab"), "YWI=");
    EXPECT_EQ(Base64Encode("abc"), "YWJj");
}

TEST(FieldMapRule, AttributesSurviveAnXmlRoundTrip) {
    pugi::xml_document doc;
    auto alias = MakeCom<TAliasNameFieldMapRule>();
    alias->KeyNames = {"a", "b c", "x<y&\"z\""};
    auto pair = MakeCom<TPairNameFieldMapRule>();
    pair->KeyName1 = "工程";
    pair->KeyName2 = "量&价";
    auto name = MakeCom<TNameFieldMapRule>();
    name->KeyName = "编码";
    alias->SaveToXML(doc.append_child("A"));
    pair->SaveToXML(doc.append_child("P"));
    name->SaveToXML(doc.append_child("N"));
    EXPECT_STREQ(doc.child("A").first_attribute().name(), "ClassName");
    EXPECT_STREQ(doc.child("A").attribute("ClassName").value(), "TAliasNameFieldMapRule");

    auto alias2 = MakeCom<TAliasNameFieldMapRule>();
    auto pair2 = MakeCom<TPairNameFieldMapRule>();
    auto name2 = MakeCom<TNameFieldMapRule>();
    alias2->LoadFromXML(doc.child("A"));
    pair2->LoadFromXML(doc.child("P"));
    name2->LoadFromXML(doc.child("N"));
    EXPECT_EQ(alias2->KeyNames, alias->KeyNames);
    EXPECT_EQ(pair2->KeyName2, "量&价");
    EXPECT_EQ(name2->KeyName, "编码");

    pugi::xml_node written = doc.append_child("W");
    written.append_attribute("KeyNames") = "a, \"b c\",d";
    // alias2 already holds three names from the first load, so this also shows that loading
    // replaces the list and does not append to it.
    alias2->LoadFromXML(written);
    EXPECT_EQ(alias2->KeyNames, (std::vector<std::string>{"a", "b c", "d"}));
}

}  // namespace
