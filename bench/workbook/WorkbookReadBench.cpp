// Reading (and rendering) a generated BIFF8 workbook of 60,000 rows by 10
// columns: shared strings, numbers, RK values and merged cells. Reports the
// time and, as counters, the peak of heap memory in use during one read;
// and the whole xlsdump program on it, printing into a pipe, with its peak
// resident memory.

#include "BiffFixtures.h"
#include "XLSWorkbook.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};

void Track(void* p) {
    if (!p) return;
    size_t now = liveBytes += malloc_usable_size(p);
    size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

// Out of line, so that the compiler does not pair a replaced operator new
// with the C library's free.
[[gnu::noinline]] void* Acquire(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    Track(p);
    return p;
}

[[gnu::noinline]] void Release(void* p) noexcept {
    if (p) liveBytes -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

void* operator new(size_t size) { return Acquire(size); }
void* operator new[](size_t size) { return Acquire(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr int kRows = 60000;
constexpr int kStrings = 20000;

// The SST record with CONTINUE records; no string is split.
void WriteSst(TBiffWriter& w) {
    TFields current;
    current.U32(kRows).U32(kStrings);
    bool first = true;
    for (int i = 0; i < kStrings; ++i) {
        std::string text = "Item " + std::to_string(i) + " concrete C30";
        TFields s;
        s.U16(static_cast<uint32_t>(text.size())).U8(0).Raw(text);
        if (current.Bytes().size() + s.Bytes().size() > 8224) {
            w.Record(first ? 0x00FC : 0x003C, current);
            first = false;
            current = TFields();
        }
        current.Raw(s.Bytes());
    }
    w.Record(first ? 0x00FC : 0x003C, current);
}

TBytes BuildWorkbook() {
    TBiffWriter w;
    w.Bof8(0x0005);
    for (int i = 0; i < 5; ++i)  // FONT: 10 pt, name "Arial"
        w.Record(0x0031, TFields().U16(200).U16(0).U16(0x7FFF).U16(400).U16(0).U8(0).U8(0).U8(0).U8(0).U8(5).U8(0).Raw("Arial"));
    w.Record(0x041E, TFields().U16(164).U16(8).U8(0).Raw("#,##0.00"));
    for (int i = 0; i < 16; ++i)  // XF 0-15 general, 16 and up "#,##0.00"
        w.Record(0x00E0, TFields().U16(0).U16(0).U16(i < 15 ? 0xFFF5 : 0x0001).U16(0x20).Zeros(12));
    w.Record(0x00E0, TFields().U16(0).U16(164).U16(0x0001).U16(0x20).Zeros(12));
    w.BoundSheet8("Bill");
    WriteSst(w);
    w.Eof().Bof8(0x0010);
    w.Record(0x0200, TFields().U32(0).U32(kRows).U16(0).U16(10).U16(0));
    for (int row = 0; row < kRows; ++row) {
        auto r = static_cast<uint16_t>(row);
        w.Record(0x00FD, TFields().U16(r).U16(0).U16(15).U32(static_cast<uint32_t>(row % kStrings)));
        TFields mulrk;
        mulrk.U16(r).U16(1);
        for (int c = 0; c < 4; ++c) mulrk.U16(16).U32(static_cast<uint32_t>(((row + c) << 2) | 2));
        mulrk.U16(4);
        w.Record(0x00BD, mulrk);
        for (int c = 5; c < 10; ++c) w.Number(r, static_cast<uint16_t>(c), row * 1.25 + c);
    }
    for (int block = 0; block < kRows / 100; block += 1000) {
        TFields merged;
        int count = std::min(1000, kRows / 100 - block);
        merged.U16(static_cast<uint32_t>(count));
        for (int i = 0; i < count; ++i) {
            uint32_t row = static_cast<uint32_t>((block + i) * 100);
            merged.U16(row).U16(row).U16(1).U16(4);
        }
        w.Record(0x00E5, merged);
    }
    w.Eof();
    TCompoundWriter cw;
    cw.Stream(u"Workbook", w.Bytes());
    return cw.Build();
}

const std::string& WorkbookFile() {
    static const std::string path = [] {
        std::string name = "/tmp/lumo4-bench-" + std::to_string(getpid()) + ".xls";
        TBytes bytes = BuildWorkbook();
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        std::atexit([] { std::remove(("/tmp/lumo4-bench-" + std::to_string(getpid()) + ".xls").c_str()); });
        return name;
    }();
    return path;
}

void Report(benchmark::State& state, size_t before) {
    state.counters["peak_MB"] = static_cast<double>(peakBytes.load() - before) / (1024.0 * 1024.0);
}

// Reads the benchmark workbook once per iteration and hands it to `use`;
// the peak memory above what was live before is reported.
template <class Use>
void ReadEachIteration(benchmark::State& state, Use use) {
    const std::string& file = WorkbookFile();
    size_t before = liveBytes.load();
    peakBytes = before;
    for (auto _ : state) {
        TXLSWorkbook workbook;
        workbook.Filename = file;
        workbook.Read();
        use(workbook);
    }
    Report(state, before);
}

void BM_ReadWorkbook(benchmark::State& state) {
    ReadEachIteration(state, [](TXLSWorkbook& workbook) {
        benchmark::DoNotOptimize(workbook.Sheets[0].Cells().CellCount());
    });
}
BENCHMARK(BM_ReadWorkbook)->Unit(benchmark::kMillisecond);

void BM_ReadAndRenderWorkbook(benchmark::State& state) {
    ReadEachIteration(state, [](TXLSWorkbook& workbook) {
        const TSheet& sheet = workbook.Sheets[0];
        size_t length = 0;
        sheet.Cells().ForEach([&](const TCell& cell) { length += sheet.GetCellText(cell.Col(), cell.Row()).size(); });
        benchmark::DoNotOptimize(length);
    });
}
BENCHMARK(BM_ReadAndRenderWorkbook)->Unit(benchmark::kMillisecond);

// The whole xlsdump process on the workbook, its output read from a pipe
// (the way checks and users run it): wall time, and the child's peak
// resident memory as a counter.
void BM_DumpIntoPipe(benchmark::State& state) {
    const std::string& file = WorkbookFile();
    long peakKiB = 0;
    size_t printed = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        // fork rather than spawn: a child sharing this process's memory
        // until exec would take this process's own peak as its peak.
        malloc_trim(0);
        std::string program = LUMO4_XLSDUMP;
        char* argv[] = {program.data(), const_cast<char*>(file.c_str()), nullptr};
        const pid_t child = fork();
        if (child == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            execv(argv[0], argv);
            _exit(127);
        }
        close(fds[1]);
        if (child < 0) {
            close(fds[0]);
            state.SkipWithError("xlsdump could not be started");
            return;
        }
        char buffer[1 << 16];
        printed = 0;
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) printed += static_cast<size_t>(n);
        close(fds[0]);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("xlsdump failed");
            return;
        }
        peakKiB = std::max(peakKiB, usage.ru_maxrss);
    }
    state.counters["peak_RSS_MiB"] = static_cast<double>(peakKiB) / 1024.0;
    state.counters["printed_MB"] = static_cast<double>(printed) / (1024.0 * 1024.0);
}
BENCHMARK(BM_DumpIntoPipe)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// "--write-workbook FILE" writes the benchmark workbook to FILE and exits,
// for profiling a whole xlsdump run on it.
int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-workbook") {
        TBytes bytes = BuildWorkbook();
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return out ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
