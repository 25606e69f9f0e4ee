#pragma once
// Runs the host's project-file import commands on projects built from schema
// rows, and reads the saved project back.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KiroDump.h"
#include "Lumo4Common.h"
#include "PavoHost.h"
#include "ProgramRun.h"
#include "SystemSettings.h"
#include "TestFolders.h"

namespace fs = std::filesystem;

// The build whose module the host loads: the second when the environment's
// LUMO4_MODULE_BUILD says "second" (CTest runs every case both ways).
inline bool SecondBuild() {
    const char* build = std::getenv("LUMO4_MODULE_BUILD");
    return build && std::string(build) == "second";
}

// The host's calls that end a successful project-file import, in order.
inline std::vector<std::string> ImportEndLines() {
    if (SecondBuild()) return {"TYNOtherCostBaseRunner.SynchronizeRule", "TYNOtherCostBaseRunner.Excute"};
    return {"TYNOtherCostBaseRunner.SynchronizeRule", "DoAfterExecute 1"};
}

struct THostRun : TProgramRun {
    // The "[host] ..." lines, without the prefix.
    std::vector<std::string> HostLines() const {
        std::vector<std::string> lines;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("[host] ", 0) == 0) lines.push_back(line.substr(7));
        return lines;
    }
    bool Shows(const std::string& text) const { return output.find(text) != std::string::npos; }
};

class ProjFileHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = NewTestFolder("projfile");
        fs::remove_all(dir);
        fs::create_directories(dir / "program");
        // The host's norm library, which the second build's steel step reads.
        fs::create_directories(dir / "program" / "NormDB");
        fs::copy_file(Bin("NormDB/1.Kiro"), dir / "program" / "NormDB" / "1.Kiro");
        SystemSettings().programFolder = (dir / "scratch").string() + "/";
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string Bin(const std::string& name) { return std::string(LUMO4_OUTPUT_DIR) + "/bin/" + name; }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    std::string Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }
    static THostRun Shell(const std::string& command) { return {RunProgram(command + " 2>&1")}; }
    // A project from the host's template (bill-priced, or norm-priced) and
    // `rows` (schema text, see KiroSchemaText.h), written as `name`.
    std::string Build(const std::string& name, const std::string& rows, bool norm = false) const {
        const std::string source = Write(name + ".rows", "database BusinessDB\n" + rows);
        const THostRun run = Shell(Bin("kirobuild") + " --base " + Bin(norm ? "Template/NormProject.Kiro" : "Template/Project.Kiro") +
                                   " " + source + " " + Path(name));
        EXPECT_EQ(run.status, 0) << run.output;
        return Path(name);
    }
    // A model or packed project from a whole schema text.
    std::string BuildFromScratch(const std::string& name, const std::string& schema) const {
        const std::string source = Write(name + ".schema", schema);
        const THostRun run = Shell(Bin("kirobuild") + " " + source + " " + Path(name));
        EXPECT_EQ(run.status, 0) << run.output;
        return Path(name);
    }
    THostRun Host(const std::string& project, const std::string& script, const std::string& command,
                  const std::string& options = "") const {
        const std::string scriptFile = Write("script.txt", script);
        return Shell(Bin("lumo4-host") + " --module-folder " + moduleFolder + " --program-folder " + Path("program") +
                     " --project " + project + " --script " + scriptFile + " " + options + " " + command);
    }
    ComPtr<IKiroModel> Load(const std::string& path) const { return GetLumo4KiroFile(registry.Get(), path); }
    std::string Dump(const std::string& path) const { return DumpKiroModel(Load(path).Get()); }

    // An archive with the given entries and contents.
    std::string Zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
        const std::string path = Path(name);
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        for (const auto& [entry, content] : entries) {
            keep.push_back(content);
            zip_source_t* s = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
            EXPECT_GE(zip_file_add(z, entry.c_str(), s, ZIP_FL_ENC_UTF_8), 0) << entry;
        }
        EXPECT_EQ(zip_close(z), 0);
        return path;
    }

    fs::path dir;
    std::string moduleFolder = std::string(LUMO4_OUTPUT_DIR) + "/modules/" + (SecondBuild() ? "second" : "first");
    ComPtr<IPavoRegistry> registry = MakeCom<TPavoRegistry>();
    std::vector<std::string> keep;
};

// Texts of the records of `table`: `field` of each record, in table order.
inline std::vector<std::string> Column(IKiroModel* model, const std::string& table, const std::string& field) {
    std::vector<std::string> out;
    ComPtr<IKiroTable> t = FindTable(model, table);
    for (int i = 0; t && i < t->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> r = t->GetRecord(i);
        out.push_back(r->IsNull(field) ? "<null>" : r->GetAsString(field));
    }
    return out;
}

// The first record of `table` whose `field` has the text `value`.
inline ComPtr<IKiroRecord> Find(IKiroModel* model, const std::string& table, const std::string& field,
                                const std::string& value, int skip = 0) {
    ComPtr<IKiroTable> t = FindTable(model, table);
    for (int i = 0; t && i < t->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> r = t->GetRecord(i);
        if (!r->IsNull(field) && r->GetAsString(field) == value && skip-- == 0) return r;
    }
    return {};
}

// Every link of the business database that names a record its table lacks.
inline std::vector<std::string> DanglingLinks(IKiroModel* model) {
    std::vector<std::string> out;
    ComPtr<IKiroDatabase> db = GetBusinessDatabase(model);
    for (int t = 0; t < db->GetTableCount(); ++t) {
        ComPtr<IKiroTable> table = db->GetTable(t);
        ComPtr<IKiroFieldSchemas> schemas = table->GetSchemas();
        for (int f = 0; f < schemas->GetCount(); ++f) {
            ComPtr<IKiroFieldSchema> s = schemas->GetItem(f);
            if (s->GetFieldKind() != fkLink) continue;
            ComPtr<IKiroTable> linked = db->FindTable(s->GetLinkTable());
            for (int r = 0; linked && r < table->GetRecordCount(); ++r) {
                ComPtr<IKiroRecord> rec = table->GetRecord(r);
                if (!rec->IsNull(s->GetName()) && !linked->FindRecord(rec->GetAsInteger(s->GetName())))
                    out.push_back(table->GetName() + " " + std::to_string(rec->GetID()) + "." + s->GetName());
            }
        }
    }
    return out;
}
