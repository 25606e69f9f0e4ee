// Model files: a save gives back the same model, and bad files fail clearly.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "FullDisk.h"
#include "KiroTestModel.h"
#include "ProgramRun.h"
#include "TestFolders.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder and small helpers to look at model files from outside the
// engine: raw bytes, file mode, SQL through the sqlite3 shell and the text of a load error. Many
// tests count the entries of the folder to detect leftover temporary files, so a test that adds a
// file there must adjust its count.
class KiroFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is emptied and made again, so that nothing from an earlier run can disturb
        // the entry counts.
        folder_ = NewTestFolder("kiro-file");
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    // Reads in binary mode, so the bytes come unchanged. A file that cannot be opened gives an
    // empty string and no error, so a comparison of two missing files would succeed.
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Accepts just an EKiroError that mentions the path. Another exception type is not caught here
    // and fails the test by itself.
    static void ExpectLoadFails(const std::string& path) {
        try {
            KiroEngine().LoadModel(path);
            ADD_FAILURE() << "loaded " << path;
        } catch (const EKiroError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    // Runs SQL on a model file through the sqlite3 shell.
    static void Sql(const std::string& path, const std::string& sql) {
        std::string quoted;
        // The SQL stands in single quotes on the shell's command line, so a quote inside it must
        // close the string, add an escaped quote and open it again: Name='Code' becomes
        // Name='\''Code'\''. The path is not treated this way and must contain no single quote.
        for (char c : sql) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        const std::string command = "sqlite3 '" + path + "' '" + quoted + "' >/dev/null";
        // A failed ASSERT leaves just this helper. The test is marked as failed, but its next
        // statement still runs.
        ASSERT_EQ(RunProgram(command).status, 0) << sql;
    }
    // Returns the message for the caller to search. The word "loaded" stands for a load that
    // succeeded, so a missing error shows up readably in the failed search.
    static std::string LoadError(const std::string& path) {
        try {
            KiroEngine().LoadModel(path);
        } catch (const EKiroError& e) {
            return e.what();
        }
        return "loaded";
    }
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type and keeps the permission bits together with the set-user,
        // set-group and sticky bits.
        return st.st_mode & 07777;
    }
    fs::path folder_;
};

TEST_F(KiroFileTest, SaveLoadSaveGivesTheSameModelAndBytes) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    // The changes from here on give the model things that a save could lose: a status, a non-ASCII
    // caption, an expression, a link style, and extra data with quotes, a semicolon and line
    // breaks.
    model->SetStatus(2);
    ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:BQItem");
    items->GetSchemas()->Find("Code")->SetCaption("项目编码");
    items->FindRecord(2)->SetExpression("QuantityExpr", "(2+3)/4");
    ComPtr<IKiroRecord> zero = items->NewRecord();
    zero->SetID(0);
    items->Insert(0, zero.Get());  // table order differs from identifier order
    TestTable(model.Get(), "FBFX:NormItem")->GetSchemas()->Find("BQItemID")->SetLinkStyle(3);
    TestTable(model.Get(), "FBFX:NormItem")->SetExtData("SteelAdjustNormItemID=9001\nNote=\"a; b\"\n");

    KiroEngine().SaveModel(model.Get(), Path("a.Kiro"));
    EXPECT_TRUE(KiroEngine().IsKiroFile(Path("a.Kiro")));
    ComPtr<IKiroModel> loaded = KiroEngine().LoadModel(Path("a.Kiro"));
    // The dumps cover the model as a whole. The checks after it read single values through the
    // interface, such as (2+3)/4, which must again evaluate to 1.25 after loading.
    EXPECT_EQ(DumpKiroModel(loaded.Get()), DumpKiroModel(model.Get()));
    EXPECT_EQ(TestTable(loaded.Get(), "FBFX:BQItem")->FindRecord(2)->GetAsFloat("QuantityExpr"), 1.25);
    EXPECT_EQ(TestTable(loaded.Get(), "FBFX:NormItem")->GetSchemas()->Find("BQItemID")->GetLinkStyle(), 3);
    EXPECT_EQ(TestTable(loaded.Get(), "FBFX:NormItem")->GetExtData(), "SteelAdjustNormItemID=9001\nNote=\"a; b\"\n");
    EXPECT_EQ(TestTable(loaded.Get(), "FBFX:BQItem")->GetExtData(), "");
    EXPECT_EQ(TestTable(loaded.Get(), "Option").As<IKiroPropTable>()->GetAsInteger("EstiType"), 1);

    // Saving the loaded model must give the same bytes, so neither the file name, the time of
    // saving nor the detour through a load may leave a trace in the file.
    KiroEngine().SaveModel(loaded.Get(), Path("b.Kiro"));
    EXPECT_EQ(Bytes(Path("a.Kiro")), Bytes(Path("b.Kiro")));
}

// Rows are written several to a statement: a value or a null of one row
// must never carry over to the row that takes its place in the next batch,
// and the last rows that fill no whole batch are written too.
TEST_F(KiroFileTest, SaveWritesEveryRowOfALongTableInItsOrder) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:BQItem");
    // The fields are null at different intervals, so neighbouring rows differ in which values are
    // missing: row 0 has no Code, row 1 no IsChecked, and row 2 neither an expression nor an
    // UpdateMode. The pattern repeats after 60 rows, so in shorter batches a row mostly takes the
    // place of one with other nulls, and a leftover value shows in the dump.
    for (int i = 0; i < 101; ++i) {
        ComPtr<IKiroRecord> r = items->NewRecord();
        if (i % 3 != 0) r->SetAsString("Code", "C" + std::to_string(i));
        if (i % 4 == 1) r->SetExpression("QuantityExpr", std::to_string(i) + "*2");
        if (i % 5 != 2) r->SetAsInteger("UpdateMode", i);
        if (i % 2 == 0) r->SetAsBoolean("IsChecked", i % 4 == 0);
        items->Append(r.Get());
    }
    KiroEngine().SaveModel(model.Get(), Path("long.Kiro"));
    EXPECT_EQ(DumpKiroModel(KiroEngine().LoadModel(Path("long.Kiro")).Get()), DumpKiroModel(model.Get()));
}

TEST_F(KiroFileTest, SavedFileIsAPlainSqliteDatabase) {
    KiroEngine().SaveModel(NewKiroTestModel().Get(), Path("p.Kiro"));
    // A table is stored under its database and table name joined by a slash. The slash and the
    // colon make the double quotes necessary in SQL. Ordering by rowid gives the rows in the order
    // in which the save wrote them.
    const std::string command = "sqlite3 '" + Path("p.Kiro") + "' 'SELECT Code FROM \"Business/FBFX:BQItem\" ORDER BY rowid' > '" +
                                Path("out.txt") + "'";
    ASSERT_EQ(RunProgram(command).status, 0);
    EXPECT_EQ(Bytes(Path("out.txt")), "010101001001\n010101001\nABC\n");
}

TEST_F(KiroFileTest, MissingTruncatedOrForeignFilesFailNamingTheFile) {
    ExpectLoadFails(Path("missing.Kiro"));

    KiroEngine().SaveModel(NewKiroTestModel().Get(), Path("whole.Kiro"));
    const std::string whole = Bytes(Path("whole.Kiro"));
    // The first third still begins like a proper database file, so the loader has to notice the
    // missing remainder and cannot rely on the start alone.
    std::ofstream(Path("truncated.Kiro"), std::ios::binary) << whole.substr(0, whole.size() / 3);
    ExpectLoadFails(Path("truncated.Kiro"));

    std::ofstream(Path("text.Kiro")) << "not a model\n";
    ExpectLoadFails(Path("text.Kiro"));
    EXPECT_FALSE(KiroEngine().IsKiroFile(Path("text.Kiro")));

    // A valid SQLite database that lacks the tables of a model, so being readable as SQLite is not
    // enough for IsKiroFile or LoadModel.
    const std::string foreign = "sqlite3 '" + Path("foreign.Kiro") + "' 'CREATE TABLE t(a);'";
    ASSERT_EQ(RunProgram(foreign).status, 0);
    ExpectLoadFails(Path("foreign.Kiro"));
    EXPECT_FALSE(KiroEngine().IsKiroFile(Path("foreign.Kiro")));
}

TEST_F(KiroFileTest, FailedSaveLeavesTheOldContentAndNoTemporaryFile) {
    // The target is a folder, so the final rename fails after the model
    // has been written beside it.
    fs::create_directories(folder_ / "target.Kiro");
    std::ofstream(folder_ / "target.Kiro" / "keep") << "kept";
    EXPECT_THROW(KiroEngine().SaveModel(NewKiroTestModel().Get(), Path("target.Kiro")), EKiroError);
    EXPECT_EQ(Bytes((folder_ / "target.Kiro" / "keep").string()), "kept");
    // The one entry is the folder target.Kiro itself. A second would be the temporary file of the
    // failed save.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

    // Replacing a model file keeps it whole until the new one is complete.
    KiroEngine().SaveModel(NewKiroTestModel().Get(), Path("m.Kiro"));
    ComPtr<IKiroModel> changed = NewKiroTestModel();
    // Emptying the table makes the two versions distinguishable: a count of 0 after loading proves
    // that the second save replaced the first.
    TestTable(changed.Get(), "FBFX:BQItem")->Clear();
    KiroEngine().SaveModel(changed.Get(), Path("m.Kiro"));
    EXPECT_EQ(TestTable(KiroEngine().LoadModel(Path("m.Kiro")).Get(), "FBFX:BQItem")->GetRecordCount(), 0);
}

TEST_F(KiroFileTest, SaveFailingWhileWritingLeavesTheOldFileByteForByte) {
    const std::string path = Path("m.Kiro");
    KiroEngine().SaveModel(NewKiroTestModel().Get(), path);
    const std::string before = Bytes(path);
    // An empty string would also be what Bytes returns for an unreadable file, and the comparison
    // at the end would then prove nothing.
    ASSERT_FALSE(before.empty());

    ComPtr<IKiroModel> bigger = NewKiroTestModel();
    ComPtr<IKiroTable> items = TestTable(bigger.Get(), "FBFX:BQItem");
    // The descriptions alone add 200,000 bytes, so the new file is larger than the old one and far
    // beyond the limit set below.
    for (int i = 0; i < 2000; ++i) {
        ComPtr<IKiroRecord> record = items->NewRecord();
        record->SetAsString("Description", std::string(100, 'x'));
        items->Append(record.Get());
    }
    {
        // Half of the old size is too little even for the unchanged model, so the save must fail
        // while it writes and not at the final rename. The block ends the limit's lifetime before
        // the checks.
        const TFileSizeLimit limit(before.size() / 2);
        EXPECT_THROW(KiroEngine().SaveModel(bigger.Get(), path), EKiroError);
    }
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1) << "a temporary file is left";
}

TEST_F(KiroFileTest, SaveKeepsTheModeOfTheFileItReplaces) {
    const std::string path = Path("m.Kiro");
    // The old content is no model, which does not matter to a save: it replaces the content and
    // takes over just the mode.
    std::ofstream(path) << "old";
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    KiroEngine().SaveModel(NewKiroTestModel().Get(), path);
    EXPECT_EQ(Mode(path), 0644u);
    // A second, narrower mode shows that the mode is taken from the old file, since a fixed 0644
    // would have passed the check above.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    KiroEngine().SaveModel(NewKiroTestModel().Get(), path);
    EXPECT_EQ(Mode(path), 0640u);

    // The mask applies to the whole process, so it is set to a known value for this one save and
    // put back right after. A new file then gets 0666 without the bits of 022, which is 0644.
    const mode_t mask = ::umask(022);
    KiroEngine().SaveModel(NewKiroTestModel().Get(), Path("new.Kiro"));
    ::umask(mask);
    EXPECT_EQ(Mode(Path("new.Kiro")), 0644u);

    // A read-only file is refused (also for root, who could replace it).
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string before = Bytes(path);
    try {
        KiroEngine().SaveModel(NewKiroTestModel().Get(), path);
        ADD_FAILURE() << "saved over a read-only file";
    } catch (const EKiroError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot save model file \"" + path + "\": the file is read-only");
    }
    EXPECT_TRUE(Bytes(path) == before);
    EXPECT_EQ(Mode(path), 0444u);
    // The two entries are m.Kiro and new.Kiro, so the refused save left nothing beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

TEST_F(KiroFileTest, SaveOverALinkWritesTheLinkedFile) {
    fs::create_directories(folder_ / "real");
    KiroEngine().SaveModel(NewKiroTestModel().Get(), Path("real/p.Kiro"));
    // The link's target is relative and is resolved from the folder that holds the link, not from
    // the working directory.
    fs::create_symlink("real/p.Kiro", folder_ / "link.Kiro");
    ComPtr<IKiroModel> changed = NewKiroTestModel();
    TestTable(changed.Get(), "FBFX:BQItem")->Clear();
    KiroEngine().SaveModel(changed.Get(), Path("link.Kiro"));
    // symlink_status looks at the link itself, where status would follow it and report a regular
    // file. A save that renamed its new file onto the link would have turned it into one.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder_ / "link.Kiro")));
    EXPECT_EQ(TestTable(KiroEngine().LoadModel(Path("real/p.Kiro")).Get(), "FBFX:BQItem")->GetRecordCount(), 0);
    // The real file's own folder is counted here, since a temporary file could also be left beside
    // the link's target.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "real"), fs::directory_iterator()), 1);
}

// Damaged or hostile model files are refused naming what is wrong; nothing
// in them is read as SQL.
TEST_F(KiroFileTest, HostileFilesAreRefusedNamingTheFault) {
    struct Case {
        const char* name;
        const char* sql;
        const char* error;  // a part of the message
    };
    // The large numbers are chosen for what remains if they are cut to 32 bits: 4294967298 is
    // 2^32+2 and would become 2, and 4294967296 would become 0. 9223372036854775807 is the largest
    // signed 64-bit value, so no next identifier could follow it. The field renamed to "code"
    // collides with "Code", so field names are compared without regard to case.
    const Case cases[] = {
        {"lost column", "ALTER TABLE \"Business/Option\" DROP COLUMN \"Value\";",
         "the table \"Business/Option\" has no column \"Value\""},
        {"column of another type", "ALTER TABLE \"Business/FBFX:BQItem\" RENAME COLUMN \"Unit\" TO \"Old\";"
                                   "ALTER TABLE \"Business/FBFX:BQItem\" ADD COLUMN \"Unit\" BLOB;",
         "the column \"Unit\" of table \"Business/FBFX:BQItem\" is of type \"BLOB\", not TEXT"},
        {"lost table", "DROP TABLE \"Business/FBFX:LMMDetail\";", "the table \"Business/FBFX:LMMDetail\" is missing"},
        {"lost catalogue column", "ALTER TABLE KiroFields DROP COLUMN LinkFilter;", "the table \"KiroFields\" has no column \"LinkFilter\""},
        {"field kind beyond 32 bits", "UPDATE KiroFields SET Kind=4294967298 WHERE Name='Code';",
         "the field kind of field \"Code\" of table \"FBFX:BQItem\" 4294967298 is out of range"},
        {"data type beyond 32 bits", "UPDATE KiroFields SET DataType=4294967298 WHERE Name='Unit';",
         "the data type 4294967298 of field \"Unit\" of table \"FBFX:BQItem\" is unknown"},
        {"property flag", "UPDATE KiroTables SET IsPropTable=4294967296 WHERE Name='Option';", "is out of range"},
        {"two fields of one name", "UPDATE KiroFields SET Name='code' WHERE Name='Description';",
         "the table \"FBFX:BQItem\" has two fields named \"code\""},
        {"property table of another layout", "UPDATE KiroFields SET Name='Other' WHERE Name='DataType';",
         "the property table \"Option\" has an unknown layout"},
        {"identifier the numbering cannot go on from", "UPDATE \"Business/FBFX:BQItem\" SET ID=9223372036854775807 WHERE ID=3;",
         "Table \"FBFX:BQItem\" cannot hold the identifier 9223372036854775807: identifiers go up to 9223372036854775806"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("hostile.Kiro");
        // Every case starts from a good file, because this save replaces the one that the previous
        // case damaged.
        KiroEngine().SaveModel(NewKiroTestModel().Get(), path);
        Sql(path, c.sql);
        const std::string error = LoadError(path);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

TEST_F(KiroFileTest, NamesWithQuotesAndSemicolonsStayNames) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    // The double quote would end a quoted SQL name early and let the remainder run as a statement,
    // unless the writer doubles or replaces it.
    ComPtr<IKiroTable> odd = model->GetDatabase(0)->GetTables()->Add("x\"; DROP TABLE \"KiroFields\"; --");
    odd->GetSchemas()->Add(fkKey, "ID");
    odd->GetSchemas()->Add(fkValue, "a\" TEXT); DROP TABLE KiroTables; --");
    ComPtr<IKiroRecord> r = odd->NewRecord();
    r->SetAsString("a\" TEXT); DROP TABLE KiroTables; --", "'; value");
    odd->Append(r.Get());
    // A NUL in a name cannot go into SQL text.
    using namespace std::string_literals;
    // The s suffix builds the string with its full length. As a plain literal, the name would end
    // at the NUL and be just "n".
    ComPtr<IKiroTable> nul = model->GetDatabase(0)->GetTables()->Add("n\0l"s);
    nul->GetSchemas()->Add(fkValue, "f\0"s);
    // A near twin of the name above: if the NUL were merely replaced by an underscore, both fields
    // would claim the same column.
    nul->GetSchemas()->Add(fkValue, "f_");
    ComPtr<IKiroRecord> n = nul->NewRecord();
    // The value has a NUL too and must come back with all three characters.
    n->SetAsString("f\0"s, "v\0w"s);
    nul->Append(n.Get());
    KiroEngine().SaveModel(model.Get(), Path("odd.Kiro"));
    ComPtr<IKiroModel> loaded = KiroEngine().LoadModel(Path("odd.Kiro"));
    EXPECT_EQ(DumpKiroModel(loaded.Get()), DumpKiroModel(model.Get()));
}

TEST_F(KiroFileTest, AFileInWalModeLeavesNoLogBesideTheProject) {
    const std::string path = Path("wal.Kiro");
    KiroEngine().SaveModel(NewKiroTestModel().Get(), path);
    Sql(path, "PRAGMA journal_mode=WAL;");
    // SQLite normally removes the log when the last connection closes. The persist_wal setting
    // keeps it, so the engine meets a model file with a log beside it.
    const std::string persist = "sqlite3 '" + path + "' '.filectrl persist_wal 1' " +
                                "'UPDATE \"Business/FBFX:BQItem\" SET Code='\\''from the log'\\'' WHERE ID=3;' >/dev/null";
    ASSERT_EQ(RunProgram(persist).status, 0);
    // Without the log file the checks further down would pass without testing anything.
    ASSERT_TRUE(fs::exists(path + "-wal"));
    EXPECT_TRUE(KiroEngine().IsKiroFile(path));

    ComPtr<IKiroModel> loaded = KiroEngine().LoadModel(path);
    EXPECT_EQ(TestTable(loaded.Get(), "FBFX:BQItem")->FindRecord(3)->GetAsString("Code"), "from the log");
    // A change to another record than the one the shell updated, so the final load can tell that
    // both edits reached the saved file.
    TestTable(loaded.Get(), "FBFX:BQItem")->FindRecord(1)->SetAsString("Code", "saved");
    KiroEngine().SaveModel(loaded.Get(), path);
    // A log left from the old file could be taken as belonging to the new database under the same
    // name, so both side files must be gone after the save.
    EXPECT_FALSE(fs::exists(path + "-wal"));
    EXPECT_FALSE(fs::exists(path + "-shm"));
    ComPtr<IKiroModel> again = KiroEngine().LoadModel(path);
    EXPECT_EQ(TestTable(again.Get(), "FBFX:BQItem")->FindRecord(1)->GetAsString("Code"), "saved");
    EXPECT_EQ(TestTable(again.Get(), "FBFX:BQItem")->FindRecord(3)->GetAsString("Code"), "from the log");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

}  // namespace
