// libFuzzer target: any bytes, unpacked as a packed project, must unpack or
// raise ELumo4ZipError, never crash or hang; a failed unpack leaves nothing,
// and what an unpack writes is plain files and folders inside its folder.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "Lumo4Unpack.h"
#include "SystemSettings.h"

namespace fs = std::filesystem;

namespace {

fs::path Scratch() {
    static const fs::path folder = [] {
        const fs::path base = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        fs::path p = base / ("zip-unpack-fuzz-" + std::to_string(getpid()));
        fs::create_directories(p);
        // Caps a fuzzing run can afford in memory-backed folders.
        SystemSettings().unpackMaxEntryBytes = 8 << 20;
        SystemSettings().unpackMaxTotalBytes = 32 << 20;
        SystemSettings().unpackMaxEntries = 2000;
        return p;
    }();
    return folder;
}

[[noreturn]] void Fault(const std::string& what) {
    std::cerr << what << "\n";
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path scratch = Scratch();
    fs::remove_all(scratch / "out");
    const std::string archive = (scratch / "input.Lumo4").string();
    std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const fs::path out = scratch / "out" / "project";
    try {
        Lumo4UnpackArchive(out.string(), archive, false);
    } catch (const ELumo4ZipError&) {
        if (fs::exists(scratch / "out")) Fault("a failed unpack left " + (scratch / "out").string());
        return 0;
    }
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        const fs::file_status st = fs::symlink_status(entry.path());
        if (!fs::is_regular_file(st) && !fs::is_directory(st)) Fault("an unpack made " + entry.path().string());
    }
    for (const auto& entry : fs::directory_iterator(scratch))
        if (entry.path() != scratch / "out" && entry.path() != archive) Fault("an unpack wrote " + entry.path().string());
    return 0;
}
