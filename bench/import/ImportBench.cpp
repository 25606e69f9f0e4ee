// The whole Excel import as a user meets it, against its floors.
//
//   import_bench [--runs N] [--keep DIR]
//
// Writes the 60,000-row bill (make_large_bill.py: 58,799 bill items under
// 1,200 chapters, ten columns), then, N times each (default 3):
//   import  lumo4-host runs the Excel import on a fresh project with a
//           scripted dialog (choose the file, import, close) and saves it;
//           the phases are read off the script's step lines as they come
//           (start: module and project loaded up to the form; open: the
//           workbook read, shown and recognised; import: the import table
//           and the strategy; save: closing the dialog and saving);
//   floor   the rows the import wrote, inserted into a fresh model file with
//           SQLite directly, in one transaction;
//   naive   naive_import.py: xlrd reads the sheet, the coded rows go into a
//           new SQLite table in one transaction.
// Prints each figure's minimum and median, the peak resident memory of the
// two programs, and the ratios the import is held to: its wall time against
// the floor's, its processor time against the naive script's.

#include <sqlite3.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

struct TRun {
    double wall = 0;     // seconds
    double cpu = 0;      // user + system seconds
    double peakMiB = 0;  // maximum resident set
    std::vector<std::pair<std::string, double>> phases;  // name, seconds
    std::string output;
    int status = 0;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a program with its standard output (and error) read line by line;
// `onLine` sees each line with the time since the start.
TRun RunProgram(const std::vector<std::string>& args,
                const std::function<void(const std::string&, double, TRun&)>& onLine = {}) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    TRun run;
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        throw std::runtime_error("cannot start " + args[0]);
    }
    FILE* in = fdopen(pipeFds[0], "r");
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, in)) > 0) {
        std::string text(line, static_cast<size_t>(length));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        run.output += text + "\n";
        if (onLine) onLine(text, Seconds(Clock::now() - start), run);
    }
    free(line);
    fclose(in);
    rusage usage{};
    int status = 0;
    wait4(pid, &status, 0, &usage);
    run.wall = Seconds(Clock::now() - start);
    run.cpu = CpuSeconds(usage);
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.status = status;
    return run;
}

void Require(bool ok, const std::string& what, const std::string& output = "") {
    if (!ok) throw std::runtime_error(what + (output.empty() ? "" : ":\n" + output));
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    Require(static_cast<bool>(out), "cannot write " + path.string());
}

// The phase a script line ends: each runs from the line that ended the one
// before up to this line.
std::string PhaseEndedBy(const std::string& line) {
    if (line.rfind("[script] line 1: form", 0) == 0) return "start";
    if (line.find(": click btnImport") != std::string::npos) return "open";
    if (line.rfind("[script] [prompt]", 0) == 0) return "import";
    return "";
}

class TBench {
public:
    TBench(fs::path bin, fs::path sources, fs::path work) : bin_(std::move(bin)), sources_(std::move(sources)),
                                                            work_(std::move(work)) {}

    void WriteBill() {
        fs::create_directories(work_);
        TRun made = RunProgram({Python(), (sources_ / "make_large_bill.py").string(), Bill().string()});
        Require(made.status == 0, "make_large_bill.py failed", made.output);
        WriteFile(work_ / "import.txt",
                  "form Lumo4ImportFromExcelForm\n"
                  "select tvCatalog \"分部分项工程量清单\"\n"
                  "click btnDB\n"
                  "file \"" + Bill().string() + "\"\n"
                  "click btnImport\n"
                  "prompt \"导入成功!*\"\n"
                  "click btnCancel\n");
    }

    TRun Import() {
        const fs::path project = work_ / "project.Kiro";
        fs::remove(project);
        TRun made = RunProgram({Host(), "new", project.string()});
        Require(made.status == 0, "lumo4-host new failed", made.output);
        double last = 0;
        TRun run = RunProgram({Host(), "--project", project.string(), "--program-folder", work_.string(), "--script",
                               (work_ / "import.txt").string(), "import-excel"},
                              [&last](const std::string& line, double at, TRun& r) {
                                  const std::string phase = PhaseEndedBy(line);
                                  if (phase.empty()) return;
                                  r.phases.emplace_back(phase, at - last);
                                  last = at;
                              });
        Require(run.status == 0 && run.output.find("导入成功!") != std::string::npos, "the import failed", run.output);
        run.phases.emplace_back("save", run.wall - last);
        return run;
    }

    // The rows of the saved project's bill-item table, inserted into a fresh
    // file with the same table, in one transaction.
    TRun Floor() {
        sqlite3* source = Open(work_ / "project.Kiro");
        std::string ddl;
        Query(source, "SELECT sql FROM sqlite_master WHERE name = 'BusinessDB/FBFX:BQItem'",
              [&ddl](sqlite3_stmt* s) { ddl = reinterpret_cast<const char*>(sqlite3_column_text(s, 0)); });
        Require(!ddl.empty(), "the project has no bill-item table");
        std::vector<std::vector<std::string>> rows;
        std::vector<std::vector<int>> types;
        int columns = 0;
        Query(source, "SELECT * FROM \"BusinessDB/FBFX:BQItem\"", [&](sqlite3_stmt* s) {
            columns = sqlite3_column_count(s);
            std::vector<std::string> row(static_cast<size_t>(columns));
            std::vector<int> type(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                type[c] = sqlite3_column_type(s, c);
                if (type[c] != SQLITE_NULL) row[c] = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            }
            rows.push_back(std::move(row));
            types.push_back(std::move(type));
        });
        sqlite3_close(source);
        Require(!rows.empty(), "the import wrote no bill items");

        const fs::path target = work_ / "floor.Kiro";
        fs::remove(target);
        const Clock::time_point start = Clock::now();
        sqlite3* db = Open(target);
        Exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
        Exec(db, "BEGIN");
        Exec(db, ddl.c_str());
        std::string insert = "INSERT INTO \"BusinessDB/FBFX:BQItem\" VALUES (";
        for (int c = 0; c < columns; ++c) insert += c ? ",?" : "?";
        insert += ")";
        sqlite3_stmt* statement = nullptr;
        Require(sqlite3_prepare_v2(db, insert.c_str(), -1, &statement, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
        for (size_t r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < columns; ++c) {
                const std::string& v = rows[r][c];
                switch (types[r][c]) {
                    case SQLITE_NULL: sqlite3_bind_null(statement, c + 1); break;
                    case SQLITE_INTEGER: sqlite3_bind_int64(statement, c + 1, std::stoll(v)); break;
                    case SQLITE_FLOAT: sqlite3_bind_double(statement, c + 1, std::stod(v)); break;
                    default: sqlite3_bind_text(statement, c + 1, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
                }
            }
            Require(sqlite3_step(statement) == SQLITE_DONE, sqlite3_errmsg(db));
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        Exec(db, "COMMIT");
        sqlite3_close(db);
        TRun run;
        run.wall = Seconds(Clock::now() - start);
        run.cpu = run.wall;
        floorRows_ = rows.size();
        return run;
    }

    TRun Naive() {
        const fs::path db = work_ / "naive.db";
        fs::remove(db);
        TRun run = RunProgram({Python(), (sources_ / "naive_import.py").string(), Bill().string(), db.string()});
        Require(run.status == 0, "naive_import.py failed", run.output);
        return run;
    }

    size_t FloorRows() const { return floorRows_; }

private:
    fs::path Bill() const { return work_ / "bill.xls"; }
    std::string Host() const { return (bin_ / "lumo4-host").string(); }
    static std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

    static sqlite3* Open(const fs::path& path) {
        sqlite3* db = nullptr;
        Require(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "cannot open " + path.string());
        return db;
    }
    static void Exec(sqlite3* db, const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string text = error ? error : "sqlite error";
            sqlite3_free(error);
            throw std::runtime_error(text);
        }
    }
    template <class F>
    static void Query(sqlite3* db, const char* sql, F each) {
        sqlite3_stmt* s = nullptr;
        Require(sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
        while (sqlite3_step(s) == SQLITE_ROW) each(s);
        sqlite3_finalize(s);
    }

    fs::path bin_, sources_, work_;
    size_t floorRows_ = 0;
};

struct TFigure {
    std::vector<double> values;
    void Add(double v) { values.push_back(v); }
    double Min() const { return *std::min_element(values.begin(), values.end()); }
    double Median() const {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

void Print(const std::string& name, const TFigure& f, const char* unit, double scale = 1.0) {
    std::printf("  %-26s min %9.1f %s   median %9.1f %s\n", name.c_str(), f.Min() * scale, unit, f.Median() * scale,
                unit);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    fs::path keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
        else {
            std::cerr << "usage: import_bench [--runs N] [--keep DIR]\n";
            return 2;
        }
    }
    const fs::path work = keep.empty() ? fs::temp_directory_path() / ("lumo4-import-bench-" + std::to_string(getpid()))
                                       : keep;
    try {
        TBench bench(LUMO4_OUTPUT_DIR "/bin", LUMO4_BENCH_SOURCE_DIR, work);
        bench.WriteBill();
        std::map<std::string, TFigure> phases;
        TFigure importWall, importCpu, importPeak, floorWall, naiveWall, naiveCpu, naivePeak;
        for (int i = 0; i < runs; ++i) {
            // Side by side in one run, so the machine's load is the same for all three.
            TRun imported = bench.Import();
            TRun floor = bench.Floor();
            TRun naive = bench.Naive();
            importWall.Add(imported.wall);
            importCpu.Add(imported.cpu);
            importPeak.Add(imported.peakMiB);
            for (const auto& [name, seconds] : imported.phases) phases[name].Add(seconds);
            floorWall.Add(floor.wall);
            naiveWall.Add(naive.wall);
            naiveCpu.Add(naive.cpu);
            naivePeak.Add(naive.peakMiB);
        }
        double load[3] = {0, 0, 0};
        getloadavg(load, 3);
        std::printf("Excel import of a 60,000-row bill (%zu bill items written), %d runs, load %.2f %.2f %.2f\n",
                    bench.FloorRows(), runs, load[0], load[1], load[2]);
        Print("import: wall", importWall, "ms", 1000);
        for (const char* name : {"start", "open", "import", "save"})
            if (phases.count(name)) Print(std::string("  phase ") + name, phases[name], "ms", 1000);
        Print("import: cpu", importCpu, "ms", 1000);
        Print("import: peak memory", importPeak, "MiB");
        Print("floor (SQLite): wall", floorWall, "ms", 1000);
        Print("naive script: wall", naiveWall, "ms", 1000);
        Print("naive script: cpu", naiveCpu, "ms", 1000);
        Print("naive script: peak memory", naivePeak, "MiB");
        std::printf("  import wall / floor wall      %.2f (median)\n", importWall.Median() / floorWall.Median());
        std::printf("  import cpu / naive script cpu %.2f (median)\n", importCpu.Median() / naiveCpu.Median());
    } catch (const std::exception& e) {
        std::cerr << "import_bench: " << e.what() << "\n";
        if (keep.empty()) fs::remove_all(work);
        return 1;
    }
    if (keep.empty()) fs::remove_all(work);
    return 0;
}
