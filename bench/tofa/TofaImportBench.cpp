// The takeoff import end to end: a takeoff project of 10,000 and of 40,000
// bill items opened through the takeoff server, checked, filled and
// compared, and every item written into a new project with its map entry
// (the time grows with the items, not with their square). The floor is the
// same 40,000 items and map entries written by SQLite directly.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "Lumo4Common.h"
#include "Lumo4TofaToKiroAdaptor.h"
#include "LargeTakeoffSchema.h"
#include "TofaTestSupport.h"

namespace {

constexpr int kBillItems = 40000;

std::string BillItemTakeoff(int items) {
    std::string sql = LargeTakeoffSchema("{3C5A9E10-0000-4000-8000-0000000B1E40}");
    for (int i = 1; i <= items; ++i)
        sql += "INSERT INTO \"BillItem\" VALUES (" + std::to_string(i) + ", '01010" + std::to_string(1000000 + i) +
               "', '项目', 'm3', " + std::to_string(i) + ".5, NULL, 0, 0);\n";
    return sql + "COMMIT;\n";
}

void BM_ImportBillItems(benchmark::State& state) {
    tofa_test::TProgramFolder program;
    const auto file = program / "large.Tofa";
    tofa_test::RunSql(file, BillItemTakeoff(static_cast<int>(state.range(0))));
    ComPtr<TPavoExtension> ext = tofa_test::NewExtension();
    int imported = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ComPtr<IKiroModel> project = LoadKiroModel(tofa_test::ProjectTemplate().string());
        SetHostProject(ext->Registry().Get(), project);
        ComPtr<ILumo4TofaToKiroAdaptor> adaptor = TTofaToLumo4IntfFactory::CreateAdaptor(ext, Lumo4BuildPolicy());
        state.ResumeTiming();
        adaptor->Open(file.string());
        if (!adaptor->CheckSource()) {
            state.SkipWithError("the takeoff file was refused");
            return;
        }
        adaptor->ImportChecked({});
        imported = FindTable(project.Get(), "FBFX:BQItem")->GetRecordCount();
    }
    state.counters["bill_items"] = imported;
}
BENCHMARK(BM_ImportBillItems)->Arg(10000)->Arg(kBillItems)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor: the items and their map entries as rows of two SQLite tables,
// in one transaction.
void BM_ImportBillItemsFloor(benchmark::State& state) {
    tofa_test::TTempFolder folder;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = (folder / "floor.db").string();
        std::remove(path.c_str());
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE BQItem (ID INTEGER PRIMARY KEY, Code TEXT, Description TEXT, Unit TEXT, "
                     "QuantityExpr TEXT, Quantity REAL);"
                     "CREATE TABLE TofaBQItemMap (ID INTEGER PRIMARY KEY, BQItemID INTEGER, ItemID_Tofa INTEGER);"
                     "BEGIN;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* item = nullptr;
        sqlite3_stmt* map = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO BQItem VALUES (?, ?, '项目', 'm3', ?, ?)", -1, &item, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO TofaBQItemMap VALUES (?, ?, ?)", -1, &map, nullptr);
        for (int i = 1; i <= kBillItems; ++i) {
            const std::string code = "01010" + std::to_string(1000000 + i);
            const std::string quantity = std::to_string(i) + ".5";
            sqlite3_bind_int(item, 1, i);
            sqlite3_bind_text(item, 2, code.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(item, 3, quantity.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(item, 4, i + 0.5);
            sqlite3_step(item);
            sqlite3_reset(item);
            sqlite3_bind_int(map, 1, i);
            sqlite3_bind_int(map, 2, i);
            sqlite3_bind_int(map, 3, i);
            sqlite3_step(map);
            sqlite3_reset(map);
        }
        sqlite3_finalize(item);
        sqlite3_finalize(map);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    state.counters["bill_items"] = kBillItems;
}
BENCHMARK(BM_ImportBillItemsFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
