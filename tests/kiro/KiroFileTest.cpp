// Model files: a save gives back the same model, and bad files fail clearly.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "KiroTestModel.h"

namespace fs = std::filesystem;

namespace {

// Saves models through the engine, loads them back and compares dumps, single values and raw
// bytes, then feeds the loader damaged or foreign files and the saver a target it cannot replace.
// Each test works in a folder of its own that SetUp empties and TearDown removes, and paths are
// built on that folder. A refused load or save has to surface as EKiroError. Two of the tests run
// the sqlite3 command through the shell, so that program must be installed where they run.
class KiroFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        folder_ = fs::temp_directory_path() / ("kiro-file-" + std::to_string(getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier process with the same id must go first, because one test
        // counts the entries in it.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    // Binary mode keeps every byte as stored. A file that cannot be opened reads as an empty
    // string.
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Passes only if EKiroError is raised and its message holds the path exactly as given. Any
    // other exception type escapes and fails the calling test.
    static void ExpectLoadFails(const std::string& path) {
        try {
            KiroEngine().LoadModel(path);
            ADD_FAILURE() << "loaded " << path;
        } catch (const EKiroError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    fs::path folder_;
};

TEST_F(KiroFileTest, SaveLoadSaveGivesTheSameModelAndBytes) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    model->SetStatus(2);
    ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:BQItem");
    items->GetSchemas()->Find("Code")->SetCaption("项目编码");
    // The expression text must survive the save and still evaluate after loading: (2+3)/4 is 1.25,
    // which a double holds exactly, so the check below can compare without a tolerance.
    items->FindRecord(2)->SetExpression("QuantityExpr", "(2+3)/4");
    ComPtr<IKiroRecord> zero = items->NewRecord();
    zero->SetID(0);
    items->Insert(0, zero.Get());  // table order differs from identifier order
    TestTable(model.Get(), "FBFX:NormItem")->GetSchemas()->Find("BQItemID")->SetLinkStyle(3);

    KiroEngine().SaveModel(model.Get(), Path("a.Kiro"));
    EXPECT_TRUE(KiroEngine().IsKiroFile(Path("a.Kiro")));
    ComPtr<IKiroModel> loaded = KiroEngine().LoadModel(Path("a.Kiro"));
    // The dumps compare the models as a whole. The reads after it go through the interfaces, so
    // they do not depend on what the dump prints.
    EXPECT_EQ(DumpKiroModel(loaded.Get()), DumpKiroModel(model.Get()));
    EXPECT_EQ(TestTable(loaded.Get(), "FBFX:BQItem")->FindRecord(2)->GetAsFloat("QuantityExpr"), 1.25);
    EXPECT_EQ(TestTable(loaded.Get(), "FBFX:NormItem")->GetSchemas()->Find("BQItemID")->GetLinkStyle(), 3);
    EXPECT_EQ(TestTable(loaded.Get(), "Option").As<IKiroPropTable>()->GetAsInteger("EstiType"), 1);

    // The second save starts from the loaded model. Equal bytes therefore show that loading lost
    // and reordered nothing, and that the file holds nothing that changes from save to save, such
    // as its own path.
    KiroEngine().SaveModel(loaded.Get(), Path("b.Kiro"));
    EXPECT_EQ(Bytes(Path("a.Kiro")), Bytes(Path("b.Kiro")));
}

TEST_F(KiroFileTest, SavedFileIsAPlainSqliteDatabase) {
    KiroEngine().SaveModel(NewKiroTestModel().Get(), Path("p.Kiro"));
    // The table name contains a slash and a colon, so SQL needs it in double quotes, while single
    // quotes shield the statement and the paths from the shell. Ordering by rowid returns the rows
    // in the order of the table.
    const std::string command = "sqlite3 '" + Path("p.Kiro") + "' 'SELECT Code FROM \"Business/FBFX:BQItem\" ORDER BY rowid' > '" +
                                Path("out.txt") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Bytes(Path("out.txt")), "010101001001\n010101001\nABC\n");
}

TEST_F(KiroFileTest, MissingTruncatedOrForeignFilesFailNamingTheFile) {
    ExpectLoadFails(Path("missing.Kiro"));

    KiroEngine().SaveModel(NewKiroTestModel().Get(), Path("whole.Kiro"));
    const std::string whole = Bytes(Path("whole.Kiro"));
    // The first third still carries the SQLite header, so the damage shows only when more of the
    // file is read. The unnamed stream closes at the end of the statement, so the bytes are on
    // disk before the load.
    std::ofstream(Path("truncated.Kiro"), std::ios::binary) << whole.substr(0, whole.size() / 3);
    ExpectLoadFails(Path("truncated.Kiro"));

    std::ofstream(Path("text.Kiro")) << "not a model\n";
    ExpectLoadFails(Path("text.Kiro"));
    EXPECT_FALSE(KiroEngine().IsKiroFile(Path("text.Kiro")));

    // This one is a valid SQLite database without the tables of a model, so opening it works and
    // the refusal has to come from its content.
    const std::string foreign = "sqlite3 '" + Path("foreign.Kiro") + "' 'CREATE TABLE t(a);'";
    ASSERT_EQ(std::system(foreign.c_str()), 0);
    ExpectLoadFails(Path("foreign.Kiro"));
    EXPECT_FALSE(KiroEngine().IsKiroFile(Path("foreign.Kiro")));
}

TEST_F(KiroFileTest, FailedSaveLeavesTheOldContentAndNoTemporaryFile) {
    // The target is a folder, so the final rename fails after the model
    // has been written beside it.
    fs::create_directories(folder_ / "target.Kiro");
    // The file inside makes a loss visible: had the save cleared or replaced the folder, the read
    // below would not give "kept".
    std::ofstream(folder_ / "target.Kiro" / "keep") << "kept";
    EXPECT_THROW(KiroEngine().SaveModel(NewKiroTestModel().Get(), Path("target.Kiro")), EKiroError);
    EXPECT_EQ(Bytes((folder_ / "target.Kiro" / "keep").string()), "kept");
    // Only target.Kiro may be left in the folder; a temporary file beside it would make the count
    // 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

    // Replacing a model file keeps it whole until the new one is complete.
    KiroEngine().SaveModel(NewKiroTestModel().Get(), Path("m.Kiro"));
    ComPtr<IKiroModel> changed = NewKiroTestModel();
    TestTable(changed.Get(), "FBFX:BQItem")->Clear();
    // The table had three rows in the first save, so a count of 0 proves that the second save
    // replaced the file and did not merge into it.
    KiroEngine().SaveModel(changed.Get(), Path("m.Kiro"));
    EXPECT_EQ(TestTable(KiroEngine().LoadModel(Path("m.Kiro")).Get(), "FBFX:BQItem")->GetRecordCount(), 0);
}

}  // namespace
