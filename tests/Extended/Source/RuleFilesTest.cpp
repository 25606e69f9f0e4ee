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

// The sheet "分部分项工程量清单" of the corpus bill: a merged title, the
// project line, the header in sheet row 2, chapters A.1, A.3, A.4, A.9 with
// their items, and a total line.
const TBoqExpectation kBoqRows[] = {
    {0, ""},     {1, ""},      {2, ""},      {3, "分部"},  {4, "清单项"}, {5, "清单项"},
    {6, "清单项"}, {7, "分部"},  {8, "清单项"}, {9, "清单项"}, {10, "分部"}, {11, "清单项"},
    {12, "清单项"}, {13, "清单项"}, {14, "分部"}, {15, "清单项"}, {16, ""},
};

class BoqRecognitionTest : public RuleFilesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BoqRecognitionTest, MapsTheBillColumnsAndTypesEveryRow) {
    const std::string file = std::string(LUMO4_CORPUS_DIR) + "/boq/" + GetParam();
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
    ASSERT_TRUE(grid->LoadFromExcel(std::string(LUMO4_CORPUS_DIR) + "/boq/boq-1.xls", "措施项目清单"));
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

}  // namespace
