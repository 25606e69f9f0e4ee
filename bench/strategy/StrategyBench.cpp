// 60,000 ticked rows (a chapter before every ten bill items) go into a new
// project through the bill-item strategy, and the record checks run over
// them afterwards.
//   strategy_bench   (goals on one core: import under 300 ms, checks under 100 ms)

#include <benchmark/benchmark.h>

#include <string>

#include "KiroEngine.h"
#include "KiroExcelDataAdapter.h"
#include "Lumo4BuildPolicy.h"
#include "Lumo4Common.h"
#include "Lumo4ImportDataStrategy.h"
#include "Lumo4ProjectItems.h"
#include "PavoHost.h"
#include "VelaDialogs.h"

namespace {

// Measures two stages of a bill import on the same generated table. The import benchmark makes a
// new table and project for each iteration, since the strategy fills the project, and times
// creating the strategy as well as executing it. The check benchmark builds its table once and
// passes every row to a new checker in each iteration. Both get their services from HostExtension.
constexpr int kRows = 60000;
const std::string kModuleId = "Lumo4.modules.Importers";

ComPtr<IKiroModel> BillImportTable() {
    ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
    // Only the four data columns are listed; the row number and record type filled below are not
    // among them.
    ComPtr<IKiroTable> table = CreateExcelImportTable(
        model.Get(), {{"Code", "", dtMemo}, {"Description", "", dtMemo}, {"Unit", "", dtMemo}, {"QuantityExpr", "", dtFloat}});
    for (int i = 0; i < kRows; ++i) {
        ComPtr<IKiroRecord> r = table->NewRecord();
        r->SetAsInteger("_ExcelRowNo", i + 5);
        // Rows 0, 11, 22 and so on are chapters, coded A.1, A.2, A.3.
        if (i % 11 == 0) {
            r->SetAsString("_RecordType", "Title");
            r->SetAsString("Code", "A." + std::to_string(i / 11 + 1));
            r->SetAsString("Description", "分部工程");
        } else {
            r->SetAsString("_RecordType", "Item");
            // The LL suffix matters, as the number does not fit 32 bits. Adding i keeps the item
            // codes distinct.
            r->SetAsString("Code", std::to_string(10101001000LL + i));
            r->SetAsString("Description", "挖一般土方");
            r->SetAsString("Unit", i % 2 ? "m3" : "100m3");
            r->SetAsFloat("QuantityExpr", 1234.5 + i);
        }
        table->Append(r.Get());
    }
    return model;
}

ComPtr<TPavoExtension> HostExtension() {
    // The sync service is registered under the same module id that the extension's module carries.
    ComPtr<TPavoRegistry> registry = MakeCom<TPavoRegistry>();
    RegisterBQRecordSyncService(registry.Get(), kModuleId);
    return MakeCom<TPavoExtension>(MakeCom<TPavoModule>(kModuleId, "/nonexistent/"), registry);
}

ComPtr<IKiroModel> NewProject() {
    return LoadKiroModel(std::string(LUMO4_OUTPUT_DIR) + "/bin/Template/Project.Kiro");
}

void BM_ImportBillItems(benchmark::State& state) {
    ComPtr<TPavoExtension> ext = HostExtension();
    for (auto _ : state) {
        state.PauseTiming();
        ComPtr<IKiroModel> table = BillImportTable();
        ComPtr<IKiroModel> project = NewProject();
        state.ResumeTiming();
        ComPtr<IImportDataFromExcel> strategy =
            CreateImportDataPart(ext.Get(), project.Get(), table.Get(), 0, FirstBuildPolicy());
        strategy->SetDBID(1);
        strategy->Execute();
        benchmark::DoNotOptimize(strategy.Get());
        state.PauseTiming();
        // Chapters do not count as items. The first row is a chapter, so their number rounds up:
        // (60000 + 10) / 11 = 5,455, which leaves 54,545 items.
        if (GetBQItemTable(project.Get())->GetRecordCount() != kRows - (kRows + 10) / 11)
            state.SkipWithError("not every item was imported");
        // The strategy was created from plain pointers to the project and the table, so it is
        // released before them, with the clock stopped.
        strategy = {};
        project = {};
        table = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportBillItems)->Unit(benchmark::kMillisecond);

void BM_CheckRecords(benchmark::State& state) {
    ComPtr<TPavoExtension> ext = HostExtension();
    ComPtr<IKiroModel> model = BillImportTable();
    ComPtr<IKiroTable> table = model->GetDatabase(0)->GetTable(0);
    for (auto _ : state) {
        // A new checker for each pass keeps anything it remembers about earlier rows out of the
        // next pass.
        ComPtr<IExcelRowChecker> checker = CreateRowChecker(ext.Get(), 0, FirstBuildPolicy());
        int faults = 0;
        for (int i = 0; i < table->GetRecordCount(); ++i) {
            // Both strings are declared inside the loop, so a message left by one row cannot be
            // counted again for the next.
            std::string first;
            std::string msg;
            checker->CheckRecord(first, table->GetRecord(i).Get(), msg);
            faults += !msg.empty();
        }
        benchmark::DoNotOptimize(faults);
    }
}
BENCHMARK(BM_CheckRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
