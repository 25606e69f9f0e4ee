// The steel-adjustment step on a project of 1,000 norm-item titles, 10,000
// norm items (ten a title, one of them last run's steel-adjustment item) and
// 50,000 details (five a norm item, a steel one in every formwork item of
// every other title).
//   steel_bench   (goal on one core: the step under 200 ms)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "KiroEngine.h"
#include "KiroSchemaText.h"
#include "Lumo4Common.h"
#include "Lumo4SetSteelAdjustNormItemImpl.h"
#include "PavoHost.h"
#include "SystemSettings.h"

namespace {

namespace fs = std::filesystem;

// Times the steel-adjustment step on an in-memory project that is built anew for each iteration,
// so every run meets last run's adjustment items again. The project and the step meet through one
// registry: SetHostProject puts the model there and the extension passed to the step holds the
// same registry. A one-row library is saved beforehand in a temporary folder that the global
// program folder points to. Building, counting and releasing happen with the clock stopped.
constexpr int kTitles = 1000;
constexpr int kItemsPerTitle = 10;
constexpr int kDetailsPerItem = 5;
// The same number is spelled out in the SteelAdjustNormItemID of the schema text and in the
// library's row, so the three have to change together.
constexpr std::int64_t kSteelItem = 9001;

const char* kSchema = R"(
database Business
table FBFX:NormItemTitle
  key ID
  link PID FBFX:NormItemTitle
  row ID=0
table Resource
  key ID
  value Code string
  value SteelTypeID integer
  row ID=1 Code=steel SteelTypeID=1
  row ID=2 Code=cement SteelTypeID=0
table FBFX:NormItem
  key ID
  link NormItemTitleID FBFX:NormItemTitle
  value Code string
  value Description string
  value Unit string
  expr QuantityExpr
  value DBID integer
  value DBItemID integer
  value NormItemType integer
  value FormboardTypeID integer
  extdata SteelAdjustNormItemID=9001
table FBFX:LMMDetail
  key ID
  link NormItemID FBFX:NormItem
  link ResID Resource
proptable Option
  property NormDBID integer 1
  property ActualSteelQuantity float 12.5
)";

// Rows are appended parents first: a norm item takes its title's number, and a detail takes the ID
// read back from the norm item just appended.
ComPtr<IKiroModel> LargeProject() {
    ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
    ReadKiroSchemaText(model.Get(), kSchema, "bench");
    ComPtr<IKiroTable> titles = FindTable(model.Get(), "FBFX:NormItemTitle");
    ComPtr<IKiroTable> items = FindTable(model.Get(), "FBFX:NormItem");
    ComPtr<IKiroTable> details = FindTable(model.Get(), "FBFX:LMMDetail");
    for (int t = 1; t <= kTitles; ++t) {
        ComPtr<IKiroRecord> title = titles->NewRecord();
        title->SetID(t);
        // Links to the ID=0 row that the schema text declares, so the titles all sit directly
        // under it.
        title->SetAsInteger("PID", 0);
        titles->Append(title.Get());
        for (int i = 0; i < kItemsPerTitle; ++i) {
            // With ten items a title, i = 9 is the adjustment item; i = 0 to 8 get codes 5-0 to
            // 5-8 and library ids 500 to 508.
            const bool steelItem = i == kItemsPerTitle - 1;
            ComPtr<IKiroRecord> item = items->NewRecord();
            item->SetAsInteger("NormItemTitleID", t);
            item->SetAsString("Code", steelItem ? "GJTZ" : "5-" + std::to_string(i));
            item->SetAsInteger("DBID", 1);
            item->SetAsInteger("DBItemID", steelItem ? kSteelItem : 500 + i);
            item->SetAsInteger("FormboardTypeID", i % 2);
            item->SetExpression("QuantityExpr", "3");
            items->Append(item.Get());
            for (int d = 0; d < kDetailsPerItem; ++d) {
                ComPtr<IKiroRecord> detail = details->NewRecord();
                detail->SetAsInteger("NormItemID", item->GetID());
                // The condition groups as (d == 0 && t % 2): the first detail of each norm item
                // under an odd title is steel, whatever the item's FormboardTypeID, and the rest
                // are cement. That makes 500 * 10 = 5,000 steel details.
                detail->SetAsInteger("ResID", d == 0 && t % 2 ? 1 : 2);
                details->Append(detail.Get());
            }
        }
    }
    return model;
}

void BM_SetSteelAdjustNormItems(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("steel-bench-" + std::to_string(getpid()));
    fs::create_directories(folder / "NormDB");
    SystemSettings().programFolder = folder.string() + "/";
    {
        ComPtr<IKiroModel> library = KiroEngine().CreateModel(false);
        ReadKiroSchemaText(library.Get(),
                           "database NormDB\ntable NormItem\n  key ID\n  value Code string\n  value Description string\n"
                           "  value Unit string\n  row ID=9001 Code=GJTZ Description=钢筋调整 Unit=t\n",
                           "library");
        // The file's number equals the DBID of the norm items and the NormDBID option.
        KiroEngine().SaveModel(library.Get(), (folder / "NormDB" / "1.Kiro").string());
    }
    ComPtr<TPavoRegistry> registry = MakeCom<TPavoRegistry>();
    ComPtr<TPavoExtension> ext = MakeCom<TPavoExtension>(
        MakeCom<TPavoModule>("Lumo4.modules.Importers", folder.string() + "/"), ComPtr<IPavoRegistry>(registry.Get()));
    for (auto _ : state) {
        state.PauseTiming();
        ComPtr<IKiroModel> model = LargeProject();
        SetHostProject(registry.Get(), model);
        state.ResumeTiming();
        TLumo4SetSteelAdjustNormItemImpl::SetSteelAdjustNormItems(ext.Get());
        state.PauseTiming();
        // All 1,000 old adjustment items must go and only the 500 odd titles, which have steel,
        // get a new one: 1000 * 9 + 500 = 9,500. A step that did nothing would leave 10,000.
        if (FindTable(model.Get(), "FBFX:NormItem")->GetRecordCount() != kTitles * (kItemsPerTitle - 1) + kTitles / 2)
            state.SkipWithError("wrong number of norm items after the step");
        model = nullptr;
        // The benchmark library expects a running clock when the loop comes round.
        state.ResumeTiming();
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_SetSteelAdjustNormItems)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
