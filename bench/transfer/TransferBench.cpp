// A clear-mode same-kind import of a large bill-priced source: 50 titles,
// 5,000 bill items, 20,000 norm items (four per bill item, each second one
// with a lead and a main-norm link), 100,000 labour/material/machine
// details over 500 resources. Each run imports into the same project inside
// a transaction that is rolled back afterwards; the second benchmark times
// that rollback, as after a failed import. The floor: SQLite copying the
// same rows from the source's model file into a fresh copy of the template
// file, in one transaction.
//   transfer_bench

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "KiroEngine.h"
#include "KiroIntf.h"
#include "KiroFile.h"
#include "Lumo4BuildPolicy.h"
#include "Lumo4Common.h"
#include "Lumo4ImportProjFile.h"
#include "PavoHost.h"

namespace {

// Measures a large import, its rollback, a plain SQLite copy of the same rows and the heap cost of
// a record. LargeSource generates the rows for the first three; RunImports serves both import and
// rollback and differs only in which part runs with the clock on. Source and project are built
// once there, so each iteration depends on the rollback before it to restore the project. The
// SQLite copy works on files instead, and the heap measurement uses a small model of its own.
constexpr int kTitles = 50;
constexpr int kBillItems = 5000;
constexpr int kNormItemsPerBill = 4;
constexpr int kDetailsPerNorm = 5;
constexpr int kResources = 500;

ComPtr<IKiroModel> Template() { return LoadKiroModel(std::string(LUMO4_OUTPUT_DIR) + "/bin/Template/Project.Kiro"); }

// Only creates the record. The caller fills it and must append it to the table itself.
ComPtr<IKiroRecord> Add(IKiroTable* table) { return table->NewRecord(); }

// Builds on a fresh copy of the template and appends parents before children, because each child
// needs its parent's ID.
ComPtr<IKiroModel> LargeSource() {
    ComPtr<IKiroModel> model = Template();
    IKiroModel* m = model.Get();
    ComPtr<IKiroTable> resources = GetResourceTable(m);
    for (int i = 0; i < kResources; ++i) {
        ComPtr<IKiroRecord> r = Add(resources.Get());
        r->SetAsString("Code", "R" + std::to_string(i));
        r->SetAsString("Description", "材料" + std::to_string(i));
        r->SetAsString("Unit", "t");
        r->SetAsInteger("CostTypeID", 1 + i % 3);
        r->SetAsFloat("BudgetPrice", 10 + i);
        r->SetAsInteger("DBID", 1);
        resources->Append(r.Get());
    }
    ComPtr<IKiroTable> titles = GetBQItemTitleTable(m);
    std::vector<std::int64_t> titleIds;
    for (int i = 0; i < kTitles; ++i) {
        ComPtr<IKiroRecord> t = Add(titles.Get());
        t->SetAsInteger("PID", 0);
        t->SetAsString("Code", std::to_string(i + 1));
        t->SetAsString("Description", "分部工程");
        titles->Append(t.Get());
        titleIds.push_back(t->GetID());
    }
    ComPtr<IKiroTable> items = GetBQItemTable(m);
    ComPtr<IKiroTable> norms = GetBQNormItemTable(m);
    ComPtr<IKiroTable> details = GetBQNormLMMDetailTable(m);
    for (int i = 0; i < kBillItems; ++i) {
        ComPtr<IKiroRecord> b = Add(items.Get());
        // Deals the bill items out in turn: items 0, 50, 100 and so on go to the first title,
        // which gives 100 items a title.
        b->SetAsInteger("BQItemTitleID", titleIds[static_cast<std::size_t>(i % kTitles)]);
        b->SetAsString("Code", std::to_string(10101001001LL + i));
        b->SetAsString("Description", "挖土方");
        b->SetAsString("Unit", "m3");
        b->SetExpression("QuantityExpr", "10*2");
        b->SetAsInteger("TradeSummaryID", 1);
        items->Append(b.Get());
        // Starts again for each bill item, so lead and main links stay within one bill item.
        std::int64_t previous = 0;
        for (int n = 0; n < kNormItemsPerBill; ++n) {
            ComPtr<IKiroRecord> r = Add(norms.Get());
            r->SetAsInteger("BQItemID", b->GetID());
            r->SetAsString("Code", "A1-" + std::to_string(n + 1));
            r->SetAsString("Description", "人工挖土");
            r->SetAsString("Unit", "m3");
            r->SetExpression("QuantityExpr", "20");
            r->SetAsInteger("DBID", 1);
            r->SetAsInteger("TradeSummaryID", 1);
            // Norm items 1 and 3 point to 0 and 2, the ones appended just before them, so a link's
            // target already exists when it is set.
            if (n % 2 == 1) {
                r->SetAsInteger("LeadNormItemID", previous);
                r->SetAsInteger("MainNormItemID", previous);
            }
            norms->Append(r.Get());
            previous = r->GetID();
            for (int d = 0; d < kDetailsPerNorm; ++d) {
                ComPtr<IKiroRecord> x = Add(details.Get());
                x->SetAsInteger("NormItemID", r->GetID());
                // The bill item is stored on the detail as well, besides being reachable through
                // its norm item.
                x->SetAsInteger("BQItemID", b->GetID());
                // Yields IDs 1 to 500 and so relies on the resources having exactly these. For i =
                // 100, n = 2, d = 3 the sum is 713, the remainder 213 and the ID 214. Within one
                // bill item n * 5 + d runs from 0 to 19, so its twenty details use twenty
                // different resources.
                x->SetAsInteger("ResID", 1 + (i * 7 + n * 5 + d) % kResources);
                x->SetExpression("BudgetBaseQuantity", "0.5");
                details->Append(x.Get());
            }
        }
    }
    return model;
}

// The import (or, with `timeRollback`, the rollback of a failed one).
void RunImports(benchmark::State& state, bool timeRollback) {
    ComPtr<IKiroModel> source = LargeSource();
    ComPtr<IKiroModel> project = Template();
    ComPtr<TPavoExtension> ext = MakeCom<TPavoExtension>(
        MakeCom<TPavoModule>("Lumo4.modules.Importers", std::string(LUMO4_OUTPUT_DIR) + "/modules/first/"),
        MakeCom<TPavoRegistry>());
    // The import is given no target model of its own below; the project is set in the registry
    // that its extension holds.
    SetHostProject(ext->Registry().Get(), project);
    ComPtr<TLumo4ImportProjFile> import =
        MakeCom<TLumo4ImportProjFile>(ComPtr<IPavoExtension>(ext.Get()), FirstBuildPolicy());
    import->SourceModel = source;
    import->ClearFirst = true;
    for (auto _ : state) {
        // When the rollback is timed, the clock stands still from here until just before Rollback.
        // Otherwise it runs through the import and stops for the check, the rollback and
        // EndUpdate.
        if (timeRollback) state.PauseTiming();
        project->BeginUpdate();
        project->StartTransaction();
        import->Import();
        if (!timeRollback) state.PauseTiming();
        // Must come before the rollback, which takes the copied rows away again. Expected are 5000
        // * 4 * 5 = 100,000 details.
        if (GetBQNormLMMDetailTable(project.Get())->GetRecordCount() != kBillItems * kNormItemsPerBill * kDetailsPerNorm)
            state.SkipWithError("the details were not all copied");
        if (timeRollback) state.ResumeTiming();
        // Puts the project back as it was before the import, so that the next iteration clears and
        // fills the same starting state.
        project->Rollback();
        if (timeRollback) state.PauseTiming();
        project->EndUpdate();
        state.ResumeTiming();
    }
    // Rows per iteration: 50 titles, 5000 * (1 + 4 * 6) = 125,000 bill items, norm items and
    // details, and 500 resources, 125,550 in all.
    state.SetItemsProcessed(state.iterations() *
                            (kTitles + kBillItems * (1 + kNormItemsPerBill * (1 + kDetailsPerNorm)) + kResources));
}

// The process's peak resident memory so far, in MiB.
double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ClearModeImport(benchmark::State& state) {
    RunImports(state, false);
    // The peak covers the whole process, so building the source counts in it too.
    state.counters["peak_MiB"] = PeakMiB();
}
void BM_RollbackOfClearModeImport(benchmark::State& state) { RunImports(state, true); }
void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message belongs to SQLite and has to be copied before it is freed; it can be null,
        // hence the fallback text.
        const std::string text = error ? error : "sqlite error";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

void BM_FloorSqliteCopiesTheSameRows(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("lumo4-transfer-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path source = folder / "source.Kiro";
    const fs::path target = folder / "target.Kiro";
    // Saved once, as the iterations only read it. The temporary model is gone before the loop
    // starts.
    SaveKiroModelFile(LargeSource().Get(), source.string());
    for (auto _ : state) {
        state.PauseTiming();
        // The target still holds the previous iteration's rows, so the template must replace it;
        // without the overwrite option the second copy would fail.
        fs::copy_file(std::string(LUMO4_OUTPUT_DIR) + "/bin/Template/Project.Kiro", target,
                      fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        sqlite3* db = nullptr;
        if (sqlite3_open(target.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open the target");
        Exec(db, "PRAGMA synchronous=FULL; ATTACH DATABASE '" + source.string() + "' AS src; BEGIN");
        // SELECT * matches columns by position, which works because both files stem from the same
        // template. The names contain a slash and some a colon, so they need the double quotes.
        for (const char* table : {"Resource", "FBFX:BQItemTitle", "FBFX:BQItem", "FBFX:NormItem", "FBFX:LMMDetail"})
            Exec(db, std::string("INSERT INTO main.\"BusinessDB/") + table + "\" SELECT * FROM src.\"BusinessDB/" +
                         table + "\"");
        Exec(db, "COMMIT");
        sqlite3_close(db);
    }
    fs::remove_all(folder);
    // The same row count as in RunImports, which makes the rates comparable.
    state.SetItemsProcessed(state.iterations() *
                            (kTitles + kBillItems * (1 + kNormItemsPerBill * (1 + kDetailsPerNorm)) + kResources));
}

// The heap bytes one record of ten fields takes in the model, as a bill item
// fills them: its key and parent link, a code, a name of ten Chinese
// characters and a unit, a quantity expression, two prices, an integer and
// a Boolean. Timed is the filling of 100,000 such records.
void BM_ModelBytesPerRecordOfTenFields(benchmark::State& state) {
    constexpr int kRecords = 100000;
    double bytesPerRecord = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ComPtr<IKiroModel> model = KiroEngine().CreateModel(true);
        ComPtr<IKiroTable> table = model->GetDatabase(0)->GetTables()->Add("Item");
        ComPtr<IKiroFieldSchemas> schemas = table->GetSchemas();
        schemas->Add(fkKey, "ID");
        schemas->Add(fkLink, "PID")->SetLinkTable("Item");
        schemas->Add(fkValue, "Code");
        schemas->Add(fkValue, "Description");
        schemas->Add(fkValue, "Unit");
        schemas->Add(fkExpression, "Quantity");
        schemas->Add(fkValue, "Price")->SetDataType(dtFloat);
        schemas->Add(fkValue, "Total")->SetDataType(dtFloat);
        schemas->Add(fkValue, "Sort")->SetDataType(dtInteger);
        schemas->Add(fkValue, "Checked")->SetDataType(dtBoolean);
        malloc_trim(0);
        // Taken after the fields are defined, so that the schema's own memory stays out of the
        // difference.
        const std::size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        for (int i = 0; i < kRecords; ++i) {
            ComPtr<IKiroRecord> r = table->NewRecord();
            r->SetAsInteger("PID", i / 10);
            // The suffix runs from 10 to 99, which keeps every code at twelve characters.
            r->SetAsString("Code", "0101010010" + std::to_string(10 + i % 90));
            r->SetAsString("Description", "挖一般土方人工挖土方" + std::to_string(i % 7));
            r->SetAsString("Unit", "m3");
            r->SetExpression("Quantity", std::to_string(i % 100) + ".5*2");
            r->SetAsFloat("Price", 12.25 + i % 13);
            r->SetAsFloat("Total", 1234.5 + i);
            r->SetAsInteger("Sort", i);
            r->SetAsBoolean("Checked", i % 2 == 0);
            table->Append(r.Get());
        }
        state.PauseTiming();
        // Read while the model is still alive, since releasing it would give the bytes back. Each
        // iteration overwrites the figure, so the last one is reported.
        bytesPerRecord = static_cast<double>(mallinfo2().uordblks - before) / kRecords;
        model = nullptr;
        state.ResumeTiming();
    }
    state.counters["bytes_per_record"] = bytesPerRecord;
}

// Benchmarks run in the order they are registered by default. The peak memory figure can only rise
// during a process, so the import that reports it comes first.
BENCHMARK(BM_ClearModeImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorSqliteCopiesTheSameRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RollbackOfClearModeImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelBytesPerRecordOfTenFields)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
