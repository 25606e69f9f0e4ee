// Loading a generated 65,536-row sheet into the mapping grid: time per load
// and the memory the loaded grid holds.
//   QT_QPA_PLATFORM=offscreen grid_load_bench

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>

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

}  // namespace

BENCHMARK_MAIN();
