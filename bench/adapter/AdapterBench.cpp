// A mapping grid of 65,536 rows (a header and 65,535 ticked bill items with
// two number columns, thousands separators and currency signs included)
// becomes its import table.
//   QT_QPA_PLATFORM=offscreen adapter_bench

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ExcelGridFactory.h"
#include "GridWorkbook.h"
#include "KiroExcelDataAdapter.h"
#include "Sheet.h"
#include "VelaApplication.h"
#include "VelaExcelGrid.h"

namespace {

// Row 0 is the header, so the rows that count as bill items run from 1 to 65,535.
constexpr int kRows = 65536;

// Each KeyNames text is also a header text written by FillSheet; change one and the other has to
// follow, or that column loses its field. The record rule accepts a row only when its Code is
// exactly nine digits, which leaves the header out.
const char* const kRules =
    "<ExcelGridRule AllowMultiFields=\"False\" AllowMultiRecords=\"False\"><MappingFields>"
    "<MappingField Name=\"编码\" Code=\"Code\" Visible=\"True\" DataKind=\"0\" ExtendInfo=\"\">"
    "<FieldMapRule ClassName=\"TAliasNameFieldMapRule\" KeyNames=\"编码\"/></MappingField>"
    "<MappingField Name=\"名称\" Code=\"Description\" Visible=\"True\" DataKind=\"0\" ExtendInfo=\"\">"
    "<FieldMapRule ClassName=\"TAliasNameFieldMapRule\" KeyNames=\"名称\"/></MappingField>"
    "<MappingField Name=\"单位\" Code=\"Unit\" Visible=\"True\" DataKind=\"0\" ExtendInfo=\"\">"
    "<FieldMapRule ClassName=\"TAliasNameFieldMapRule\" KeyNames=\"单位\"/></MappingField>"
    "<MappingField Name=\"数量\" Code=\"Quantity\" Visible=\"True\" DataKind=\"1\" ExtendInfo=\"\">"
    "<FieldMapRule ClassName=\"TAliasNameFieldMapRule\" KeyNames=\"数量\"/></MappingField>"
    "<MappingField Name=\"单价\" Code=\"Price\" Visible=\"True\" DataKind=\"1\" ExtendInfo=\"\">"
    "<FieldMapRule ClassName=\"TAliasNameFieldMapRule\" KeyNames=\"单价\"/></MappingField>"
    "</MappingFields><MappingRecords>"
    "<MappingRecord Name=\"清单项\" Code=\"Item\"><RecordMapRule ClassName=\"TRegExprRecordMapRule\" "
    "FieldName=\"Code\" RegExpr=\"^\\d{9}$\"/></MappingRecord>"
    "</MappingRecords></ExcelGridRule>";

void FillSheet(TSheet& sheet) {
    sheet.FirstCol = 0;
    sheet.FirstRow = 0;
    sheet.LastCol = 4;
    // The last row and column are inclusive indexes, hence 65535 and 4 for 65,536 rows and five
    // columns.
    sheet.LastRow = kRows - 1;
    const char16_t* header[] = {u"编码", u"名称", u"单位", u"数量", u"单价"};
    for (std::uint32_t col = 0; col < 5; ++col) sheet.WriteWideString(col, 0, header[col], 0);
    for (std::uint32_t row = 1; row < kRows; ++row) {
        // The offset keeps every code at nine digits, from 100000001 to 100065535, so each row
        // below the header fits the record rule.
        const std::string n = std::to_string(100000000 + row);
        sheet.WriteWideString(0, row, std::u16string(n.begin(), n.end()), 0);
        sheet.WriteWideString(1, row, u"挖一般土方", 0);
        sheet.WriteWideString(2, row, u"m3", 0);
        // Quantity and price go in as texts, not numbers, so their separator and currency sign are
        // kept.
        sheet.WriteWideString(3, row, u"1,234.5", 0);
        sheet.WriteWideString(4, row, u"￥99.8", 0);
    }
}

void BM_GridToImportTable(benchmark::State& state) {
    TApplication::Instance(true);
    auto grid = std::make_unique<TVelaExcelGrid>(nullptr);
    {
        // The workbook dies with this block while the grid is used to the end, so the grid must
        // not depend on it afterwards.
        TGridWorkbook workbook;
        FillSheet(workbook.FirstSheet());
        grid->LoadFromSheet(workbook.FirstSheet());
    }
    auto rules = LoadRuleDocumentFromText(kRules, "bench");
    TExcelGridFactory().LoadMappingFromXML(*grid, rules->document_element());
    // Fields come before records because the record rule tests the field Code, which must first be
    // tied to a column.
    grid->RecognizeFields();
    grid->RecognizeRecords();

    for (auto _ : state) {
        // Loading and recognition stay outside the timing; every pass reads the same grid through
        // a new adapter, whose destruction is timed.
        TKiroExcelDataAdapter adapter(grid.get());
        ComPtr<IKiroModel> model = adapter.Execute();
        const int count = model->GetDatabase(0)->GetTable(0)->GetRecordCount();
        if (count != kRows - 1) state.SkipWithError("wrong record count");
        benchmark::DoNotOptimize(model);
        state.PauseTiming();
        model = nullptr;  // freeing the table is not part of building it
        state.ResumeTiming();
    }
    // Counts bill items without the header, giving a rate per item.
    state.SetItemsProcessed(state.iterations() * (kRows - 1));
}
BENCHMARK(BM_GridToImportTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
