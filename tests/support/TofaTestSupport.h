#pragma once
// Fixtures of the takeoff tests, built at test time: takeoff projects from
// the SQL source beside the tests, packed projects from model sources, a
// temporary program folder holding a copy of the takeoff server.

#include <sqlite3.h>
#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "KiroEngine.h"
#include "KiroSchemaText.h"
#include "Lumo4ZipFile.h"
#include "PavoHost.h"
#include "SystemSettings.h"
#include "TestFolders.h"
#include "TestHelpers.h"

namespace tofa_test {

namespace fs = std::filesystem;

inline fs::path FixtureDir() { return fs::path(LUMO4_SOURCE_DIR) / "tests" / "support" / "tofa"; }
inline fs::path BuiltServer() { return fs::path(LUMO4_OUTPUT_DIR) / "bin" / "TofaIntf.dll"; }
inline fs::path ModuleFolder() { return fs::path(LUMO4_OUTPUT_DIR) / "modules" / "first"; }
inline fs::path ProjectTemplate() { return fs::path(LUMO4_OUTPUT_DIR) / "bin" / "Template" / "Project.Kiro"; }

using ::ReadFile;

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Runs an SQL script into the SQLite file `file` (created when missing).
inline void RunSql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot create " + file.string());
    }
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string why = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("SQL of " + file.string() + " failed: " + why);
}

// The fixture project with bid mode `bidMode`, then `moreSql`.
inline fs::path MakeTofaFile(const fs::path& file, int bidMode, const std::string& moreSql = "") {
    RunSql(file, ReadFile(FixtureDir() / "project.sql") + "UPDATE \"Project\" SET \"BidMode\" = " +
                     std::to_string(bidMode) + ";\n" + moreSql);
    return file;
}

// A zip archive of the named entries (name, content), in order.
inline fs::path MakeZip(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) throw std::runtime_error("cannot create " + archive.string());
    for (const auto& [name, content] : entries) {
        void* copy = malloc(content.size() ? content.size() : 1);
        std::copy(content.begin(), content.end(), static_cast<char*>(copy));
        zip_source_t* source = zip_source_buffer(z, copy, content.size(), 1);
        if (!source || zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_discard(z);
            throw std::runtime_error("cannot add " + name);
        }
    }
    if (zip_close(z) != 0) throw std::runtime_error("cannot write " + archive.string());
    return archive;
}

// A model file from a model source file.
inline fs::path MakeModelFile(const fs::path& file, const fs::path& source) {
    ComPtr<IKiroModel> model = LoadKiroSchemaFile(source.string());
    KiroEngine().SaveModel(model.Get(), file.string());
    return file;
}

// A packed takeoff project whose model is built from `source`.
inline fs::path MakePackedFile(const fs::path& archive, const fs::path& source) {
    const fs::path model = archive.string() + ".model";
    MakeModelFile(model, source);
    MakeZip(archive, {{kPackedModelName, ReadFile(model)}});
    fs::remove(model);
    return archive;
}

// A folder of its own, removed with everything in it.
class TTempFolder {
public:
    TTempFolder() {
        std::string pattern = (TestRunFolder() / "tofa-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TTempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// The program folder while it lives: a temporary folder with a copy of the
// takeoff server (unless `withServer` is false).
class TProgramFolder : public TTempFolder {
public:
    explicit TProgramFolder(bool withServer = true) : previous_(SystemSettings().programFolder) {
        if (withServer) fs::copy_file(BuiltServer(), Server());
        SystemSettings().programFolder = Path().string() + "/";
    }
    ~TProgramFolder() { SystemSettings().programFolder = previous_; }
    fs::path Server() const { return Path() / "TofaIntf.dll"; }
    // The folders of unpacked projects under "Temp".
    std::vector<fs::path> TempFolders() const {
        std::vector<fs::path> found;
        if (fs::is_directory(Path() / "Temp"))
            for (const auto& e : fs::directory_iterator(Path() / "Temp")) found.push_back(e.path());
        return found;
    }

private:
    std::string previous_;
};

inline ComPtr<TPavoExtension> NewExtension() {
    return MakeCom<TPavoExtension>(MakeCom<TPavoModule>("Lumo4.modules.Importers", ModuleFolder().string() + "/"),
                                   MakeCom<TPavoRegistry>());
}

}  // namespace tofa_test
