// Recognition over the generated tender and budget workbooks: each table
// sheet is loaded into the mapping grid with its kind's rule file, both
// recognitions run, and the import table the data adapter builds must hold
// exactly the records of the sheet's truth file (make_fixtures.py): the same
// mapped fields, the same rows with the same record types and values, and no
// other row (no header, project line, subtotal, total or note).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExcelGridFactory.h"
#include "KiroExcelDataAdapter.h"
#include "RecognitionTruth.h"
#include "VelaApplication.h"
#include "VelaExcelGrid.h"

namespace {

// The generated set of the build, or another one written by
// make_fixtures.py (for instance with other seeds) named by the environment.
const std::string kFixtures = std::getenv("LUMO4_RECOGNITION_FIXTURES") ? std::getenv("LUMO4_RECOGNITION_FIXTURES")
                                                                         : LUMO4_RECOGNITION_FIXTURES;

// Runs one parameterized test per rule file: it walks the truths, skips those of other kinds and
// hands each remaining sheet to Compare, which drives the grid and the adapter and returns the
// differences as text. The manifest is read once, on first use, and shared by the tests of one
// process. Differences are collected and not raised at once, so a run reports every bad sheet, and
// the number of exact records is printed as a score even when all is well.
const std::vector<TTruth>& AllTruths() {
    static const std::vector<TTruth> truths = ReadTruthManifest(kFixtures);
    return truths;
}

// Line breaks inside a cell are written as \n so that each difference stays on one line of the
// report.
std::string Shown(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
}

// An empty expected text demands a null field: a stored 0 does not pass for a missing number, nor
// a null for an expected 0.
bool SameNumber(const std::string& expected, IKiroRecord& record, const std::string& field) {
    if (expected.empty()) return record.IsNull(field);
    if (record.IsNull(field)) return false;
    const double want = std::strtod(expected.c_str(), nullptr);
    const double got = record.GetAsFloat(field);
    // The tolerance is relative for large values and absolute below 1: for 2000000 it is 0.002,
    // for 0.5 it is 1e-9.
    return std::fabs(want - got) <= 1e-9 * std::max(1.0, std::fabs(want));
}

// The first value a truth row holds, to name the row in messages.
std::string Label(const TTruthRow& row) {
    for (const std::string& value : row.values)
        if (!value.empty()) return value;
    return "";
}

// Keeps a null field apart from an empty text, which would show as "".
std::string Actual(IKiroRecord& record, const std::string& field) {
    return record.IsNull(field) ? std::string("(null)") : Shown(record.GetAsString(field));
}

// What the import table of one sheet gets wrong, one line per difference;
// `right` counts the truth rows it holds exactly.
std::vector<std::string> Compare(const TTruth& truth, int& right) {
    std::vector<std::string> diffs;
    TVelaExcelGrid grid(nullptr);
    auto rules = LoadRuleDocument(std::string(LUMO4_SOURCE_DIR) + "/module-data/rules/" + truth.rules);
    // The mapping goes in before the sheet is loaded, then fields are recognized, then records,
    // and last the adapter builds the model from the grid it gets by pointer.
    TExcelGridFactory().LoadMappingFromXML(grid, FindExcelGridRule(*rules));
    // Nothing can be compared without a sheet, so this is the only difference reported and `right`
    // stays as it was.
    if (!grid.LoadFromExcel(kFixtures + "/" + truth.workbook, truth.sheet)) return {"the sheet does not load"};
    grid.RecognizeFields();
    grid.RecognizeRecords();
    ComPtr<IKiroModel> model = TKiroExcelDataAdapter(&grid).Execute();
    ComPtr<IKiroTable> table = model->FindDatabase("DB")->FindTable("ExcelTable");

    // Keyed by field code; a DataKind of 1 selects the comparison by value. A code without an
    // entry reads as false below and is compared as text.
    std::map<std::string, bool> isNumber;
    for (const TMappedField* field : grid.Fields) isNumber[field->Code] = field->DataKind == 1;
    std::vector<std::string> fields;
    // The mapped fields start at index 4 of the schema; the columns before them are not part of
    // the truth's field list.
    for (int i = 4; i < table->GetSchemas()->GetCount(); ++i) fields.push_back(table->GetSchemas()->GetItem(i)->GetName());
    // The order counts as well as the names. A mismatch does not end the comparison: the rows are
    // still checked on the fields that do exist.
    if (fields != truth.fields) {
        std::string want, got;
        for (const auto& f : truth.fields) want += " " + f;
        for (const auto& f : fields) got += " " + f;
        diffs.push_back("mapped fields:" + got + " instead of" + want);
        std::string columns = "columns:";
        for (int col = 5; col < grid.InnerGrid->ColCount(); ++col)
            columns += " " + grid.InnerGrid->GetCell(col, 3) + "=" + Shown(grid.InnerGrid->GetCell(col, 0));
        diffs.push_back(columns + ", header ends in grid row " + std::to_string(grid.HeaderBottomRow));
    }

    std::map<int, ComPtr<IKiroRecord>> byRow;
    for (int i = 0; i < table->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> record = table->GetRecord(i);
        // The records are matched by their row number in the sheet, not by position, so one
        // missing row does not shift all later ones. Text that is no number makes stoi throw,
        // which the test reports for the sheet.
        const int rowNo = std::stoi(record->GetAsString("_ExcelRowNo"));
        // A repeated row is reported, and the later record is the one compared.
        if (byRow.count(rowNo)) diffs.push_back("row " + std::to_string(rowNo) + ": imported twice");
        byRow[rowNo] = record;
    }
    std::set<int> expected;
    for (const TTruthRow& want : truth.rows) {
        // Noted before the lookup, so the set holds every truth row, found or not, for the last
        // loop.
        expected.insert(want.excelRowNo);
        auto found = byRow.find(want.excelRowNo);
        const std::string at =
            "row " + std::to_string(want.excelRowNo) + " (" + want.type + " " + Shown(Label(want)) + "): ";
        if (found == byRow.end()) {
            diffs.push_back(at + "not imported");
            continue;
        }
        IKiroRecord& record = *found->second;
        std::string wrong;
        if (record.GetAsString("_RecordType") != want.type)
            wrong += " type " + Shown(record.GetAsString("_RecordType"));
        // The values of a truth row run parallel to truth.fields, so one index serves both.
        for (std::size_t f = 0; f < truth.fields.size(); ++f) {
            const std::string& code = truth.fields[f];
            if (!table->GetSchemas()->Find(code)) continue;  // reported with the fields
            const bool same = isNumber[code] ? SameNumber(want.values[f], record, code)
                                             : !record.IsNull(code) && record.GetAsString(code) == want.values[f];
            // A text field may be null where the truth is empty; the text comparison above rejects
            // null, so that case is let through here. Numbers need no such exception because
            // SameNumber already handles it.
            const bool bothEmpty = !isNumber[code] && want.values[f].empty() && record.IsNull(code);
            if (!same && !bothEmpty)
                wrong += " " + code + " " + Actual(record, code) + " instead of " + Shown(want.values[f]);
        }
        // A record counts only if its type and all compared fields agree. Each part of the message
        // starts with a space, and substr drops the first one.
        if (wrong.empty())
            ++right;
        else
            diffs.push_back(at + wrong.substr(1));
    }
    // The reverse check: whatever was imported without a truth row, such as a subtotal taken for
    // an item. The first two fields are shown to identify it, guarded because fewer may have been
    // mapped.
    for (const auto& [rowNo, record] : byRow)
        if (!expected.count(rowNo))
            diffs.push_back("row " + std::to_string(rowNo) + ": imported as " + record->GetAsString("_RecordType") +
                            " but no record (" + Shown(fields.empty() ? "" : record->GetAsString(fields[0])) + " " +
                            Shown(fields.size() > 1 ? record->GetAsString(fields[1]) : "") + ")");
    return diffs;
}

class RecognitionTest : public ::testing::TestWithParam<const char*> {
protected:
    // Runs before each kind's test, so the application exists by the time Compare creates a grid.
    void SetUp() override { TApplication::Instance(true); }
};

TEST_P(RecognitionTest, EveryTableOfTheSetImportsExactlyItsTruth) {
    const std::string rules = GetParam();
    int sheets = 0;
    int rows = 0;
    int right = 0;
    for (const TTruth& truth : AllTruths()) {
        if (truth.rules != rules) continue;
        ++sheets;
        // Counted before the comparison, so a sheet that raises still weighs on the total.
        rows += static_cast<int>(truth.rows.size());
        std::vector<std::string> diffs;
        // An exception becomes the difference of its sheet, and the loop goes on with the next
        // one.
        try {
            diffs = Compare(truth, right);
        } catch (const std::exception& e) {
            diffs = {std::string("raised: ") + e.what()};
        }
        if (!diffs.empty()) {
            std::ostringstream message;
            message << truth.workbook << " sheet " << truth.sheet << " (" << truth.file << "):";
            for (const std::string& d : diffs) message << "\n  " << d;
            ADD_FAILURE() << message.str();
        }
    }
    std::cout << rules << ": " << right << " of " << rows << " records right in " << sheets << " sheets\n";
    // Without this a kind with no sheets would pass, since the loop would have compared nothing.
    EXPECT_GT(sheets, 0) << "no fixture for " << rules << " in " << kFixtures;
}

// The suffix of each test name is the rule name without its first 10 characters, the length of
// "RuleImport", so RuleImportBQItem runs as BQItem. A new rule name must be at least that long and
// leave a unique rest.
INSTANTIATE_TEST_SUITE_P(Kinds, RecognitionTest,
                         ::testing::Values("RuleImportBQItem", "RuleImportMeasureItem", "RuleImportOtherItem",
                                           "RuleImportDayWorkItem", "RuleImportOSM", "RuleImportNormItem",
                                           "RuleImportProvisionalResource"),
                         [](const auto& info) { return std::string(info.param).substr(10); });

}  // namespace
