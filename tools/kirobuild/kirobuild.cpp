// Builds a project (or any model) from readable schema texts:
//   kirobuild [--base MODEL] SOURCE... TARGET
// --base starts from a model file or packed project (a template); each
// SOURCE is then read into the model in order (see KiroSchemaText.h: "rows
// TABLE" adds rows to a table of the base). TARGET ending in ".Kiro" is
// written as a model file; any other name as a packed project (a zip holding
// the model as "LumoIntf.Kiro").
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "KiroEngine.h"
#include "KiroSchemaText.h"
#include "Lumo4Common.h"
#include "Lumo4ZipFile.h"
#include "PavoHost.h"
#include "SystemSettings.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read \"" + path + "\"");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string base;
    if (args.size() >= 2 && args[0] == "--base") {
        base = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || (base.empty() && args.size() < 2)) {
        std::cerr << "usage: kirobuild [--base MODEL] SOURCE... TARGET\n";
        return 2;
    }
    try {
        // Packed projects are unpacked under the temporary folder, and removed again.
        SystemSettings().programFolder = std::filesystem::temp_directory_path().string() + "/";
        ComPtr<TPavoRegistry> registry = MakeCom<TPavoRegistry>();
        ComPtr<IKiroModel> model = base.empty() ? KiroEngine().CreateModel(false) : GetLumo4KiroFile(registry.Get(), base);
        const std::string target = args.back();
        args.pop_back();
        for (const std::string& source : args) ReadKiroSchemaText(model.Get(), ReadFile(source), source);
        const std::filesystem::path path(target);
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        if (path.extension() == ".Kiro") {
            KiroEngine().SaveModel(model.Get(), target);
        } else {
            const std::filesystem::path scratch =
                std::filesystem::temp_directory_path() / ("kirobuild-" + std::to_string(::getpid()) + ".Kiro");
            KiroEngine().SaveModel(model.Get(), scratch.string());
            std::filesystem::remove(target);
            GetZipFileOperator(registry.Get())->PackFile(target, scratch.string());
            std::filesystem::remove(scratch);
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kirobuild: " << e.what() << "\n";
        return 1;
    }
}
