// The module's rule files: each loads, saves and loads back to the same
// rules, maps the project fields of its kind, and RuleImportBQItem
// recognises the bills of quantities of the corpus.

#include "RuleGridFixture.h"

#include <sstream>

namespace {

std::string RuleFile(const std::string& name) { return std::string(LUMO4_SOURCE_DIR) + "/module-data/rules/" + name; }

std::string Xml(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

struct TRuleFileCase {
    const char* file;
    std::vector<std::string> codes;  // the fields of the kind, in order (with the columns that sit beside
                                     // a quantity or an amount and must not take it)
};

const TRuleFileCase kRuleFiles[] = {
    {"RuleImportBQItem", {"Code", "Description", "Unit", "QuantityExpr"}},
    {"RuleImportMeasureItem", {"Code", "Description", "Unit", "QuantityExpr"}},
    {"RuleImportOtherItem", {"SequenceNo", "Description", "Amount", "SettledAmount"}},
    {"RuleImportDayWorkItem", {"SequenceNo", "Description", "Unit", "ActualQuantity", "QuantityExpr"}},
    {"RuleImportOSM", {"PartACode", "SequenceNo", "Description", "Unit", "Quantity"}},
    {"RuleImportNormItem", {"Code", "Description", "Unit", "QuantityExpr"}},
    {"RuleImportProvisionalResource", {"PartACode", "CostTypeID", "Description", "Unit"}},
};

class RuleFilesTest : public RuleGridTest {
protected:
    void LoadRuleFile(TVelaExcelGrid& target, const std::string& name) {
        auto doc = LoadRuleDocument(RuleFile(name));
        const pugi::xml_node node = FindExcelGridRule(*doc);
        ASSERT_TRUE(node) << name;
        TExcelGridFactory().LoadMappingFromXML(target, node);
    }
};

TEST_F(RuleFilesTest, EveryRuleFileLoadsSavesAndLoadsTheSame) {
    for (const TRuleFileCase& c : kRuleFiles) {
        SCOPED_TRACE(c.file);
        LoadRuleFile(*grid, c.file);
        std::vector<std::string> codes;
        for (const TMappedField* field : grid->Fields) codes.push_back(field->Code);
        EXPECT_EQ(codes, c.codes);
        EXPECT_GT(grid->Records.Count(), 0);

        auto first = TExcelGridFactory().SaveGrid(*grid);
        TVelaExcelGrid again(nullptr);
        TExcelGridFactory().LoadGrid(again, first.get());
        auto second = TExcelGridFactory().SaveGrid(again);
        EXPECT_EQ(Xml(*second), Xml(*first));
    }
}

struct TBoqExpectation {
    int sheetRow;  // 0-based row of the sheet
    const char* type;
};

// The sheet "分部分项工程量清单" of the bill: a merged title, the
// project line, the header in sheet row 2, chapters A.1, A.3, A.4, A.9 with
// their items, and a total line.
const TBoqExpectation kBoqRows[] = {
    {0, ""},     {1, ""},      {2, ""},      {3, "分部"},  {4, "清单项"}, {5, "清单项"},
    {6, "清单项"}, {7, "分部"},  {8, "清单项"}, {9, "清单项"}, {10, "分部"}, {11, "清单项"},
    {12, "清单项"}, {13, "清单项"}, {14, "分部"}, {15, "清单项"}, {16, ""},
};

class BoqRecognitionTest : public RuleFilesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BoqRecognitionTest, MapsTheBillColumnsAndTypesEveryRow) {
    const std::string file = std::string(LUMO4_WORKBOOKS_DIR "/") + GetParam();
    LoadRuleFile(*grid, "RuleImportBQItem");
    ASSERT_TRUE(grid->LoadFromExcel(file, "分部分项工程量清单"));
    grid->RecognizeFields();
    grid->RecognizeRecords();

    // Sheet columns B, C, E, F (grid columns 6, 7, 9, 10).
    EXPECT_EQ(grid->FindCodeColumn("CODE"), 6);
    EXPECT_EQ(grid->FindCodeColumn("DESCRIPTION"), 7);
    EXPECT_EQ(grid->FindCodeColumn("UNIT"), 9);
    EXPECT_EQ(grid->FindCodeColumn("QUANTITYEXPR"), 10);
    for (int col : {5, 8, 11}) EXPECT_EQ(Mapped(col), "") << col;
    EXPECT_EQ(grid->HeaderBottomRow, 4 + 2);

    ASSERT_EQ(grid->InnerGrid->RowCount(), 4 + 17);
    for (const TBoqExpectation& e : kBoqRows) {
        const int row = 4 + e.sheetRow;
        EXPECT_EQ(Cell(2, row), e.type) << "sheet row " << e.sheetRow + 1 << ": " << Cell(6, row) << " " << Cell(7, row);
        EXPECT_EQ(Cell(1, row), *e.type ? "T" : "F") << "sheet row " << e.sheetRow + 1;
    }

    // What the import reads: the records below the header with their codes.
    int titles = 0;
    int items = 0;
    ComPtr<IVEGRecordIterator> records = grid->GetRecords();
    for (records->First(); !records->IsDone(); records->Next()) {
        ComPtr<IVEGRecord> record = records->CurrentItem();
        const std::string code = record->GetRecordTypeCode();
        if (code == "Title") ++titles;
        if (code == "Item") {
            ++items;
            EXPECT_EQ(record->GetValue("Code").size(), 12u) << record->GetValue("Code");
            EXPECT_FALSE(record->GetValue("QuantityExpr").empty());
        }
    }
    EXPECT_EQ(titles, 4);
    EXPECT_EQ(items, 9);
}

INSTANTIATE_TEST_SUITE_P(Corpus, BoqRecognitionTest, ::testing::Values("boq-1.xls", "boq-1-biff5.xls"));

TEST_F(RuleFilesTest, MeasureItemsOfTheCorpusBill) {
    LoadRuleFile(*grid, "RuleImportMeasureItem");
    ASSERT_TRUE(grid->LoadFromExcel(LUMO4_WORKBOOKS_DIR "/boq-1.xls", "措施项目清单"));
    grid->RecognizeFields();
    grid->RecognizeRecords();
    // 序号, 项目名称, 计量单位, 工程量 in sheet columns A to D.
    EXPECT_EQ(grid->FindCodeColumn("CODE"), 5);
    EXPECT_EQ(grid->FindCodeColumn("DESCRIPTION"), 6);
    EXPECT_EQ(grid->FindCodeColumn("UNIT"), 7);
    EXPECT_EQ(grid->FindCodeColumn("QUANTITYEXPR"), 8);
    EXPECT_EQ(Cell(2, 4), "");  // the header
    for (int row = 5; row <= 8; ++row) {
        EXPECT_EQ(Cell(2, row), "措施项") << row;
        EXPECT_EQ(Cell(1, row), "T") << row;
    }
}

// One kind's table as the standard forms lay it out: the header, an item
// row, and the columns where a chapter's or a total's text is written.
struct TKindTable {
    const char* file;
    std::vector<std::string> header;
    std::vector<std::string> item;
    const char* itemType;
    int codeCol;            // the code or number column
    int nameCol;            // the name column beside it
    const char* titleType;  // empty for the kinds without titles
    const char* mergedTitle;
};

const TKindTable kKindTables[] = {
    {"RuleImportBQItem", {"序号", "项目编码", "项目名称", "项目特征描述", "计量单位", "工程量"},
     {"1", "010101001001", "平整场地", "土壤类别：三类土", "m2", "100"}, "清单项", 1, 2, "分部", "保温、隔热、防腐工程"},
    {"RuleImportMeasureItem", {"序号", "项目编码", "项目名称", "项目特征描述", "计量单位", "工程量"},
     {"1", "011701001001", "综合脚手架", "", "m2", "500"}, "措施项", 1, 2, "分部", "措施项目"},
    {"RuleImportMeasureItem", {"序号", "项目名称", "计算基础", "费率（%）", "金额（元）"},
     {"1", "安全文明施工费", "定额人工费", "25", "1000"}, "措施项", 0, 1, "分部", "通用措施项目"},
    {"RuleImportOtherItem", {"序号", "项目名称", "金额（元）", "结算金额（元）", "备注"},
     {"1", "暂列金额", "100000", "", ""}, "其他项", 0, 1, "标题", "一、招标人部分"},
    {"RuleImportDayWorkItem", {"编号", "项目名称", "单位", "暂定数量", "实际数量", "综合单价（元）"},
     {"1", "普工", "工日", "10", "", "100"}, "零星项", 0, 1, "标题", "一、人工"},
    {"RuleImportOSM", {"序号", "材料编码", "材料名称", "单位", "数量", "单价"},
     {"1", "04010015", "水泥 P.O42.5", "t", "10", "400"}, "材料", 1, 2, "", ""},
    {"RuleImportNormItem", {"序号", "定额编号", "子目名称", "单位", "工程量", "单价（元）"},
     {"1", "1-1", "人工挖土方 一、二类土", "100m3", "1.5", "2000"}, "子目", 1, 2, "分部", "土石方工程"},
    {"RuleImportProvisionalResource", {"序号", "材料编码", "材料名称", "单位", "费用类别", "暂定价（元）"},
     {"1", "04010015", "水泥 P.O42.5", "t", "材料", "400"}, "材料", 1, 2, "", ""},
};

// Subtotals and totals as tables print them: plain, spaced by blanks,
// full-width blanks (U+3000) or no-break spaces (U+00A0).
const char* const kTotals[] = {
    "本页小计", "本 页 小 计", "本\xE3\x80\x80页\xE3\x80\x80小\xE3\x80\x80计", "分部小计", "分\xC2\xA0部\xC2\xA0小\xC2\xA0计",
    "小\xE3\x80\x80计", "合计", "合  计", "合\xE3\x80\x80\xE3\x80\x80计", "合\xC2\xA0\xC2\xA0计", "\xE3\x80\x80合计\xE3\x80\x80",
    "总计", "总\xE3\x80\x80\xE3\x80\x80计", "总\xC2\xA0计",
};

class KindTableTest : public RuleFilesTest, public ::testing::WithParamInterface<TKindTable> {
protected:
    // The header, the item, every total in the name column and then written
    // in the code column merged over the name column, and the chapter merged
    // the same way. Grid row of sheet row r: 4 + r.
    void LoadKindTable(const TKindTable& kind) {
        LoadRuleFile(*grid, kind.file);
        TTable rows = {kind.header, kind.item};
        auto row = [&](int col, const std::string& text) {
            std::vector<std::string> cells(kind.header.size());
            cells[static_cast<std::size_t>(col)] = text;
            rows.push_back(cells);
        };
        for (const char* total : kTotals) row(kind.nameCol, total);
        for (const char* total : kTotals) row(kind.codeCol, total);
        firstMerged = static_cast<int>(rows.size()) - static_cast<int>(std::size(kTotals));
        row(kind.codeCol, kind.mergedTitle);
        rows.push_back(kind.item);
        LoadTable(rows);
        TSheet& sheet = workbook.FirstSheet();
        for (int r = firstMerged; r < firstMerged + static_cast<int>(std::size(kTotals)) + 1; ++r)
            sheet.MergedCells.push_back(TMergedCell{kind.codeCol, r, kind.nameCol, r});
        grid->LoadFromSheet(sheet);
        grid->RecognizeFields();
        grid->RecognizeRecords();
    }
    int firstMerged = 0;
};

TEST_P(KindTableTest, TotalsInEveryBlankAreNoRecordsAndMergedChaptersAreTitles) {
    const TKindTable& kind = GetParam();
    LoadKindTable(kind);
    EXPECT_EQ(grid->HeaderBottomRow, 4);
    EXPECT_EQ(Cell(2, 5), kind.itemType);
    const int totals = static_cast<int>(std::size(kTotals));
    for (int i = 0; i < 2 * totals; ++i) {
        const int row = 6 + i;
        EXPECT_EQ(Cell(2, row), "") << kTotals[i % totals] << (i < totals ? " in the name column" : " merged");
        EXPECT_EQ(Cell(1, row), "F") << kTotals[i % totals];
    }
    const int chapter = 4 + firstMerged + totals;
    EXPECT_EQ(Cell(kind.codeCol + 5, chapter), kind.mergedTitle);
    EXPECT_EQ(Cell(kind.nameCol + 5, chapter), "");
    EXPECT_EQ(Cell(2, chapter), kind.titleType) << kind.mergedTitle;
    EXPECT_EQ(Cell(2, chapter + 1), kind.itemType);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KindTableTest, ::testing::ValuesIn(kKindTables), [](const auto& info) {
    return std::string(info.param.file).substr(10) + std::to_string(info.index);
});

}  // namespace
