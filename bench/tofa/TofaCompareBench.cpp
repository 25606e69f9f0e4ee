// Compare of a takeoff preview: 10,000 ticked bill items whose norm rows
// (60,000, six per item, in the work-item sums) are matched to their items
// by binary search and copied into the preview.

#include <benchmark/benchmark.h>

#include <string>

#include "Lumo4Common.h"
#include "Lumo4TofaToKiroAdaptor.h"
#include "TofaTestSupport.h"

namespace {

constexpr int kBillItems = 10000;
constexpr int kNormRowsPerItem = 6;

std::string LargeTakeoff() {
    std::string sql = R"(PRAGMA application_id = 1416586849;
CREATE TABLE "Project" ("BidMode" INTEGER); INSERT INTO "Project" VALUES (0);
CREATE TABLE "ProjInfo" ("ProjInfoCode" TEXT, "ProjInfoVal" TEXT);
INSERT INTO "ProjInfo" VALUES ('QDKID', '1'), ('DEKID', '1'), ('GUID', '{1E7D0C52-0000-4000-8000-00000000BEEF}');
CREATE TABLE "BillItem" ("ID" INTEGER, "BillItemCode" TEXT, "BillItemName" TEXT, "Unit" TEXT, "Quantity" REAL,
  "ZBSQty" REAL, "CsxmFlag" BOOLEAN, "NormItemCount" INTEGER);
CREATE TABLE "BillWorkItem" ("ID" INTEGER, "BillItemID" INTEGER, "WorkItemName" TEXT, "Content" TEXT);
CREATE TABLE "BillItemAttr" ("ID" INTEGER, "BillItemID" INTEGER, "AttrName" TEXT, "AttrValue" TEXT);
CREATE TABLE "WorkItemNormItemSum" ("ID" INTEGER, "BillItemID" INTEGER, "WorkItemID" INTEGER, "NormItemCode" TEXT,
  "NormItemName" TEXT, "Unit" TEXT, "Quantity" REAL, "DBItemID" INTEGER);
BEGIN;
)";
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

}  // namespace

BENCHMARK_MAIN();
