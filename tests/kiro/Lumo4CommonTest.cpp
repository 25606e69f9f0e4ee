// The business library: project access, record copies, units, titles and
// packed project files.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>

#include "KiroTestModel.h"
#include "Lumo4Common.h"
#include "Lumo4ZipFile.h"
#include "PavoHost.h"
#include "SystemSettings.h"

namespace fs = std::filesystem;

namespace {

// Exercises the business library against real files in a folder per test and against a registry
// that starts empty. The fixture points the program folder of the system settings into that test
// folder, so project files unpacked on opening land in program/Temp, where the tests can look for
// them. Services such as the zip operator and the project parameters are reached through the
// registry, and a project must be registered there before its parameters can be read. The unit and
// title tests need none of this and run without the fixture.
class Lumo4CommonTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("lumo4-common-" + std::to_string(getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "program");
        SystemSettings().programFolder = (folder_ / "program").string() + "/";
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    // An archive with the given entry names, each holding "x".
    std::string MakeArchive(const std::string& name, const std::vector<std::string>& entries) {
        const std::string path = Path(name);
        int error = 0;
        // Truncating matters because the refusal test writes bad.zip again for each name; without
        // it the entries of the round before would remain.
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        for (const std::string& entry : entries) {
            // The last argument 0 tells libzip not to free the buffer. The data must stay valid
            // until zip_close, which a string literal does.
            zip_source_t* s = zip_source_buffer(z, "x", 1, 0);
            EXPECT_GE(zip_file_add(z, entry.c_str(), s, ZIP_FL_ENC_UTF_8), 0) << entry;
        }
        // libzip writes the archive to disk only here, so the path is usable only after this call
        // succeeds.
        EXPECT_EQ(zip_close(z), 0);
        return path;
    }

    // GoogleTest builds a new fixture object for each test, so no service or project registered by
    // one test reaches the next.
    ComPtr<IPavoRegistry> registry_ = MakeCom<TPavoRegistry>();
    fs::path folder_;
};

TEST_F(Lumo4CommonTest, UnsafeEntriesAreRefusedAndNothingIsWritten) {
    ComPtr<ILumo4ZipFileOperator> zip = GetZipFileOperator(registry_.Get());
    // Two requests on one registry must give the same operator object, not two equal ones.
    EXPECT_EQ(zip.Get(), GetZipFileOperator(registry_.Get()).Get());
    // The names cover a step to the parent, an absolute path, a climb hidden behind a folder, a
    // backslash, a path that ends on the target itself and a drive letter. With the target
    // unpack/inner, "a/../../x" would end up as unpack/x.
    for (const std::string bad : {"../x", "/x", "a/../../x", "..\\x", "a/..", "C:/x"}) {
        // A harmless entry comes first on purpose: an unpacker that checked each name only when
        // writing it would already have left first.txt behind.
        const std::string archive = MakeArchive("bad.zip", {"first.txt", bad});
        const fs::path target = folder_ / "unpack" / "inner";
        try {
            zip->UnpackFile(target.string(), archive, false);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const ELumo4ZipError& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + bad + "\""), std::string::npos) << e.what();
        }
        // Not even the parent of the target may exist, so all names have to be checked before the
        // first folder is created.
        EXPECT_FALSE(fs::exists(folder_ / "unpack")) << bad;
        EXPECT_FALSE(fs::exists(folder_ / "x")) << bad;
    }
    const std::string good = MakeArchive("good.zip", {"a/b.txt", "c.txt"});
    // The archive has no entry for the folder "a" itself, so unpacking has to create it for b.txt.
    zip->UnpackFile(Path("out"), good, false);
    EXPECT_TRUE(fs::is_regular_file(folder_ / "out" / "a" / "b.txt"));
    EXPECT_THROW(zip->UnpackFile(Path("out"), good, false), ELumo4ZipError);  // would overwrite
    // The last argument permits overwriting. The same call with false has just failed on the files
    // of the first unpacking.
    zip->UnpackFile(Path("out"), good, true);
    EXPECT_THROW(zip->UnpackFile(Path("out"), Path("missing.zip"), false), ELumo4ZipError);
    std::ofstream(Path("junk.Lumo4")) << "no archive";
    EXPECT_THROW(zip->UnpackFile(Path("out2"), Path("junk.Lumo4"), false), ELumo4ZipError);
}

TEST_F(Lumo4CommonTest, PackedAndPlainProjectFilesOpenToTheSameModel) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    KiroEngine().SaveModel(model.Get(), Path("p.Kiro"));
    ComPtr<ILumo4ZipFileOperator> zip = GetZipFileOperator(registry_.Get());
    // The archive to write comes first and the file to pack second.
    zip->PackFile(Path("p.Lumo4"), Path("p.Kiro"));

    const std::string expected = DumpKiroModel(model.Get());
    EXPECT_EQ(DumpKiroModel(GetLumo4KiroFile(registry_.Get(), Path("p.Kiro")).Get()), expected);
    EXPECT_EQ(DumpKiroModel(GetLumo4KiroFile(registry_.Get(), Path("p.Lumo4")).Get()), expected);
    EXPECT_TRUE(fs::is_empty(folder_ / "program" / "Temp"));  // the temporary copy is gone

    // With false the unpacked folder outlives the returned object, which the release at the end of
    // the test confirms.
    ComPtr<ILumo4UnpackedProject> kept = zip->OpenFile(Path("p.Lumo4"), false);
    // The model inside has this fixed name, although the file that was packed was called p.Kiro.
    EXPECT_EQ(fs::path(kept->GetModelPath()).filename(), "LumoIntf.Kiro");
    EXPECT_EQ(fs::path(kept->GetFolder()).parent_path(), folder_ / "program" / "Temp");
    EXPECT_EQ(fs::path(kept->GetFolder()).filename().string().size(), 38u);
    EXPECT_EQ(DumpKiroModel(LoadKiroModel(kept->GetModelPath(), false, false).Get()), expected);
    kept.Reset();
    EXPECT_FALSE(fs::is_empty(folder_ / "program" / "Temp"));
}

TEST_F(Lumo4CommonTest, ProjectParametersComeFromTheRegisteredProject) {
    // Without a registered project the result is null and nothing is raised. This has to be
    // checked before SetHostProject.
    EXPECT_FALSE(GetProjectParam(registry_.Get()));
    ComPtr<IKiroModel> model = NewKiroTestModel();
    SetHostProject(registry_.Get(), model);
    ComPtr<ILumo4ProjectParam> param = GetProjectParam(registry_.Get());
    ASSERT_TRUE(param);
    // Pointer equality: callers work on the registered model itself, not on a copy.
    EXPECT_EQ(param->GetProjModel().Get(), model.Get());
    EXPECT_EQ(param->GetEstiType(), 1);
    EXPECT_EQ(param->GetNormDBID(), 0);  // the test model has no such option
    // The extension gets the same registry, so the project registered above can be found through
    // it.
    ComPtr<TPavoExtension> ext = MakeCom<TPavoExtension>(MakeCom<TPavoModule>("m", "/tmp"), registry_);
    EXPECT_EQ(GetProjModel(ext.Get()).Get(), model.Get());
    EXPECT_EQ(GetBQItemTable(model.Get())->GetName(), "FBFX:BQItem");
    EXPECT_EQ(GetBQNormItemTable(model.Get())->GetName(), "FBFX:NormItem");
    // The test model has no measure table, and the getter answers with null instead of raising.
    EXPECT_FALSE(GetMeasureItemTable(model.Get()));
    EXPECT_TRUE(GetOptionTable(model.Get()));
}

TEST_F(Lumo4CommonTest, RecordCopiesFollowTheirFlags) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    ComPtr<IKiroTable> norms = TestTable(model.Get(), "FBFX:NormItem");
    ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:BQItem");
    ComPtr<IKiroRecord> src = items->FindRecord(2);  // QuantityExpr "2*3", Unit "100m3"

    ComPtr<IKiroRecord> keep = items->NewRecord();
    const std::int64_t ownId = keep->GetID();
    // As the checks show, the flags in order keep the target's own identifier, copy link fields as
    // well, and pass over values the target field cannot take.
    AssignRecordOnlyValue(keep.Get(), src.Get(), true, false, true);
    EXPECT_EQ(keep->GetID(), ownId);
    EXPECT_EQ(keep->GetExpression("QuantityExpr"), "6");  // the value, not the text
    EXPECT_TRUE(keep->GetAsBoolean("IsMeasureItem"));

    ComPtr<IKiroRecord> same = items->NewRecord();
    // With the first flag false the identifier is copied too. The new record is never added to the
    // table, so a second identifier 2 does no harm there.
    AssignRecordWithExpr(same.Get(), src.Get(), false, false);
    EXPECT_EQ(same->GetID(), 2);
    EXPECT_EQ(same->GetExpression("QuantityExpr"), "2*3");

    ComPtr<IKiroRecord> norm = norms->NewRecord();
    // Norm 10 belongs to item 1. Without the link flag the target's BQItemID stays null, and the
    // next copy, with the flag set, fills in 1.
    AssignRecordOnlyValue(norm.Get(), norms->FindRecord(10).Get(), true, false, false);
    EXPECT_TRUE(norm->IsNull("BQItemID"));
    AssignRecordOnlyValue(norm.Get(), norms->FindRecord(10).Get(), true, true, false);
    EXPECT_EQ(norm->GetAsInteger("BQItemID"), 1);

    // A text that no number field can take: skipped or raised.
    ComPtr<IKiroModel> scratch = KiroEngine().CreateModel(false);
    // Builds a one-row table whose UpdateMode is a string holding "abc", to be copied onto the
    // number field of the same name.
    ReadKiroSchemaText(scratch.Get(), "database DB\ntable T\n key ID\n value UpdateMode string\n row UpdateMode=abc\n", "t");
    ComPtr<IKiroRecord> text = scratch->GetDatabase(0)->GetTable(0)->GetRecord(0);
    ComPtr<IKiroRecord> target = items->NewRecord();
    target->SetAsInteger("UpdateMode", 4);
    // Skipping must leave the old 4 in place rather than clear it or set it to 0.
    AssignRecordOnlyValue(target.Get(), text.Get(), true, false, true);
    EXPECT_EQ(target->GetAsInteger("UpdateMode"), 4);
    EXPECT_THROW(AssignRecordOnlyValue(target.Get(), text.Get(), true, false, false), EKiroError);
}

TEST(Lumo4Units, FactorsAndNaturalUnits) {
    // Leading digits are the factor and the rest is the natural unit, so "100m3" gives 100 and
    // "m3". The two factor functions differ at the edges: without digits the basic factor is -1
    // and for "0m" it is 0, while GetUnitFactor gives 1 in both cases and so can be used as a
    // divisor.
    const struct { const char* unit; int factor; int basic; const char* natural; } cases[] = {
        {"m3", 1, -1, "m3"}, {"100m3", 100, 100, "m3"}, {"10m", 10, 10, "m"},
        {"0m", 1, 0, "m"},   {"", 1, -1, ""},           {"1000kg", 1000, 1000, "kg"}};
    for (const auto& c : cases) {
        EXPECT_EQ(GetUnitFactor(c.unit), c.factor) << c.unit;
        EXPECT_EQ(GetUnitBasicFactor(c.unit), c.basic) << c.unit;
        EXPECT_EQ(GetNaturalUnit(c.unit), c.natural) << c.unit;
    }
}

TEST(Lumo4Titles, LeafTitleIsTheLastTitleWithoutChildren) {
    ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
    ReadKiroSchemaText(model.Get(),
                       "database DB\ntable FBFX:BQItemTitle\n key ID\n link PID FBFX:BQItemTitle\n row ID=0\n", "t");
    ComPtr<IKiroTable> titles = model->GetDatabase(0)->GetTable(0);
    // The root has no children yet, so it is itself the leaf.
    EXPECT_EQ(GetLeafTitleID(titles.Get(), "PID"), 0);
    // Builds two branches below the root, 0-1-2 and 0-3-4. Titles 2 and 4 have no children, and 4
    // comes last in the table.
    for (auto [id, pid] : std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 0}, {4, 3}}) {
        ComPtr<IKiroRecord> r = titles->NewRecord();
        r->SetID(id);
        r->SetAsInteger("PID", pid);
        titles->Append(r.Get());
    }
    EXPECT_EQ(GetLeafTitleID(titles.Get(), "PID"), 4);
    // Position and identifier are both 4 here. Once that title is gone, 3 has no children and
    // follows 2, so it becomes the answer.
    titles->Delete(4);
    EXPECT_EQ(GetLeafTitleID(titles.Get(), "PID"), 3);
    // A missing table counts as having only the root, so no caller needs a null check first.
    EXPECT_EQ(GetLeafTitleID(nullptr, "PID"), 0);
}

}  // namespace
