// Builds a model file from its readable sources:
//   kiro-template-builder SOURCE [--without TABLE]... [--overlay SOURCE]... TARGET
// --without leaves out a table of SOURCE and the links to it (the norm-priced
// project template is the project template without its bill-item tables);
// --overlay reads further sources into the model (rows, option values).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "KiroEngine.h"
#include "KiroSchemaText.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read \"" + path + "\"");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool Listed(const std::vector<std::string>& names, const std::string& name) {
    for (const auto& n : names)
        if (n == name) return true;
    return false;
}

// The text without the blocks of the tables named and without links to them.
std::string WithoutTables(const std::string& text, const std::vector<std::string>& tables) {
    std::istringstream in(text);
    std::string out;
    bool skipping = false;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> w = Words(line);
        if (!w.empty() && (w[0] == "table" || w[0] == "proptable" || w[0] == "database"))
            skipping = w.size() > 1 && w[0] == "table" && Listed(tables, w[1]);
        if (skipping) continue;
        if (w.size() >= 3 && w[0] == "link" && Listed(tables, w[2])) continue;
        out += line + "\n";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) {
        std::cerr << "usage: kiro-template-builder SOURCE [--without TABLE]... [--overlay SOURCE]... TARGET\n";
        return 2;
    }
    try {
        const std::string source = args.front();
        const std::string target = args.back();
        std::vector<std::string> without, overlays;
        for (std::size_t i = 1; i + 1 < args.size(); ++i) {
            if (args[i] == "--without" && i + 2 < args.size()) without.push_back(args[++i]);
            else if (args[i] == "--overlay" && i + 2 < args.size()) overlays.push_back(args[++i]);
            else throw std::runtime_error("unknown argument " + args[i]);
        }
        ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
        ReadKiroSchemaText(model.Get(), WithoutTables(ReadFile(source), without), source);
        for (const auto& overlay : overlays) ReadKiroSchemaText(model.Get(), ReadFile(overlay), overlay);
        const std::filesystem::path path(target);
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        KiroEngine().SaveModel(model.Get(), target);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kiro-template-builder: " << e.what() << "\n";
        return 1;
    }
}
