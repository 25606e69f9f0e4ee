/*
 * Checks how record rules decide from a row's values whether the row is of their type: by one
 * expression, by a list joined by all or any, or by a logic expression over lettered variables.
 * The first tests ask Match with a fake record. Later ones get a matcher from ForRows and compare
 * it with Match on the same values, in answer, error text and number of reads per field code. The
 * fakes therefore count reads alike, including those of codes the row lacks. A logic rule gets its
 * variables from BuildVars or from loaded XML before it is asked.
 */
#include "VelaExcelGridRules.h"

#include <gtest/gtest.h>

#include <map>
#include <string_view>
#include <vector>

#include "GridAssert.h"
#include "MapRuleText.h"

namespace {

// A row whose values are given by field code; a code it lacks reads empty.
class TFakeRecord final : public ComObject<IVEGRecord> {
public:
    explicit TFakeRecord(std::map<std::string, std::string> values) : values_(std::move(values)) {}
    std::int32_t GetRowNo() override { return 1; }
    std::string GetRecordTypeCode() override { return {}; }
    bool GetSelected() override { return false; }
    void SetSelected(bool) override {}
    std::string GetRecordTypeName() override { return {}; }
    void SetRecordTypeName(const std::string&) override {}
    std::int64_t GetID() override { return 1; }
    std::string GetValue(const std::string& code) override {
        // Counted before the lookup, so a code the row lacks leaves an entry too. Tests rely on
        // this to tell a field that was read and found empty from one that was never asked for.
        ++reads[code];
        const auto it = values_.find(code);
        return it == values_.end() ? std::string() : it->second;
    }
    std::map<std::string, int> reads;

private:
    std::map<std::string, std::string> values_;
};

// Each call makes a new record that is released on return, so a rule must not hold on to it after
// Match.
bool MatchRow(IMapRecordRule& rule, std::map<std::string, std::string> values) {
    auto rec = MakeCom<TFakeRecord>(std::move(values));
    return rule.Match(rec.Get(), 1);
}

TEST(RegExprRecordMapRule, MatchesAnywhereInTheUnchangedValue) {
    auto rule = MakeCom<TRegExprRecordMapRule>();
    rule->FieldName = "Code";
    // The search is not anchored by itself, so the pattern brings its own ^ and $. Nine digits
    // pass, and so do twelve as 9 + 3, but ten leave one digit over that the optional group of
    // three cannot take.
    rule->RegExpr = "^\\d{9}(\\d{3})?$";
    EXPECT_TRUE(MatchRow(*rule, {{"Code", "010101001003"}}));
    EXPECT_TRUE(MatchRow(*rule, {{"Code", "010101001"}}));
    EXPECT_FALSE(MatchRow(*rule, {{"Code", "0101010010"}}));
    EXPECT_FALSE(MatchRow(*rule, {{"Code", "010101001003 "}}));  // blanks are kept
    rule->RegExpr = "土石方";
    EXPECT_TRUE(MatchRow(*rule, {{"Code", "A.1 土石方工程"}}));
    rule->FieldName = "";
    EXPECT_FALSE(MatchRow(*rule, {{"Code", "土石方"}}));
}

TEST(RecordMapRule, MatchWholeNeedsOneMatchOverTheTrimmedValue) {
    // The answers follow from putting "&" in place of each match and asking whether exactly "&"
    // remains. "1234" becomes "&" and passes, while "12 34" becomes "& &" and fails although every
    // digit was matched.
    struct TCase {
        const char* expression;
        const char* value;
        bool expected;
    } cases[] = {
        {"\\d+", "1234", true},
        {"\\d+", " 1234 ", true},     // trimmed first
        {"\\d+", "12a", false},       // "&a" is left
        {"\\d+", "12 34", false},     // two matches
        {"[A-Z](\\.\\d+)*", "A.1", true},
        {"[\\x{4e00}-\\x{9fa5}]+", "土石方工程", true},
        {"", "", false},
        {"x", "&", true},             // no match leaves "&" itself
        {"\\d+,\\d+", "1,2", true},
        {".*", "abc", false},         // the empty match at the end leaves "&&"
        {"\\d*", "", true},
        {"\\d+$|x", "12", true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TRecordMapRule::MatchWhole(c.expression, c.value), c.expected) << c.expression << " / " << c.value;
    // The separator names are replaced wherever they stand, also at the end and more than once,
    // and the rest of the expression is kept as it is.
    EXPECT_EQ(TRecordMapRule::ExpandSeparatorNames("\\d+逗号\\d+空格x逗号"), "\\d+,\\d+ x,");
}

TEST(RegExprsRecordMapRule, CombinesWholeValueMatchesByAllOrAny) {
    auto rule = MakeCom<TRegExprsRecordMapRule>();
    rule->FieldNames = {"Code", "Description"};
    rule->RegExprs = {"\\d+", ".+"};
    // Blanks inside the value go before matching, so "12 34" is tested as "1234". MatchWhole alone
    // trims only the ends and refuses the same text.
    EXPECT_TRUE(MatchRow(*rule, {{"Code", "12 34"}, {"Description", "平整场地"}}));  // blank stripped
    EXPECT_FALSE(MatchRow(*rule, {{"Code", "12a"}, {"Description", "平整场地"}}));
    EXPECT_FALSE(MatchRow(*rule, {{"Code", "12"}}));  // empty description

    rule->FieldNames = {"Code"};
    // The separator name is expanded before matching, so this expression works as \d+,\d+ and
    // covers the whole of "1,2".
    rule->RegExprs = {"\\d+逗号\\d+"};
    EXPECT_TRUE(MatchRow(*rule, {{"Code", "1,2"}}));

    // Short-cuts: the first answer that decides ends the walk.
    rule->FieldNames = {"Code", "Description"};
    rule->RegExprs = {"\\d+", "\\d+"};
    // Under "any" the match on Code settles the answer. The read count proves that Description was
    // not even fetched, which the result alone could not show.
    auto rec = MakeCom<TFakeRecord>(std::map<std::string, std::string>{{"Code", "1"}, {"Description", "x"}});
    rule->LogicElement = 1;
    EXPECT_TRUE(rule->Match(rec.Get(), 1));
    EXPECT_EQ(rec->reads.count("Description"), 0u);
    // Under "all" it is the first failure that settles it: Code "x" fails, so Description is not
    // read although "1" would match.
    auto failing = MakeCom<TFakeRecord>(std::map<std::string, std::string>{{"Code", "x"}, {"Description", "1"}});
    rule->LogicElement = 0;
    EXPECT_FALSE(rule->Match(failing.Get(), 1));
    EXPECT_EQ(failing->reads.count("Description"), 0u);

    // With no fields the answer is false under both settings, so "all" over an empty list does not
    // count as fulfilled and such a rule types no row.
    rule->FieldNames.clear();
    for (std::uint8_t logic : {0, 1}) {
        rule->LogicElement = logic;
        EXPECT_FALSE(MatchRow(*rule, {{"Code", "1"}}));
    }

    // Fewer expressions than fields: the list's index error when reached.
    rule->LogicElement = 0;
    rule->FieldNames = {"Code", "Description"};
    rule->RegExprs = {"\\d+"};
    // Code has to match here, because under "all" a failing first field would end the walk before
    // the missing second expression is reached.
    EXPECT_THROW(MatchRow(*rule, {{"Code", "1"}, {"Description", "1"}}), std::out_of_range);
}

// The field expressions of a logic rule as a rule file holds them.
const char* kLogicFields =
    "<Fields>"
    "<Field FieldName=\"Code\"><Part RegExpr=\"^[A-Z]\" Dispensable=\"False\"/>"
    "<Part RegExpr=\"\\.\\d+\" Dispensable=\"True\"/></Field>"
    "<Field FieldName=\"Description\"><Part RegExpr=\"工程$\" Dispensable=\"false\"/></Field>"
    "<Field FieldName=\"Unit\"><Part RegExpr=\"^$\" Dispensable=\"0\"/></Field>"
    "</Fields>";

TEST(LogicRegExprsRecordMapRule, BuildsOneVariablePerFieldAndTheDefaultExpression) {
    auto rule = MakeCom<TLogicRegExprsRecordMapRule>();
    rule->BuildVars(kLogicFields);
    ASSERT_EQ(rule->Vars.size(), 3u);
    // The parts of a field are joined in order into one pattern, and a dispensable part is wrapped
    // as (...)?. That turns ^[A-Z] and \.\d+ into ^[A-Z](\.\d+)?, which is stored after the field
    // name in Base64.
    EXPECT_EQ(rule->Vars[0], "Code=" + Base64Encode("^[A-Z](\\.\\d+)?"));
    EXPECT_EQ(rule->Vars[1], "Description=" + Base64Encode("工程$"));
    // Letters are given out in the order of the fields: A is Code, B is Description and C is Unit.
    EXPECT_EQ(rule->GetLogicExpr(), "A and B and C");

    // Unit is absent and reads empty, so ^$ holds and C is true. The next row fails on C alone,
    // since "m3" is not empty, and the one after it on A, since its code starts with a digit.
    EXPECT_TRUE(MatchRow(*rule, {{"Code", "A.1"}, {"Description", "土石方工程"}}));
    EXPECT_FALSE(MatchRow(*rule, {{"Code", "A.1"}, {"Description", "土石方工程"}, {"Unit", "m3"}}));
    EXPECT_FALSE(MatchRow(*rule, {{"Code", "010101001003"}, {"Description", "土石方工程"}}));

    rule->SetLogicExpr("a and not c");  // lower-case letters read the same entries
    // A holds for "A", and C is false for "m3", so "not c" is true. Description takes no part in
    // this expression, so its absence does no harm.
    EXPECT_TRUE(MatchRow(*rule, {{"Code", "A"}, {"Unit", "m3"}}));
    // MatchRow's record is gone by now, so a pointer left in the rule would dangle.
    EXPECT_EQ(rule->CurrentRecord, nullptr);
}

TEST(LogicRegExprsRecordMapRule, SavesTheDefaultExpressionOnceBuilt) {
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("RecordMapRule");
    node.append_attribute("RegExprs") = kLogicFields;
    node.append_attribute("LogicExpr") = "";
    auto rule = MakeCom<TLogicRegExprsRecordMapRule>();
    rule->LoadFromXML(node);
    // The answer is of no interest. The call is here so that the rule has been asked once, and has
    // its default expression, before it is saved.
    MatchRow(*rule, {{"Code", "A"}});

    pugi::xml_document saved;
    rule->SaveToXML(saved.append_child("RecordMapRule"));
    // This rule is never asked for a match, so what is checked below comes from loading alone.
    auto again = MakeCom<TLogicRegExprsRecordMapRule>();
    again->LoadFromXML(saved.child("RecordMapRule"));
    EXPECT_EQ(again->LogicExpr, "A and B and C");
    EXPECT_EQ(again->RegExprs, kLogicFields);
    EXPECT_EQ(again->Vars, rule->Vars);
}

TEST(LogicRegExprsRecordMapRule, ReportsBadDocumentsVariablesAndExpressions) {
    auto rule = MakeCom<TLogicRegExprsRecordMapRule>();
    EXPECT_THROW(rule->BuildVars("<Fields><Field"), EMapRuleError);
    // A document type declaration is refused as a bad document, even though the XML around it is
    // well formed.
    EXPECT_THROW(rule->BuildVars("<!DOCTYPE x [<!ENTITY e \"boom\">]><Fields/>"), EMapRuleError);

    rule->BuildVars(kLogicFields);
    // Setting an expression does not raise anything. An unknown variable or a syntax error shows
    // up when a row is matched.
    rule->SetLogicExpr("A and D");  // no fourth field
    EXPECT_THROW(MatchRow(*rule, {{"Code", "A"}, {"Description", "工程"}}), EGridAssertion);
    // Variables are single letters, so AB is an unknown name and not A followed by B.
    rule->SetLogicExpr("AB");
    EXPECT_THROW(MatchRow(*rule, {{"Code", "A"}}), EGridAssertion);
    rule->SetLogicExpr("A and (B");
    try {
        MatchRow(*rule, {{"Code", "A"}});
        FAIL();
    } catch (const EVelaExprError& e) {
        // The message has to quote the expression, so that a reader can tell which rule is wrong.
        EXPECT_NE(std::string(e.what()).find("A and (B"), std::string::npos);
    }
    // A failed attempt must not leave the rule looking ready, or the second row would get an
    // answer in place of the error.
    EXPECT_THROW(MatchRow(*rule, {{"Code", "A"}}), EVelaExprError);  // again on the next row
    // The record is let go also when Match is left by an exception.
    EXPECT_EQ(rule->CurrentRecord, nullptr);

    // One variable per letter: 26 fields load, a 27th is refused at once.
    auto fields = [](int count) {
        // Makes count fields named F0, F1 and so on, each with one part, so that every field
        // yields one variable.
        std::string text = "<F>";
        for (int i = 0; i < count; ++i) text += "<E FieldName=\"F" + std::to_string(i) + "\"><P RegExpr=\"x\"/></E>";
        return text + "</F>";
    };
    auto wide = MakeCom<TLogicRegExprsRecordMapRule>();
    wide->BuildVars(fields(26));
    // Y and Z are the 25th and 26th letters, so the last seven characters show that the default
    // expression uses the whole alphabet.
    EXPECT_EQ(wide->GetLogicExpr().substr(wide->GetLogicExpr().size() - 7), "Y and Z");
    try {
        // The refusal comes from BuildVars itself, before any row is matched, and its message
        // names both the limit and the count found.
        wide->BuildVars(fields(27));
        FAIL();
    } catch (const EMapRuleError& e) {
        EXPECT_NE(std::string(e.what()).find("最多可以有26个字段"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("27"), std::string::npos) << e.what();
    }

    auto empty = MakeCom<TLogicRegExprsRecordMapRule>();
    empty->BuildVars("<Fields/>");
    EXPECT_EQ(empty->GetLogicExpr(), "");
    // As with a list rule without fields, nothing to test means no match.
    EXPECT_FALSE(MatchRow(*empty, {{"Code", "A"}}));
}

// The same row read by column: codes it lacks have no column.
class TFakeRows final : public TRecordRuleRows {
public:
    // The map is split into two parallel lists whose shared index serves as the column number. The
    // map is a copy, so its values can be moved out.
    explicit TFakeRows(std::map<std::string, std::string> values) {
        for (auto& [code, value] : values) {
            codes_.push_back(code);
            values_.push_back(std::move(value));
        }
    }
    int ColumnOf(const std::string& code) const override {
        for (std::size_t i = 0; i < codes_.size(); ++i)
            if (codes_[i] == code) return static_cast<int>(i);
        return -1;
    }
    // Returns a view into values_, good only while this object lives and its values stay
    // unchanged. A negative column reads empty and still counts, as a missing code does in
    // TFakeRecord.
    std::string_view Value(int column, const std::string& code) override {
        ++reads[code];
        return column < 0 ? std::string_view() : std::string_view(values_[static_cast<std::size_t>(column)]);
    }
    std::map<std::string, int> reads;

private:
    std::vector<std::string> codes_;
    std::vector<std::string> values_;
};

// What a rule answers for a row, or the error it raises, and what it read.
struct TAnswer {
    std::string result;
    std::map<std::string, int> reads;
};

// Turns an answer or an exception into text, so one comparison covers both. Errors are told apart
// by their message, not by their type.
template <class TAsk>
std::string AnswerOf(TAsk&& ask) {
    try {
        return ask() ? "true" : "false";
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(RecordMapRule, RowMatchersAnswerAsMatch) {
    auto single = MakeCom<TRegExprRecordMapRule>();
    single->FieldName = "Code";
    single->RegExpr = "^\\d{9}(\\d{3})?$";
    auto badSingle = MakeCom<TRegExprRecordMapRule>();
    badSingle->FieldName = "Code";
    // The open group makes this pattern invalid, so both ways have to report the same error text.
    badSingle->RegExpr = "(\\d";
    auto all = MakeCom<TRegExprsRecordMapRule>();
    all->FieldNames = {"Code", "Description", "Unit"};
    all->RegExprs = {"\\d+逗号\\d+|\\d+", ".+", "m\\d?"};
    auto any = MakeCom<TRegExprsRecordMapRule>();
    any->FieldNames = {"Code", "Description"};
    any->RegExprs = {"\\d+", "(?s).+"};
    any->LogicElement = 1;
    auto shortList = MakeCom<TRegExprsRecordMapRule>();
    shortList->FieldNames = {"Code", "Description"};
    shortList->RegExprs = {"\\d+"};
    std::vector<ComPtr<TLogicRegExprsRecordMapRule>> logic;
    // The last three expressions fail or may fail: D has no field, AB is no single letter, and the
    // last lacks its closing bracket.
    for (const char* expression : {"", "(A and B) or not C", "a and not c or b", "A and D", "AB or A", "A and (B"}) {
        auto rule = MakeCom<TLogicRegExprsRecordMapRule>();
        rule->BuildVars(kLogicFields);
        rule->SetLogicExpr(expression);
        logic.push_back(rule);
    }
    auto empty = MakeCom<TLogicRegExprsRecordMapRule>();
    empty->BuildVars("<Fields/>");

    std::vector<IMapRecordRule*> rules = {single.Get(), badSingle.Get(), all.Get(), any.Get(), shortList.Get(),
                                          empty.Get()};
    for (auto& rule : logic) rules.push_back(rule.Get());
    // Some rows are chosen for their bytes: \xE3\x80\x80 is the ideographic space in UTF-8, and
    // \xff is not valid UTF-8 at all.
    const std::vector<std::map<std::string, std::string>> rows = {
        {},
        {{"Code", "010101001003"}, {"Description", "土石方工程"}, {"Unit", "m3"}},
        {{"Code", " 1 2,3 "}, {"Description", "平\xE3\x80\x80整"}, {"Unit", "m"}},
        {{"Code", "A.1"}, {"Description", "土石方工程"}},
        {{"Code", "12a"}, {"Description", "\n"}, {"Unit", ""}},
        {{"Code", "\xff"}, {"Description", "x"}},
        {{"Description", "工程"}, {"Unit", "m3"}},
    };
    for (IMapRecordRule* rule : rules) {
        for (const auto& values : rows) {
            auto record = MakeCom<TFakeRecord>(values);
            // Braces evaluate their items from left to right, so the reads are copied after Match
            // has run. With the two swapped, the counts would be empty.
            const TAnswer byRecord{AnswerOf([&] { return rule->Match(record.Get(), 1); }), record->reads};
            TFakeRows fakeRows(values);
            // ForRows is called outside AnswerOf, so an error in a rule has to wait for Match;
            // raised here, it would end the test. Each row gets its own matcher, so no answer kept
            // by a matcher from an earlier row can take part.
            auto matcher = ComPtr<IMapRecordRule>(rule).As<IMapRecordRowsRule>()->ForRows(fakeRows);
            const TAnswer byRow{AnswerOf([&] { return matcher->Match(); }), fakeRows.reads};
            EXPECT_EQ(byRow.result, byRecord.result) << values.size();
            // Equal counts show that both ways stop at the same field and read no value more often
            // than the other.
            EXPECT_EQ(byRow.reads, byRecord.reads) << byRecord.result;
        }
    }
    EXPECT_EQ(logic[1]->CurrentRecord, nullptr);
}

// Rows of one grid read by column, one row at a time.
class TSequenceRows final : public TRecordRuleRows {
public:
    // Replacing the values ends every view handed out for the row before, so a matcher that keeps
    // answers by text needs its own copy of that text. A row must hold one value per entry of
    // kCodes, as Value does not check the index.
    void SetRow(std::vector<std::string> values) { values_ = std::move(values); }
    int ColumnOf(const std::string& code) const override {
        for (std::size_t i = 0; i < kCodes.size(); ++i)
            if (kCodes[i] == code) return static_cast<int>(i);
        return -1;
    }
    std::string_view Value(int column, const std::string& code) override {
        ++reads[code];
        return column < 0 ? std::string_view() : std::string_view(values_[static_cast<std::size_t>(column)]);
    }
    std::map<std::string, int> reads;
    static inline const std::vector<std::string> kCodes = {"Code", "Description", "Unit"};

private:
    std::vector<std::string> values_;
};

TEST(RecordMapRule, RowMatchersKeepingAnswersByTextAnswerAsMatchRowByRow) {
    auto all = MakeCom<TRegExprsRecordMapRule>();
    all->FieldNames = {"Code", "Description", "Unit"};
    all->RegExprs = {"\\d+逗号\\d+|\\d+", ".+", "m\\d?"};
    auto any = MakeCom<TRegExprsRecordMapRule>();
    any->FieldNames = {"Code", "Description"};
    any->RegExprs = {"0?\\d{8}(\\d{3})?", "(?s).+"};
    any->LogicElement = 1;
    // Patterns that tell some digits apart: answers are kept by texts with
    // each digit written as the least digit it is not told from.
    auto digits = MakeCom<TRegExprsRecordMapRule>();
    digits->FieldNames = {"Code", "Unit"};
    // "1234" passes by 1\d* and "2234" by [2-4]\d{3}, while "0234" and "5234" pass by neither and
    // depend on Unit. Treating all digits as equal would mix these answers up.
    digits->RegExprs = {"1\\d*|[2-4]\\d{3}|0?\\d{8}(\\d{3})?", "m[13]?"};
    digits->LogicElement = 1;
    // Variables alike (A and D, B and E) and one named twice share answers.
    auto logic = MakeCom<TLogicRegExprsRecordMapRule>();
    logic->BuildVars(
        "<Fields>"
        "<Field FieldName=\"Code\"><Part RegExpr=\"^[\\s\\h]*$\" Dispensable=\"False\"/></Field>"
        "<Field FieldName=\"Description\"><Part RegExpr=\"工程$\" Dispensable=\"False\"/></Field>"
        "<Field FieldName=\"Unit\"><Part RegExpr=\"^[\\s\\h]*$\" Dispensable=\"False\"/></Field>"
        "<Field FieldName=\"Code\"><Part RegExpr=\"^[\\s\\h]*$\" Dispensable=\"False\"/></Field>"
        "<Field FieldName=\"Description\"><Part RegExpr=\"工程$\" Dispensable=\"False\"/></Field>"
        "</Fields>");
    // For a code such as "0100000021" with Unit "m3", A and C are false and only the last group
    // can make the row match, through B.
    logic->SetLogicExpr("(A and B) or (not D and C and E) or (B and not C)");

    // Texts that come again and again, a text the matcher rejects (not
    // UTF-8), a text too long to keep, then more distinct codes than a
    // question keeps trying, and the repeated texts once more.
    const std::string longText(70, 'x');
    std::vector<std::vector<std::string>> rows;
    for (int round = 0; round < 3; ++round) {
        rows.push_back({"", "土石方工程", ""});
        rows.push_back({"010101001003", "平整场地", "m2"});
        rows.push_back({"\xff", "土石方工程", "m3"});
        rows.push_back({" 1 2,3 ", "平\xE3\x80\x80整", "m"});
        rows.push_back({longText, longText + "工程", longText});
        rows.push_back({"\xE3\x80\x80", "\n", "\xff"});
        // Texts as long as ones before them, with other answers.
        rows.push_back({"12345678901", "土石方工序", "kg"});
        rows.push_back({"1234567890a", "土石方工程", "m3"});
        rows.push_back({"   ", "平整场地", "  "});
        // Codes whose digits the patterns tell apart.
        rows.push_back({"1234", "平整场地", "m1"});
        rows.push_back({"2234", "平整场地", "m2"});
        rows.push_back({"0234", "平整场地", "m3"});
        rows.push_back({" 5234 ", "平整场地", "m"});
        rows.push_back({"012345678901", "平整场地", "m2"});
        rows.push_back({"112345678901", "平整场地", "m2"});
    }
    // n = 0 gives "0100000000" and n = 1 gives "100000007". Every third code has the extra zero,
    // so ten and nine digits are mixed and no code comes twice.
    for (int n = 0; n < 600; ++n)
        rows.push_back({(n % 3 ? "" : "0") + std::to_string(100000000 + n * 7), "土石方工程", n % 2 ? "m3" : ""});
    for (int round = 0; round < 2; ++round) rows.insert(rows.end(), rows.begin(), rows.begin() + 15);

    for (IMapRecordRule* rule : std::vector<IMapRecordRule*>{all.Get(), any.Get(), digits.Get(), logic.Get()}) {
        TSequenceRows sequence;
        // One matcher serves all rows of this sequence, unlike in the test before, so a wrongly
        // kept answer would show up in a later row.
        auto matcher = ComPtr<IMapRecordRule>(rule).As<IMapRecordRowsRule>()->ForRows(sequence);
        std::map<std::string, int> recordReads;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::map<std::string, std::string> values;
            for (std::size_t c = 0; c < rows[r].size(); ++c) values[TSequenceRows::kCodes[c]] = rows[r][c];
            auto record = MakeCom<TFakeRecord>(values);
            const std::string byRecord = AnswerOf([&] { return rule->Match(record.Get(), 1); });
            // A new record starts counting at zero for each row, while sequence counts through all
            // rows, so the record's reads are added up here.
            for (const auto& [code, count] : record->reads) recordReads[code] += count;
            sequence.SetRow(rows[r]);
            EXPECT_EQ(AnswerOf([&] { return matcher->Match(); }), byRecord) << "row " << r;
        }
        // Keeping answers may save matching but not reading: each value must still be fetched as
        // often as Match fetches it.
        EXPECT_EQ(sequence.reads, recordReads);
    }
}

TEST(RecordMapRule, AttributesSurviveAnXmlRoundTrip) {
    auto single = MakeCom<TRegExprRecordMapRule>();
    single->RegExpr = "^(A|B)<\\d>&";
    single->FieldName = "Code";
    auto multi = MakeCom<TRegExprsRecordMapRule>();
    multi->FieldNames = {"Code", "Description"};
    // The expressions hold a bar, a comma, a blank and quotes, so the saved list must keep its own
    // separators apart from these to come back as two entries.
    multi->RegExprs = {"\\d{9}|\\d{12}", "[^,]+ \"x\""};
    multi->LogicElement = 1;
    pugi::xml_document doc;
    // Both rules are written to nodes in memory and read back from them; the document is not
    // turned into text in between.
    single->SaveToXML(doc.append_child("S"));
    multi->SaveToXML(doc.append_child("M"));
    EXPECT_STREQ(doc.child("M").attribute("ClassName").value(), "TRegExprsRecordMapRule");

    auto single2 = MakeCom<TRegExprRecordMapRule>();
    auto multi2 = MakeCom<TRegExprsRecordMapRule>();
    single2->LoadFromXML(doc.child("S"));
    multi2->LoadFromXML(doc.child("M"));
    EXPECT_EQ(single2->RegExpr, single->RegExpr);
    EXPECT_EQ(single2->FieldName, "Code");
    EXPECT_EQ(multi2->FieldNames, multi->FieldNames);
    EXPECT_EQ(multi2->RegExprs, multi->RegExprs);
    EXPECT_EQ(multi2->LogicElement, 1);
}

}  // namespace
