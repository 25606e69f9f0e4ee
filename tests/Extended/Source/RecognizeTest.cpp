#include "RuleGridFixture.h"

namespace {

// Grid columns and rows of the tables below.
constexpr int kColA = 5, kColB = 6, kColC = 7, kColD = 8;
constexpr int kRow1 = 4, kRow2 = 5, kRow3 = 6, kRow4 = 7;

const RuleGridTest::TTable kBill = {
    {"工程名称", "", "", ""},
    {"编码", "名称", "单位", "数量"},
    {"A.1", "土石方工程", "", ""},
    {"010101001001", "平整场地", "m2", "10"},
};

const std::string kBillFields = AliasField("编码", "Code", "编码") + AliasField("名称", "Description", "名称") +
                                AliasField("单位", "Unit", "单位") + AliasField("数量", "QuantityExpr", "数量");

TEST_F(RuleGridTest, ColumnsTakeTheirBestFieldAndTheHeaderEndsAtItsLowestCell) {
    LoadTable(kBill);
    LoadRules(RuleElement(kBillFields, ""));
    grid->RecognizeFields();
    // Column A also holds "名称" inside "工程名称" (50), but "编码" scores 100.
    EXPECT_EQ(Mapped(kColA), "编码");
    EXPECT_EQ(Mapped(kColB), "名称");
    EXPECT_EQ(Mapped(kColC), "单位");
    EXPECT_EQ(Mapped(kColD), "数量");
    EXPECT_EQ(grid->HeaderBottomRow, kRow2);
    EXPECT_EQ(grid->FindCodeColumn("quantityexpr"), kColD);
}

// Fields come from the header block, not from the lines above it. The
// project line's label "单位工程：" over the amount column scores 40 for
// "单位", and "单位：" over the quantity column 66, more than "工程数量"
// scores for "数量" (50): either would take the field from the unit column.
// Header cells in the second line of a two-line header still count.
TEST_F(RuleGridTest, FieldsComeFromTheHeaderBlockNotFromTheLinesAboveIt) {
    LoadTable({
        {"分部分项工程量清单", "", "", "", "", ""},
        {"工程名称：某住宅楼", "", "", "单位：", "建筑工程", "单位工程："},
        {"编码", "名称", "单位", "", "金额", ""},
        {"", "", "", "工程数量", "单价", "合价"},
        {"010101001001", "平整场地", "m2", "10", "5.5", "55"},
    });
    LoadRules(RuleElement(kBillFields + AliasField("单价", "Price", "单价"), ""));
    grid->RecognizeFields();
    EXPECT_EQ(Mapped(kColC), "单位");
    EXPECT_EQ(Mapped(kColD), "数量");
    EXPECT_EQ(Mapped(kColD + 1), "单价");
    EXPECT_EQ(Mapped(kColD + 2), "");
    EXPECT_EQ(grid->HeaderBottomRow, kRow4);
}

TEST_F(RuleGridTest, AScoreOf34MapsAnd33DoesNot) {
    // 12 of 35 and 12 of 36 bytes.
    const std::string cell35 = "项目编码名称一二三四五六七八九十一x";
    LoadTable({{cell35, cell35 + "y"}});
    LoadRules(RuleElement(AliasField("长", "Long", "项目编码名称"), ""));
    grid->RecognizeFields();
    EXPECT_EQ(Mapped(kColA), "长");
    EXPECT_EQ(Mapped(kColB), "");
}

TEST_F(RuleGridTest, MultipleFieldsPerColumnComeHighestScoreFirst) {
    const std::string fields = AliasField("编码", "Code", "编码") + AliasField("编码名称", "Both", "编码名称") +
                               AliasField("无", "None", "不存在");
    LoadTable({{"编码名称"}});
    LoadRules(RuleElement(fields, "", /*multiFields=*/true));
    grid->RecognizeFields();
    EXPECT_EQ(Mapped(kColA), "编码名称/编码");

    LoadRules(RuleElement(fields, "", /*multiFields=*/false));
    grid->RecognizeFields();
    EXPECT_EQ(Mapped(kColA), "编码名称");
}

TEST_F(RuleGridTest, AFieldChosenByTwoColumnsEndsInTheRightmost) {
    LoadTable({{"编码", "x", "x", "编码"}, {"", "", "", ""}, {"", "", "", ""}, {"", "", "", "尾"}});
    LoadRules(RuleElement(AliasField("编码", "Code", "编码") + AliasField("编", "Half", "编") +
                              AliasField("尾", "Tail", "尾", 0, false),
                          ""));
    grid->RecognizeFields();
    EXPECT_EQ(Mapped(kColA), "");  // lost its field and takes no second choice
    EXPECT_EQ(Mapped(kColD), "编码");
    EXPECT_EQ(grid->FindCodeColumn("TAIL"), -1);  // invisible fields never map
    EXPECT_EQ(grid->HeaderBottomRow, kRow1);
}

TEST_F(RuleGridTest, NoFieldsMapNothing) {
    LoadTable(kBill);
    LoadRules(RuleElement("", ""));
    grid->RecognizeFields();
    for (int col = kColA; col <= kColD; ++col) EXPECT_EQ(Mapped(col), "");
    EXPECT_EQ(grid->HeaderBottomRow, grid->HeaderRow);
}

TEST_F(RuleGridTest, RecognitionDropsEarlierMappingsAndTheirCaptions) {
    LoadTable(kBill);
    LoadRules(RuleElement(AliasField("金额", "Amount", "金额"), ""));
    grid->MapFieldToColumn(kColB, grid->Fields.Items(0));  // by hand
    ASSERT_EQ(Mapped(kColB), "金额");
    grid->RecognizeFields();  // no column holds the header
    EXPECT_EQ(Mapped(kColB), "");
    EXPECT_EQ(grid->ColumnFields(kColB)->Count(), 0);
    EXPECT_EQ(grid->FindCodeColumn("AMOUNT"), -1);
}

TEST_F(RuleGridTest, RowsGetTheTypesThatMatchAndTheTickFollows) {
    const std::string records = RegExprRecord("数字", "Item", "Code", "^\\d") + RegExprRecord("尾一", "Item_Mat", "Code", "001$") +
                                RegExprRecord("分部", "Title", "Code", "^[A-Z]");
    LoadTable(kBill);
    LoadRules(RuleElement(kBillFields, records, false, /*multiRecords=*/true));
    grid->RecognizeFields();
    // A row typed and ticked before recognition but matching nothing.
    grid->SetRowRecordType(kRow1, "分部");
    grid->SetRowSelected(kRow1, true);
    grid->RecognizeRecords();
    struct TExpect {
        int row;
        const char* tick;
        const char* types;
    } expected[] = {
        {kRow1, "F", ""}, {kRow2, "F", ""}, {kRow3, "T", "分部"}, {kRow4, "T", "数字,尾一"}};
    for (const TExpect& e : expected) {
        EXPECT_EQ(Cell(1, e.row), e.tick) << e.row;
        EXPECT_EQ(Cell(2, e.row), e.types) << e.row;
    }

    LoadRules(RuleElement(kBillFields, records, false, /*multiRecords=*/false));
    grid->RecognizeFields();
    grid->RecognizeRecords();
    EXPECT_EQ(Cell(2, kRow4), "数字");
}

TEST_F(RuleGridTest, ARuleThatFailsOnARowLeavesItAsTheRulesBeforeItTypedIt) {
    // The second code runs a pattern that backtracks without end into its
    // limit: recognition stops there, with the row's cells as the types
    // before the failing rule wrote them, and the rows after it untouched.
    const std::string runaway = "A" + std::string(40, 'a') + "!";
    const TTable bill = {
        {"编码", "名称", "单位", "数量"},
        {"A.1", "土石方工程", "", ""},
        {runaway, "平整场地", "m2", "10"},
        {"B.2", "砌筑工程", "", ""},
    };
    const std::string title = RegExprRecord("分部", "Title", "Code", "^[A-Z]");
    const std::string failing = RegExprRecord("坏", "Bad", "Code", "^A(a+)+$");
    struct TCase {
        std::string records;
        const char* tick;
        const char* types;
    } cases[] = {{title + failing, "T", "分部"}, {failing + title, "F", ""}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.types);
        LoadTable(bill);
        LoadRules(RuleElement(kBillFields, c.records, false, /*multiRecords=*/true));
        grid->RecognizeFields();
        for (const int row : {kRow3, kRow4}) {
            grid->SetRowRecordType(row, "坏");
            grid->SetRowSelected(row, true);
        }
        EXPECT_THROW(grid->RecognizeRecords(), EVelaRegExprError);
        EXPECT_EQ(Cell(1, kRow2), "T");
        EXPECT_EQ(Cell(2, kRow2), "分部");
        EXPECT_EQ(Cell(1, kRow3), c.tick);
        EXPECT_EQ(Cell(2, kRow3), c.types);
        EXPECT_EQ(Cell(1, kRow4), "T");
        EXPECT_EQ(Cell(2, kRow4), "坏");
    }
}

// A handler of value errors may look at the grid, so with one the tick and
// the types are written as each rule decides; without one, once per row.
// Both leave every row alike, also where a rule fails.
TEST_F(RuleGridTest, RowsAreTypedAlikeWithTheirCellsWrittenOnceOrAsEachRuleDecides) {
    const std::string runaway = "A" + std::string(40, 'a') + "!";
    const TTable bill = {
        {"编码", "名称", "单位", "数量"},
        {"A.1", "土石方工程", "", ""},
        {"010101001001", "平整场地", "m2", "10"},
        {"010101001002", "挖土方", "m3", "20"},
        {runaway, "平整场地", "m2", "10"},
        {"B.2", "砌筑工程", "", ""},
    };
    const std::string title = RegExprRecord("分部", "Title", "Code", "^[A-Z]");
    const std::string item = RegExprRecord("数字", "Item", "Code", "^\\d");
    const std::string last = RegExprRecord("尾一", "Item_Mat", "Code", "001$");
    const std::string noField = RegExprRecord("无列", "NoColumn", "Price", "^$");
    const std::string failing = RegExprRecord("坏", "Bad", "Code", "^A(a+)+$");
    const std::string records[] = {title + item + last, noField + title + item, title + failing + item,
                                   failing + title};
    for (const std::string& typeRules : records)
        for (const bool multiRecords : {false, true}) {
            SCOPED_TRACE(typeRules + (multiRecords ? " multi" : ""));
            std::vector<std::string> shown[2];
            for (const bool withHandler : {false, true}) {
                LoadTable(bill);
                LoadRules(RuleElement(kBillFields, typeRules, false, multiRecords));
                grid->RecognizeFields();
                for (const int row : {kRow1, kRow3, kRow4 + 2}) {
                    grid->SetRowRecordType(row, "坏");
                    grid->SetRowSelected(row, true);
                }
                int errors = 0;
                if (withHandler) grid->OnGetValueError = [&errors](TObject*, const std::string&) { ++errors; };
                std::vector<std::string>& cells = shown[withHandler];
                try {
                    grid->RecognizeRecords();
                    cells.push_back("done");
                } catch (const std::exception& e) {
                    cells.push_back(std::string("error: ") + e.what());
                }
                for (int row = kRow1; row <= kRow4 + 2; ++row) cells.push_back(Cell(1, row) + "|" + Cell(2, row));
                grid->OnGetValueError = nullptr;
            }
            EXPECT_EQ(shown[0], shown[1]);
        }
}

TEST_F(RuleGridTest, TheDefaultLogicExpressionBuiltByRecognitionIsSaved) {
    const std::string logic =
        "<MappingRecord Name=\"分部\" Code=\"Title\"><RecordMapRule ClassName=\"TLogicRegExprsRecordMapRule\" "
        "RegExprs=\"&lt;F&gt;&lt;E FieldName=&quot;Code&quot;&gt;&lt;P RegExpr=&quot;^[A-Z]&quot;/&gt;&lt;/E&gt;"
        "&lt;E FieldName=&quot;Description&quot;&gt;&lt;P RegExpr=&quot;工程&quot;/&gt;&lt;/E&gt;&lt;/F&gt;\" "
        "LogicExpr=\"\"/></MappingRecord>";
    LoadTable(kBill);
    LoadRules(RuleElement(kBillFields, logic));
    grid->RecognizeFields();
    grid->RecognizeRecords();
    EXPECT_EQ(Cell(2, kRow3), "分部");
    EXPECT_EQ(Cell(2, kRow4), "");
    auto saved = TExcelGridFactory().SaveGrid(*grid);
    EXPECT_STREQ(saved->document_element()
                     .child("MappingRecords")
                     .child("MappingRecord")
                     .child("RecordMapRule")
                     .attribute("LogicExpr")
                     .value(),
                 "A and B");
}

}  // namespace
