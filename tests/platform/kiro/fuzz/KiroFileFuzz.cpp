// libFuzzer target: any bytes, loaded as a model file, must give a model or
// an EKiroError, never a crash, a hang or a leak; a model that loads saves
// and loads back the same.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "KiroFile.h"
#include "KiroTestModel.h"

namespace {

std::filesystem::path Scratch() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::filesystem::path p = base / ("kiro-file-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

void Clear() {
    for (const auto& entry : std::filesystem::directory_iterator(Scratch())) std::filesystem::remove_all(entry.path());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Clear();
    const std::string input = (Scratch() / "input.Kiro").string();
    const std::string saved = (Scratch() / "saved.Kiro").string();
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    ComPtr<IKiroModel> model;
    try {
        model = LoadKiroModelFile(input);
    } catch (const EKiroError&) {
        return 0;
    }
    std::string before;
    try {
        before = DumpKiroModel(model.Get());
    } catch (const EKiroError&) {
        return 0;  // a value the loaded model refuses to show as text
    }
    SaveKiroModelFile(model.Get(), saved);
    const std::string after = DumpKiroModel(LoadKiroModelFile(saved).Get());
    if (after != before) {
        std::cerr << "the model changed on a save:\n" << before << "----\n" << after;
        std::abort();
    }
    return 0;
}
