// Compare of a takeoff preview: 10,000 ticked bill items whose norm rows
// (60,000, six per item, in the work-item sums) are matched to their items
// by binary search and copied into the preview. The floor: one hash join of
// the same rows, read from the same file beforehand, in plain C++: the
// bill-item ids hashed, the norm rows' parent ids probed, every match copied.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "Lumo4Common.h"
#include "Lumo4TofaToKiroAdaptor.h"
#include "LargeTakeoffSchema.h"
#include "TofaTestSupport.h"

namespace {

constexpr int kBillItems = 10000;
constexpr int kNormRowsPerItem = 6;

std::string LargeTakeoff() {
    std::string sql = LargeTakeoffSchema("{1E7D0C52-0000-4000-8000-00000000BEEF}");
    for (int i = 1; i <= kBillItems; ++i)
        sql += "INSERT INTO \"BillItem\" VALUES (" + std::to_string(i) + ", '0101010" + std::to_string(10000 + i) +
               "', '项目', 'm3', " + std::to_string(i) + ".5, NULL, 0, 6);\n";
    // The norm rows come in the packet's own order, not by item.
    for (int k = 0; k < kNormRowsPerItem; ++k)
        for (int i = kBillItems; i >= 1; --i)
            sql += "INSERT INTO \"WorkItemNormItemSum\" VALUES (" + std::to_string(100000 + k * kBillItems + i) + ", " +
                   std::to_string(i) + ", NULL, '1-" + std::to_string(k + 1) + "', '子目', '10m3', 1.25, 101);\n";
    return sql + "COMMIT;\n";
}

void BM_CompareBillItemsWithNormRows(benchmark::State& state) {
    tofa_test::TProgramFolder program;
    const auto file = program / "large.Tofa";
    tofa_test::RunSql(file, LargeTakeoff());
    ComPtr<TPavoExtension> ext = tofa_test::NewExtension();
    SetHostProject(ext->Registry().Get(), LoadKiroModel(tofa_test::ProjectTemplate().string()));
    ComPtr<ILumo4TofaToKiroAdaptor> adaptor = TTofaToLumo4IntfFactory::CreateAdaptor(ext, Lumo4BuildPolicy());
    adaptor->Open(file.string());
    if (!adaptor->CheckSource()) {
        state.SkipWithError("the takeoff file was refused");
        return;
    }
    for (auto _ : state) adaptor->Compare();
    ComPtr<IKiroTable> norms = FindTable(adaptor->GetTempModel().Get(), "FBFX:NormItem");
    state.counters["norm_rows"] = norms->GetRecordCount();
}
BENCHMARK(BM_CompareBillItemsWithNormRows)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same comparison when the file is opened again after an import of it:
// the project holds the file's bill items and their 60,000 norm items, and
// every unchanged bill item's norm items are counted against the project's.
void BM_CompareBillItemsOfAnImportedFile(benchmark::State& state) {
    tofa_test::TProgramFolder program;
    const auto file = program / "large.Tofa";
    tofa_test::RunSql(file, LargeTakeoff());
    ComPtr<TPavoExtension> ext = tofa_test::NewExtension();
    ComPtr<IKiroModel> project = LoadKiroModel(tofa_test::ProjectTemplate().string());
    SetHostProject(ext->Registry().Get(), project);
    {
        // The bill items are imported; their norm items are written into
        // the project directly, as a library would have entered them.
        ComPtr<ILumo4TofaToKiroAdaptor> first = TTofaToLumo4IntfFactory::CreateAdaptor(ext, Lumo4BuildPolicy());
        first->Open(file.string());
        if (!first->CheckSource()) {
            state.SkipWithError("the takeoff file was refused");
            return;
        }
        ComPtr<IKiroTable> previewNorms = FindTable(first->GetTempModel().Get(), "FBFX:NormItem");
        for (int i = 0; i < previewNorms->GetRecordCount(); ++i) previewNorms->GetRecord(i)->SetAsBoolean("IsChecked", false);
        first->ImportChecked({});
    }
    ComPtr<IKiroTable> bills = GetBQItemTable(project.Get());
    ComPtr<IKiroTable> norms = GetBQNormItemTable(project.Get());
    for (int i = 0; i < bills->GetRecordCount(); ++i)
        for (int k = 0; k < kNormRowsPerItem; ++k) {
            ComPtr<IKiroRecord> norm = norms->NewRecord();
            norm->SetAsInteger("BQItemID", bills->GetRecord(i)->GetID());
            norm->SetAsString("Code", "1-" + std::to_string(k + 1));
            norms->Append(norm.Get());
        }
    ComPtr<ILumo4TofaToKiroAdaptor> adaptor = TTofaToLumo4IntfFactory::CreateAdaptor(ext, Lumo4BuildPolicy());
    adaptor->Open(file.string());
    if (!adaptor->CheckSource() || !adaptor->GetIsSameFile()) {
        state.SkipWithError("the takeoff file was not taken as the imported one");
        return;
    }
    for (auto _ : state) adaptor->Compare();
    ComPtr<IKiroTable> previewNorms = FindTable(adaptor->GetTempModel().Get(), "FBFX:NormItem");
    state.counters["norm_rows"] = previewNorms->GetRecordCount();
}
BENCHMARK(BM_CompareBillItemsOfAnImportedFile)->Unit(benchmark::kMillisecond)->Iterations(3);

struct TNormRow {
    std::int64_t id = 0;
    std::int64_t billItemId = 0;
    std::string code, name, unit;
    double quantity = 0;
    std::int64_t dbItemId = 0;
};

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? reinterpret_cast<const char*>(text) : "";
}

// The bill-item ids and the norm rows of the file, as the floor reads them.
void ReadRows(const std::string& file, std::vector<std::int64_t>& billItemIds, std::vector<TNormRow>& normRows) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + file);
    }
    auto each = [&](const char* sql, auto&& row) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
        while (sqlite3_step(statement) == SQLITE_ROW) row(statement);
        sqlite3_finalize(statement);
    };
    each("SELECT \"ID\" FROM \"BillItem\"", [&](sqlite3_stmt* s) { billItemIds.push_back(sqlite3_column_int64(s, 0)); });
    each("SELECT \"ID\", \"BillItemID\", \"NormItemCode\", \"NormItemName\", \"Unit\", \"Quantity\", \"DBItemID\" "
         "FROM \"WorkItemNormItemSum\"",
         [&](sqlite3_stmt* s) {
             normRows.push_back({sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), ColumnText(s, 2), ColumnText(s, 3),
                                 ColumnText(s, 4), sqlite3_column_double(s, 5), sqlite3_column_int64(s, 6)});
         });
    sqlite3_close(db);
}

void BM_FloorHashJoinOfTheSameRows(benchmark::State& state) {
    tofa_test::TProgramFolder program;
    const auto file = program / "large.Tofa";
    tofa_test::RunSql(file, LargeTakeoff());
    std::vector<std::int64_t> billItemIds;
    std::vector<TNormRow> normRows;
    ReadRows(file.string(), billItemIds, normRows);
    std::size_t matched = 0;
    for (auto _ : state) {
        std::unordered_map<std::int64_t, std::size_t> items;
        items.reserve(billItemIds.size());
        for (std::size_t i = 0; i < billItemIds.size(); ++i) items.emplace(billItemIds[i], i);
        std::vector<std::vector<TNormRow>> children(billItemIds.size());
        for (const TNormRow& row : normRows)
            if (const auto it = items.find(row.billItemId); it != items.end()) children[it->second].push_back(row);
        matched = 0;
        for (const auto& rows : children) matched += rows.size();
        benchmark::DoNotOptimize(children.data());
    }
    state.counters["norm_rows"] = static_cast<double>(matched);
}
BENCHMARK(BM_FloorHashJoinOfTheSameRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
