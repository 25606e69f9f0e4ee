// The business library: project access, record copies, units, titles and
// packed project files.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "KiroTestModel.h"
#include "Lumo4Common.h"
#include "Lumo4NormDirectInput.h"
#include "Lumo4ZipFile.h"
#include "PavoHost.h"
#include "SystemSettings.h"
#include "TestFolders.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own emptied folder and a program folder inside it. The global settings point
// to that program folder, so temporary copies of opened projects land where a test can count them.
// Archives come from MakeArchive, are damaged by PatchLastEntry where a case needs it, and go
// through UnpackError, which turns the outcome into a text to compare.
class Lumo4CommonTest : public ::testing::Test {
protected:
    // Whatever the folder may already hold goes first, because many checks below are that a path
    // does not exist.
    void SetUp() override {
        folder_ = NewTestFolder("common");
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "program");
        // The setting is global, so it is set again for each test. The slash is added by hand
        // because the path's own text ends without one.
        SystemSettings().programFolder = (folder_ / "program").string() + "/";
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    // An archive with the given entry names, each holding `content`.
    std::string MakeArchive(const std::string& name, const std::vector<std::string>& entries, const std::string& content = "x") {
        // Truncating lets a loop reuse one archive name without carrying entries over from the
        // case before.
        const std::string path = Path(name);
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        for (const std::string& entry : entries) {
            // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
            // `content` must live until then.
            zip_source_t* s = zip_source_buffer(z, content.data(), content.size(), 0);
            // The name goes in as given, so unsafe names such as "../x" reach the archive. libzip
            // refuses the very same name twice, which is why the tests for duplicates spell one
            // path in two ways.
            EXPECT_GE(zip_file_add(z, entry.c_str(), s, ZIP_FL_ENC_UTF_8), 0) << entry;
        }
        EXPECT_EQ(zip_close(z), 0);
        return path;
    }
    // Overwrites 4 bytes of both headers of an archive's last entry: at
    // `local` in its local header and `local` + 2 in its central header.
    static void PatchLastEntry(const std::string& path, int local, std::uint32_t value) {
        // Opening for both reading and writing keeps the bytes that are there; output alone would
        // empty the file.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // The iterators read the stream buffer directly and set no end-of-file state on the
        // stream, so the seeks and writes below still work.
        std::string bytes((std::istreambuf_iterator<char>(f)), {});
        // Searching from the end finds the last central header, and the nearest local header
        // before it belongs to the same entry, since entries are stored in order.
        const std::size_t central = bytes.rfind("PK\x01\x02");
        const std::size_t header = bytes.rfind("PK\x03\x04", central);
        ASSERT_NE(central, std::string::npos);
        ASSERT_NE(header, std::string::npos);
        // The central header has one more 2-byte field near its start, so the fields after it lie
        // 2 bytes later: the CRC at 14 and 16, the unpacked size at 22 and 24.
        for (std::size_t at : {header + std::size_t(local), central + std::size_t(local) + 2}) {
            f.seekp(static_cast<std::streamoff>(at));
            // Zip numbers are stored low byte first: 1000 is 0x3E8 and is written as E8 03 00 00.
            for (int i = 0; i < 4; ++i) f.put(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    }
    // The unpack's error, or "unpacked".
    std::string UnpackError(const std::string& folder, const std::string& archive, bool overwrite = false) {
        // Only the zip error becomes a text. Any other exception passes through and fails the
        // test, which is how the cases with file-system errors prove that those are converted.
        try {
            GetZipFileOperator(registry_.Get())->UnpackFile(folder, archive, overwrite);
        } catch (const ELumo4ZipError& e) {
            return e.what();
        }
        return "unpacked";
    }

    // A new registry for each test, because gtest builds a new fixture object per test; no service
    // or project registered by one test reaches another.
    ComPtr<IPavoRegistry> registry_ = MakeCom<TPavoRegistry>();
    fs::path folder_;
};

TEST_F(Lumo4CommonTest, UnsafeEntriesAreRefusedAndNothingIsWritten) {
    ComPtr<ILumo4ZipFileOperator> zip = GetZipFileOperator(registry_.Get());
    // One registry hands out one operator, so the two pointers must be equal.
    EXPECT_EQ(zip.Get(), GetZipFileOperator(registry_.Get()).Get());
    // The names step out of the folder, start at the root, name the folder itself or use Windows
    // forms. A backslash or "C:" is an ordinary part of a file name on Linux, yet is refused here
    // too.
    for (const std::string bad : {"../x", "/x", "a/../../x", "..\\x", "a/..", "C:/x"}) {
        // The harmless entry comes first, so an unpack that checked names while writing would
        // leave "first.txt" behind and be caught below.
        const std::string archive = MakeArchive("bad.zip", {"first.txt", bad});
        // The target lies two levels deep and neither level exists. "../x" would land in
        // "unpack/x", so checking "unpack" covers both the target and a step out of it.
        const fs::path target = folder_ / "unpack" / "inner";
        try {
            zip->UnpackFile(target.string(), archive, false);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const ELumo4ZipError& e) {
            // The message must quote the name exactly as the archive spells it, backslash
            // included, not a cleaned-up form.
            EXPECT_NE(std::string(e.what()).find("\"" + bad + "\""), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(folder_ / "unpack")) << bad;
        EXPECT_FALSE(fs::exists(folder_ / "x")) << bad;
    }
    const std::string good = MakeArchive("good.zip", {"a/b.txt", "c.txt"});
    zip->UnpackFile(Path("out"), good, false);
    EXPECT_TRUE(fs::is_regular_file(folder_ / "out" / "a" / "b.txt"));
    EXPECT_THROW(zip->UnpackFile(Path("out"), good, false), ELumo4ZipError);  // would overwrite
    // The same call passes with the overwrite flag, so it was the files already there that made
    // the previous one fail.
    zip->UnpackFile(Path("out"), good, true);
    EXPECT_THROW(zip->UnpackFile(Path("out"), Path("missing.zip"), false), ELumo4ZipError);
    std::ofstream(Path("junk.Lumo4")) << "no archive";
    EXPECT_THROW(zip->UnpackFile(Path("out2"), Path("junk.Lumo4"), false), ELumo4ZipError);
}

// What an unpack may write is capped; the limits are settings.
TEST_F(Lumo4CommonTest, UnpackRefusesArchivesBeyondTheCaps) {
    // With the default caps: an entry that declares 4 GiB is refused before a byte is written.
    const std::string huge = MakeArchive("huge.zip", {"LumoIntf.Kiro"}, std::string(1000, '\0'));
    // Offset 22 is the unpacked size. 0xFFFFFFF0 is 4294967280, just below 0xFFFFFFFF, which the
    // zip format reserves to say that the real size stands in a 64-bit field.
    PatchLastEntry(huge, 22, 0xFFFFFFF0u);
    const std::string hugeError = UnpackError(Path("out/inner"), huge);
    EXPECT_NE(hugeError.find("holds the entry \"LumoIntf.Kiro\" of 4294967280 bytes, more than the limit of 1073741824 bytes"),
              std::string::npos) << hugeError;

    TSystemSettings& settings = SystemSettings();
    // `settings` refers to the global object, so its values are copied here and put back at the
    // end. The checks in between are EXPECT, not ASSERT, so that a failure still reaches the line
    // that restores them.
    const TSystemSettings saved = settings;
    // 1 MiB for one entry, 3 MiB in all and 4 entries: small enough for each archive below to pass
    // exactly one cap.
    settings.unpackMaxEntryBytes = 1 << 20;
    settings.unpackMaxTotalBytes = 3 << 20;
    settings.unpackMaxEntries = 4;
    const std::string zeros(2 << 20, '\0');
    // 2 MiB of zeros pack into less than 100000 bytes, so the size of the archive file tells
    // nothing about what it unpacks to.
    const std::string bomb = MakeArchive("bomb.zip", {"LumoIntf.Kiro"}, zeros);
    EXPECT_LT(fs::file_size(bomb), 100000u);
    // Each archive breaks one cap and keeps the others. "total.zip" has 4 entries of 1048576
    // bytes, which is exactly at the entry cap and the count cap, and only its sum of 4194304
    // passes 3145728. The limits themselves are therefore still allowed.
    struct Case {
        std::string archive, error;
    } cases[] = {
        {bomb, "holds the entry \"LumoIntf.Kiro\" of 2097152 bytes, more than the limit of 1048576 bytes for one entry"},
        {MakeArchive("many.zip", {"1", "2", "3", "4", "5"}), "holds 5 entries, more than the limit of 4 entries"},
        {MakeArchive("total.zip", {"1", "2", "3", "4"}, std::string(1 << 20, 'a')),
         "unpacks to more than the limit of 3145728 bytes in all"},
    };
    // An entry that holds more than it declares is cut off where it passes
    // its declared size.
    const std::string liar = MakeArchive("liar.zip", {"LumoIntf.Kiro"}, std::string(1 << 19, 'z'));
    // The entry really holds 524288 bytes but declares 1000, so it passes the check of declared
    // sizes and is found out only while its data is read.
    PatchLastEntry(liar, 22, 1000);
    cases[0].archive = bomb;
    for (const Case& c : cases) {
        const std::string error = UnpackError(Path("out/inner"), c.archive);
        EXPECT_NE(error.find("Archive \"" + c.archive + "\" " + c.error), std::string::npos) << error;
    }
    const std::string error = UnpackError(Path("out/inner"), liar);
    EXPECT_NE(error.find("Archive \"" + liar + "\" holds more in \"LumoIntf.Kiro\" than the 1000 bytes it declares"),
              std::string::npos) << error;
    // One check after all the unpacks is enough, since nothing in this test removes "out" between
    // them. The parent of the target must be gone as well as the target.
    EXPECT_FALSE(fs::exists(Path("out")));
    settings = saved;
}

// Entries that clash with each other or with what is on disk are refused
// before anything is written; links are never followed.
TEST_F(Lumo4CommonTest, UnpackChecksEveryEntryBeforeWritingAndFollowsNoLink) {
    // The offending entry comes second in each case, so a check made entry by entry while writing
    // would already have left the first one on disk. The duplicates differ as text and are the
    // same path only once "./" and "//" are reduced.
    const struct {
        std::vector<std::string> entries;
        const char* error;
    } cases[] = {
        {{"f", "f/g"}, "holds the file \"f\" where the folder of \"f/g\" must go"},
        {{"a/f", "a/f/g/h"}, "holds the file \"a/f\" where the folder of \"a/f/g/h\" must go"},
        {{"first", "."}, "holds the unsafe entry \".\" (names the folder itself)"},
        {{"first", "./"}, "holds the unsafe entry \"./\" (names the folder itself)"},
        {{"x", "./x"}, "holds \"./x\" twice (also as \"x\")"},
        {{"d/x", "d//x"}, "holds \"d//x\" twice (also as \"d/x\")"},
    };
    for (const auto& c : cases) {
        const std::string archive = MakeArchive("clash.zip", c.entries);
        const std::string error = UnpackError(Path("out/inner"), archive);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(Path("out"))) << c.error;
    }

    // A dangling link at an entry's target, and a link on the way.
    fs::create_directories(folder_ / "out" / "elsewhere");
    fs::create_directories(folder_ / "out" / "inner");
    // The link's target does not exist, so a plain existence test, which follows links, would
    // report the place as free. Only a look at the link itself finds it.
    fs::create_symlink(folder_ / "outside.txt", folder_ / "out" / "inner" / "c.txt");
    fs::create_symlink(folder_ / "out" / "elsewhere", folder_ / "out" / "inner" / "a");
    EXPECT_NE(UnpackError(Path("out/inner"), MakeArchive("c.zip", {"c.txt"})).find("meets the link"), std::string::npos);
    EXPECT_NE(UnpackError(Path("out/inner"), MakeArchive("a.zip", {"a/b.txt"})).find("meets the link"), std::string::npos);
    // The overwrite flag does not open the way through a linked folder: "new" would have to be
    // made inside "elsewhere".
    EXPECT_NE(UnpackError(Path("out/inner"), MakeArchive("a2.zip", {"a/new/b.txt"}), true).find("meets the link"),
              std::string::npos);
    // Neither link target may show a trace: the missing file was not created and the linked folder
    // is still empty.
    EXPECT_FALSE(fs::exists(folder_ / "outside.txt"));
    EXPECT_TRUE(fs::is_empty(folder_ / "out" / "elsewhere"));
    // Overwriting replaces the link itself, never the file it names.
    EXPECT_EQ(UnpackError(Path("out/inner"), MakeArchive("c.zip", {"c.txt"}), true), "unpacked");
    // The status is taken without following links; otherwise a link to a regular file would pass
    // as well.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ / "out" / "inner" / "c.txt")));
    EXPECT_FALSE(fs::exists(folder_ / "outside.txt"));
}

// A failed unpack removes what it wrote, the folder made for it included,
// and file-system errors come as the zip error naming the archive.
TEST_F(Lumo4CommonTest, FailedUnpackLeavesNothingBehind) {
    const std::string damaged = MakeArchive("crc.zip", {"LumoIntf.Kiro"}, std::string(5000, 'q'));
    // Both headers get the same false value, so they agree with each other and the damage shows
    // only once the data has been read and summed.
    PatchLastEntry(damaged, 14, 0x12345678);  // the CRC
    // Neither "fresh" nor "inner" exists yet, so the unpack has to make both and take both away
    // again.
    const std::string error = UnpackError(Path("fresh/inner"), damaged);
    EXPECT_NE(error.find("Archive \"" + damaged + "\""), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(Path("fresh")));

    // The first entries are written before the damaged one is met; what
    // was in the folder before stays.
    const std::string late = MakeArchive("late.zip", {"a/1.txt", "b/2.txt", "c/d/3.txt"}, std::string(5000, 'r'));
    PatchLastEntry(late, 14, 0x12345678);
    // "a" is there before the unpack while "b" and "c/d" are made by it. Cleaning up must remove
    // "a/1.txt" but keep "a", and remove the other folders altogether.
    fs::create_directories(folder_ / "kept" / "a");
    std::ofstream(folder_ / "kept" / "own.txt") << "mine";
    EXPECT_NE(UnpackError(Path("kept"), late).find("Archive \"" + late + "\" cannot be read at \"c/d/3.txt\""), std::string::npos);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(folder_ / "kept"))
        left.push_back(entry.path().lexically_relative(folder_ / "kept").string());
    // A directory iterator gives its entries in no set order, so they are sorted before the exact
    // comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a", "own.txt"}));

    std::ofstream(Path("file.txt")) << "a file";
    const std::string good = MakeArchive("good.zip", {"a/1.txt"});
    // A plain file stands where a folder is needed, so the failure comes from the file system and
    // not from the archive, which itself is sound.
    const std::string fsError = UnpackError(Path("file.txt/inner"), good);
    EXPECT_NE(fsError.find("Archive \"" + good + "\""), std::string::npos) << fsError;
    std::ifstream in(Path("file.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a file");

    // A failed open of a packed project leaves no folder under "Temp".
    ComPtr<ILumo4ZipFileOperator> zip = GetZipFileOperator(registry_.Get());
    EXPECT_THROW(zip->OpenFile(damaged, false), ELumo4ZipError);
    // "Temp" may never have been made. The existence test comes first because is_empty raises on a
    // missing path.
    EXPECT_TRUE(!fs::exists(folder_ / "program" / "Temp") || fs::is_empty(folder_ / "program" / "Temp"));
}

// One model is saved plainly and packed from that file, then read back both ways. Comparing dumps
// compares the contents, whichever file a model came from.
TEST_F(Lumo4CommonTest, PackedAndPlainProjectFilesOpenToTheSameModel) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    KiroEngine().SaveModel(model.Get(), Path("p.Kiro"));
    ComPtr<ILumo4ZipFileOperator> zip = GetZipFileOperator(registry_.Get());
    zip->PackFile(Path("p.Lumo4"), Path("p.Kiro"));

    const std::string expected = DumpKiroModel(model.Get());
    EXPECT_EQ(DumpKiroModel(GetLumo4KiroFile(registry_.Get(), Path("p.Kiro")).Get()), expected);
    EXPECT_EQ(DumpKiroModel(GetLumo4KiroFile(registry_.Get(), Path("p.Lumo4")).Get()), expected);
    // is_empty raises on a missing folder, so this also proves that the packed open went through
    // "Temp".
    EXPECT_TRUE(fs::is_empty(folder_ / "program" / "Temp"));  // the temporary copy is gone

    ComPtr<ILumo4UnpackedProject> kept = zip->OpenFile(Path("p.Lumo4"), false);
    // Inside the archive the model has a fixed name, whatever the packed file was called; here it
    // was "p.Kiro".
    EXPECT_EQ(fs::path(kept->GetModelPath()).filename(), "LumoIntf.Kiro");
    EXPECT_EQ(fs::path(kept->GetFolder()).parent_path(), folder_ / "program" / "Temp");
    EXPECT_EQ(fs::path(kept->GetFolder()).filename().string().size(), 38u);
    EXPECT_EQ(DumpKiroModel(LoadKiroModel(kept->GetModelPath(), false, false).Get()), expected);
    // Dropping the reference leaves the unpacked folder in place, unlike the open through
    // GetLumo4KiroFile above.
    kept.Reset();
    EXPECT_FALSE(fs::is_empty(folder_ / "program" / "Temp"));
}

TEST_F(Lumo4CommonTest, ProjectParametersComeFromTheRegisteredProject) {
    // Without a registered project the result is null and nothing is raised, so callers have to
    // test it.
    EXPECT_FALSE(GetProjectParam(registry_.Get()));
    ComPtr<IKiroModel> model = NewKiroTestModel();
    SetHostProject(registry_.Get(), model);
    ComPtr<ILumo4ProjectParam> param = GetProjectParam(registry_.Get());
    ASSERT_TRUE(param);
    // The parameters hand out the host's own model, not a copy, so a change made through either is
    // seen by both.
    EXPECT_EQ(param->GetProjModel().Get(), model.Get());
    EXPECT_EQ(param->GetEstiType(), 1);
    EXPECT_EQ(param->GetNormDBID(), 0);  // the test model has no such option
    // The extension is built on the same registry, and that is how GetProjModel gets from an
    // extension to the host's project.
    ComPtr<TPavoExtension> ext = MakeCom<TPavoExtension>(MakeCom<TPavoModule>("m", "/tmp"), registry_);
    EXPECT_EQ(GetProjModel(ext.Get()).Get(), model.Get());
    EXPECT_EQ(GetBQItemTable(model.Get())->GetName(), "FBFX:BQItem");
    EXPECT_EQ(GetBQNormItemTable(model.Get())->GetName(), "FBFX:NormItem");
    // A table that the model does not have comes back as null rather than as an error.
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
    // The first flag has the target keep its own ID, the second copies link fields, and the last
    // skips a value the target field cannot take instead of raising.
    AssignRecordOnlyValue(keep.Get(), src.Get(), true, false, true);
    EXPECT_EQ(keep->GetID(), ownId);
    EXPECT_EQ(keep->GetExpression("QuantityExpr"), "6");  // the value, not the text
    EXPECT_TRUE(keep->GetAsBoolean("IsMeasureItem"));

    ComPtr<IKiroRecord> same = items->NewRecord();
    // Here the first flag is false, so the new record takes over ID 2. It is not appended, so it
    // does not meet the record that has this ID in the table.
    AssignRecordWithExpr(same.Get(), src.Get(), false, false);
    EXPECT_EQ(same->GetID(), 2);
    EXPECT_EQ(same->GetExpression("QuantityExpr"), "2*3");

    ComPtr<IKiroRecord> norm = norms->NewRecord();
    // With links off BQItemID stays null; repeating the copy into the same record with links on
    // then fills it with 1.
    AssignRecordOnlyValue(norm.Get(), norms->FindRecord(10).Get(), true, false, false);
    EXPECT_TRUE(norm->IsNull("BQItemID"));
    AssignRecordOnlyValue(norm.Get(), norms->FindRecord(10).Get(), true, true, false);
    EXPECT_EQ(norm->GetAsInteger("BQItemID"), 1);

    // A text that no number field can take: skipped or raised.
    ComPtr<IKiroModel> scratch = KiroEngine().CreateModel(false);
    ReadKiroSchemaText(scratch.Get(), "database DB\ntable T\n key ID\n value UpdateMode string\n row UpdateMode=abc\n", "t");
    ComPtr<IKiroRecord> text = scratch->GetDatabase(0)->GetTable(0)->GetRecord(0);
    ComPtr<IKiroRecord> target = items->NewRecord();
    // Set beforehand, so that a skipped field, which keeps its 4, can be told from one that was
    // cleared or set to 0.
    target->SetAsInteger("UpdateMode", 4);
    AssignRecordOnlyValue(target.Get(), text.Get(), true, false, true);
    EXPECT_EQ(target->GetAsInteger("UpdateMode"), 4);
    EXPECT_THROW(AssignRecordOnlyValue(target.Get(), text.Get(), true, false, false), EKiroError);
}

// A copy resolved once for a pair of tables writes what the copy by names
// writes, record by record, and serves only the tables it was made for.
TEST_F(Lumo4CommonTest, ARecordCopyMadeOnceCopiesAsTheCopyByNames) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:BQItem");
    ComPtr<IKiroTable> norms = TestTable(model.Get(), "FBFX:NormItem");
    // Key fields are left out because both copies keep their own IDs. "<null>" keeps a null apart
    // from an empty text, and the bar keeps neighbouring values apart.
    const auto texts = [](IKiroRecord* r) {
        std::string line;
        for (int i = 0; i < r->GetFieldCount(); ++i)
            if (r->GetField(i)->GetFieldKind() != fkKey)
                line += (r->IsNullAt(i) ? "<null>" : r->GetExpressionAt(i)) + "|";
        return line;
    };
    // Two different tables in both directions, which share only part of their fields, and one
    // table copied into itself.
    for (const auto& [dest, src] : {std::pair{norms, items}, std::pair{items, norms}, std::pair{items, items}}) {
        for (const int flavour : {0, 1, 2}) {  // values without links, with links, with expressions
            const bool links = flavour > 0;
            const TLumo4RecordCopy copy(dest.Get(), src.Get(), links, flavour == 2);
            EXPECT_TRUE(copy.IsFor(dest.Get(), src.Get()));
            for (int i = 0; i < src->GetRecordCount(); ++i) {
                ComPtr<IKiroRecord> byNames = dest->NewRecord();
                ComPtr<IKiroRecord> once = dest->NewRecord();
                if (flavour == 2) AssignRecordWithExpr(byNames.Get(), src->GetRecord(i).Get(), true, true);
                else AssignRecordOnlyValue(byNames.Get(), src->GetRecord(i).Get(), true, links, true);
                copy.Copy(once.Get(), src->GetRecord(i).Get(), true);
                EXPECT_EQ(texts(once.Get()), texts(byNames.Get())) << src->GetName() << " " << i;
            }
        }
    }
    const TLumo4RecordCopy copy(norms.Get(), items.Get(), false);
    EXPECT_FALSE(copy.IsFor(items.Get(), norms.Get()));
    // A field added to the source makes the existing copy unfit even for its own pair, so whoever
    // keeps a copy must ask IsFor before using it again.
    items->GetSchemas()->Add(fkValue, "Extra");
    EXPECT_FALSE(copy.IsFor(norms.Get(), items.Get()));
}

// A copy into a new record filled in field order puts each value after the
// last one; it gives the record the values, and the rollback the state, that
// the copy into a record of the table gives, whatever the source holds.
TEST(Lumo4RecordCopyTest, ACopyIntoANewRecordWritesWhatTheCopyIntoAnAppendedOneWrites) {
    ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
    // The field types differ on purpose: Code goes from string to memo, Note from memo to string,
    // Price from string to float. TitleID has no partner in S and lies ahead of the copied fields.
    ReadKiroSchemaText(model.Get(), R"(
database DB
table S
  key ID
  value Code string
  value Note memo
  value Amount float
  value Count integer
  value Price string
table D
  key ID
  link TitleID D
  value Code memo
  value Note string
  value Amount float
  value Count integer
  value Price float
)", "t");
    ComPtr<IKiroTable> src = model->GetDatabase(0)->FindTable("S");
    ComPtr<IKiroTable> dest = model->GetDatabase(0)->FindTable("D");
    // Empty texts and zeros stand beside nullptr, which leaves the source field null, so a copy
    // that confused these in only one of the two ways would show.
    const struct {
        const char* code;
        const char* note;
        const char* amount;
        const char* count;
    } cases[] = {
        {"010101001001", "挖一般土方", "12.5", "3"},
        {"", "", "0", "0"},
        {nullptr, "a note longer than thirteen bytes", nullptr, "-7"},
        {"a code longer than thirteen bytes", nullptr, "-0.25", nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    const auto texts = [](IKiroRecord* r) {
        std::string line;
        for (int i = 1; i < r->GetFieldCount(); ++i) line += (r->IsNullAt(i) ? "<null>" : r->GetAsStringAt(i)) + "|";
        return line;
    };
    const TLumo4RecordCopy copy(dest.Get(), src.Get(), false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code ? c.code : "<null>");
        ComPtr<IKiroRecord> from = src->NewRecord();
        const std::pair<const char*, const char*> values[] = {
            {"Code", c.code}, {"Note", c.note}, {"Amount", c.amount}, {"Count", c.count}, {"Price", c.amount}};
        for (const auto& [name, value] : values)
            if (value) from->SetAsString(name, value);
        src->Append(from.Get());
        // The general way: the values written where they lie, into a record
        // of the table.
        ComPtr<IKiroRecord> appended = dest->NewRecord();
        dest->Append(appended.Get());
        // Index 1 is TitleID, right after the key at 0. Both records get the same 4, since the
        // copy leaves links alone and the texts include this field.
        appended->SetAsIntegerAt(1, 4);
        copy.Copy(appended.Get(), from.Get(), true);
        // A link written first, then the copy, as the import writes an item.
        model->StartTransaction();
        // This transaction starts after `appended` is in the table, so the rollback has only the
        // fresh record to undo.
        ComPtr<IKiroRecord> fresh = dest->NewRecord();
        fresh->SetAsIntegerAt(1, 4);
        copy.Copy(fresh.Get(), from.Get(), true);
        EXPECT_EQ(texts(fresh.Get()), texts(appended.Get()));
        dest->Append(fresh.Get());
        // Compared again as read from the table, because appending must not change what the copy
        // wrote.
        EXPECT_EQ(texts(dest->GetRecord(dest->GetRecordCount() - 1).Get()), texts(appended.Get()));
        // The tables grow with each case, so the rollback is checked against the count just before
        // it, which includes the fresh record.
        const int count = dest->GetRecordCount();
        model->Rollback();
        EXPECT_EQ(dest->GetRecordCount(), count - 1);
    }
}

TEST(Lumo4Units, FactorsAndNaturalUnits) {
    // The basic factor is the number as written, with -1 for none. The unit factor is 1 both for
    // no number and for 0, so "0m" gives 0 and 1. The natural unit is what follows the digits.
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
    EXPECT_EQ(GetLeafTitleID(titles.Get(), "PID"), 0);
    // With the root 0 this makes two branches, 0-1-2 and 0-3-4. The leaves are 2 and 4, and the
    // last is 4. Once 4 is deleted, 3 has no children and becomes the last leaf.
    for (auto [id, pid] : std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 0}, {4, 3}}) {
        ComPtr<IKiroRecord> r = titles->NewRecord();
        r->SetID(id);
        r->SetAsInteger("PID", pid);
        titles->Append(r.Get());
    }
    EXPECT_EQ(GetLeafTitleID(titles.Get(), "PID"), 4);
    titles->Delete(4);
    EXPECT_EQ(GetLeafTitleID(titles.Get(), "PID"), 3);
    // No table at all gives 0, the same answer as a table that holds only the root.
    EXPECT_EQ(GetLeafTitleID(nullptr, "PID"), 0);
}

// The norm direct-input service finds an item by its code in the project's
// library, or by "[DBID].[DBItemID]": the library and the item's id.
TEST_F(Lumo4CommonTest, NormDirectInputFindsItemsByCodeOrByLibraryAndId) {
    fs::create_directories(folder_ / "program" / "NormDB");
    // The service looks for libraries in the program folder, which is the test's own here, so
    // library 1 has to be copied in under its number.
    fs::copy_file(fs::path(LUMO4_OUTPUT_DIR) / "bin" / "NormDB" / "1.Kiro", folder_ / "program" / "NormDB" / "1.Kiro");
    ComPtr<TPavoRegistry> registry = MakeCom<TPavoRegistry>();
    ComPtr<IKiroModel> project = LoadKiroModel((fs::path(LUMO4_OUTPUT_DIR) / "bin" / "Template" / "Project.Kiro").string());
    // Makes library 1 the project's own, where a bare code such as "1-1" is looked up.
    GetOptionTable(project.Get())->SetAsInteger("NormDBID", 1);
    SetHostProject(registry.Get(), project);
    RegisterNormDirectInputService(registry.Get());
    ComPtr<ILumo4NormDirectInput> service =
        registry->FindFirstInstanceDefCreate(PatchSysEPID(registry.Get(), kNormDirectInputSuffix)).As<ILumo4NormDirectInput>();
    ASSERT_TRUE(service);
    ComPtr<IKiroTable> norms = GetBQNormItemTable(project.Get());
    // -1 marks input that must be turned down: an unknown item or library, or a text that departs
    // from the bracket form by trailing characters, another separator, a sign, an empty number or
    // a missing bracket.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"1-1", 101},       {"[1].[101]", 101}, {"[1].[302]", 302},  {"[1].[999]", -1}, {"[0].[101]", -1},
        {"[1].[101]x", -1}, {"[1]-[101]", -1},  {"[1].[-101]", -1}, {"[1].[]", -1},    {"[1.101]", -1},
    };
    for (const auto& [code, item] : cases) {
        ComPtr<IKiroRecord> rec = norms->NewRecord();
        // A marker that shows whether refused input left the record alone.
        rec->SetAsString("Code", "before");
        EXPECT_EQ(service->InputNormItem(rec.Get(), code, true), item != -1) << code;
        EXPECT_EQ(service->HasLibraryItem(code), item != -1) << code;
        if (item == -1) {
            EXPECT_EQ(rec->GetAsString("Code"), "before") << code;
            continue;
        }
        EXPECT_EQ(rec->GetAsInteger("DBItemID"), item) << code;
        EXPECT_EQ(rec->GetAsInteger("DBID"), 1) << code;
        // The record gets the item's code from the library, not the typed text: "[1].[101]"
        // becomes "1-1".
        EXPECT_EQ(rec->GetAsString("Code"), item == 101 ? "1-1" : "5-7") << code;
    }
    // A library the program folder lacks cannot be read.
    EXPECT_THROW(service->InputNormItem(norms->NewRecord().Get(), "[2].[101]", true), EKiroError);
}

}  // namespace
