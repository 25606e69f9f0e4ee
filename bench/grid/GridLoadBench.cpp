// Loading a generated 65,536-row sheet into the mapping grid: time per load
// and the memory the loaded grid holds; and recognising a 65,536-row bill of
// quantities with the module's bill-item rule file (or the file named by
// LUMO4_BENCH_RULES).
//   QT_QPA_PLATFORM=offscreen grid_load_bench

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ExcelGridFactory.h"
#include "GridWorkbook.h"
#include "Sheet.h"
#include "VelaApplication.h"
#include "VelaExcelGrid.h"

namespace {

constexpr int kRows = 65536;
constexpr int kCols = 8;

// A bill-of-quantities-like sheet: code, name, feature text, unit, and four
// number columns (quantities and prices with up to eight decimals).
void FillSheet(TSheet& sheet) {
    sheet.FirstCol = 0;
    sheet.FirstRow = 0;
    sheet.LastCol = kCols - 1;
    sheet.LastRow = kRows - 1;
    for (std::uint32_t row = 0; row < kRows; ++row) {
        const std::string n = std::to_string(row);
        const std::u16string code = u"0101010" + std::u16string(n.begin(), n.end());
        sheet.WriteWideString(0, row, code, 0);
        sheet.WriteWideString(1, row, u"挖一般土方", 0);
        sheet.WriteWideString(2, row, u"1.土壤类别：三类土 2.挖土深度：2m以内", 0);
        sheet.WriteWideString(3, row, u"m3", 0);
        sheet.WriteNumber(4, row, 1234.5 + row, -1);
        sheet.WriteNumber(5, row, 3.14159265 * (row % 97), -1);
        sheet.WriteNumber(6, row, 0.125 * row, -1);
        sheet.WriteNumber(7, row, 99.99, -1);
    }
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

void BM_LoadSheetIntoGrid(benchmark::State& state) {
    TApplication::Instance(true);
    TGridWorkbook workbook;
    FillSheet(workbook.FirstSheet());
    const TSheet& sheet = workbook.FirstSheet();

    std::size_t gridBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = HeapInUse();
        auto grid = std::make_unique<TVelaExcelGrid>(nullptr);
        state.ResumeTiming();
        grid->LoadFromSheet(sheet);
        state.PauseTiming();
        gridBytes = HeapInUse() - before;
        if (grid->InnerGrid->RowCount() != kRows + 4) state.SkipWithError("wrong row count");
        grid.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
    state.counters["grid_MiB"] = static_cast<double>(gridBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadSheetIntoGrid)->Unit(benchmark::kMillisecond)->Iterations(5);

// For comparison: rendering every cell text of the same sheet, which the
// load does once per cell.
void BM_RenderSheetTexts(benchmark::State& state) {
    TGridWorkbook workbook;
    FillSheet(workbook.FirstSheet());
    const TSheet& sheet = workbook.FirstSheet();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (std::uint32_t row = 0; row < kRows; ++row)
            for (std::uint32_t col = 0; col < kCols; ++col) bytes += sheet.GetCellText(col, row).size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_RenderSheetTexts)->Unit(benchmark::kMillisecond)->Iterations(5);

// A bill as tenders lay it out, 65,536 rows long: title, project line and a
// header of two rows, then chapters of nine items each (codes as texts and,
// every third item, as the number a number cell makes of them), a page
// subtotal and the page header again every 40 rows, and the total.
void FillBill(TSheet& sheet) {
    sheet.FirstCol = 0;
    sheet.FirstRow = 0;
    sheet.LastCol = 9;
    sheet.LastRow = kRows - 1;
    auto text = [&](std::uint32_t col, std::uint32_t row, const std::u16string& s) { sheet.WriteWideString(col, row, s, 0); };
    auto header = [&](std::uint32_t row) {
        text(0, row, u"序号");
        text(1, row, u"项目编码");
        text(2, row, u"项目名称");
        text(3, row, u"项目特征描述");
        text(4, row, u"计量单位");
        text(5, row, u"工程量");
        text(6, row, u"金额（元）");
        text(6, row + 1, u"综合单价");
        text(7, row + 1, u"合价");
        text(8, row + 1, u"其中：暂估价");
    };
    text(0, 0, u"分部分项工程和单价措施项目清单与计价表");
    text(0, 1, u"工程名称：某住宅楼工程");
    text(4, 1, u"标段：");
    text(9, 1, u"第 1 页 共 1 页");
    header(2);
    int item = 0;
    for (std::uint32_t row = 4; row < kRows - 1; ++row) {
        if (row % 40 == 0 && row + 3 < kRows - 1) {
            text(2, row, u"本页小计");
            header(row + 1);
            row += 2;
            continue;
        }
        if (row % 10 == 4) {
            text(1, row, u"A." + std::u16string(1, static_cast<char16_t>(u'1' + row % 9)));
            text(2, row, u"土石方工程");
            continue;
        }
        ++item;
        const std::string n = std::to_string(100000 + item % 900000);
        if (item % 3 == 0)
            sheet.WriteNumber(1, row, std::stod("10101" + n), -1);
        else
            text(1, row, u"010101" + std::u16string(n.begin(), n.end()));
        sheet.WriteNumber(0, row, item, -1);
        text(2, row, u"挖一般土方");
        text(3, row, u"1.土壤类别：三类土\n2.挖土深度：2m以内");
        text(4, row, u"m3");
        sheet.WriteNumber(5, row, 1234.5 + row, -1);
        sheet.WriteNumber(6, row, 99.99, -1);
    }
    text(0, kRows - 1, u"合  计");
}

std::string BenchRules() {
    const char* named = std::getenv("LUMO4_BENCH_RULES");
    return named ? named : LUMO4_SOURCE_DIR "/module-data/rules/RuleImportBQItem";
}

void BM_RecognizeBill(benchmark::State& state) {
    TApplication::Instance(true);
    TGridWorkbook workbook;
    FillBill(workbook.FirstSheet());
    auto rules = LoadRuleDocument(BenchRules());
    auto grid = std::make_unique<TVelaExcelGrid>(nullptr);
    TExcelGridFactory().LoadMappingFromXML(*grid, FindExcelGridRule(*rules));
    grid->LoadFromSheet(workbook.FirstSheet());
    int typed = 0;
    for (auto _ : state) {
        grid->RecognizeFields();
        grid->RecognizeRecords();
        state.PauseTiming();
        typed = 0;
        for (int row = 4; row < grid->InnerGrid->RowCount(); ++row)
            if (grid->InnerGrid->GetCell(1, row) == "T") ++typed;
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
    state.counters["typed_rows"] = typed;
}
BENCHMARK(BM_RecognizeBill)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
