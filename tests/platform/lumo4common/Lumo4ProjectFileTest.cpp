// The host's project file: one holder at a time, no save over a file that
// changed on disk, and packed saves as sound as model saves.

#include <gmock/gmock.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>

#include "FullDisk.h"
#include "KiroTestModel.h"
#include "Lumo4Common.h"
#include "Lumo4ProjectFile.h"
#include "Lumo4ZipFile.h"
#include "PavoHost.h"
#include "SystemSettings.h"
#include "TestFolders.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Reads the raw bytes for comparing a file before and after a save. A file that cannot be opened
// gives an empty string, not an error.
std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// stat follows links, so for a link this is the mode of the file it names. The mask drops the file
// type and keeps the permission bits.
mode_t Mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Hidden files are listed too, so leftovers of a save that start with a dot are seen. Subfolders
// appear by name only.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::int64_t ItemCount(IKiroModel* model) { return TestTable(model, "FBFX:BQItem")->GetRecordCount(); }

// Appends `count` bill items whose descriptions compress badly, so that a
// packed project is about as big as its model file.
void AddItems(IKiroModel* model, int count) {
    ComPtr<IKiroTable> items = TestTable(model, "FBFX:BQItem");
    // The fixed seed makes each call produce the same texts, so file sizes do not vary between
    // runs. The unsigned arithmetic wraps by definition.
    std::uint32_t seed = 12345;
    for (int i = 0; i < count; ++i) {
        std::string text(100, ' ');
        for (char& c : text) {
            seed = seed * 1103515245u + 12345u;
            // The remainder is 0 to 94, which gives the printable characters from the space (32)
            // to the tilde (126).
            c = static_cast<char>(' ' + (seed >> 16) % 95);
        }
        ComPtr<IKiroRecord> record = items->NewRecord();
        record->SetAsString("Description", text);
        items->Append(record.Get());
    }
}

// Projects lie in "p", apart from the program folder with its temporary copies, so a test can
// state exactly which files a save leaves beside the project. "p" may also be a small mounted
// disk.
class Lumo4ProjectFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = NewTestFolder("project-file");
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "program");
        fs::create_directories(folder_ / "p");
        SystemSettings().programFolder = (folder_ / "program").string() + "/";
    }
    // A mounted folder cannot be removed, so the unmount has to come first.
    void TearDown() override {
        UnmountSmallDisk(folder_ / "p");
        fs::remove_all(folder_);
    }
    fs::path Project(const std::string& name) const { return folder_ / "p" / name; }

    // A packed project holding the test model with `extra` more items.
    void WritePacked(const fs::path& path, int extra = 0) {
        ComPtr<IKiroModel> model = NewKiroTestModel();
        AddItems(model.Get(), extra);
        SaveLumo4PackedProject(model.Get(), path.string());
    }
    // Opens the project, adds `extra` items, saves it; the error, or "".
    std::string OpenAddAndSave(const fs::path& path, int extra) {
        // The project object lives inside the try block, so its hold on the file ends before this
        // returns. Errors from opening and from saving both come back as text.
        try {
            TLumo4ProjectFile project(registry_.Get(), path.string());
            AddItems(project.Model().Get(), extra);
            project.Save();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // Opens the file anew, so it counts what reached the disk and not what a holder has in memory.
    std::int64_t SavedItems(const fs::path& path) { return ItemCount(GetLumo4KiroFile(registry_.Get(), path.string()).Get()); }

    ComPtr<IPavoRegistry> registry_ = MakeCom<TPavoRegistry>();
    fs::path folder_;
};

TEST_F(Lumo4ProjectFileTest, PackedSavesKeepWhatModelSavesKeep) {
    const fs::path project = Project("p.Lumo4");
    struct Case {
        const char* name;
        // Prepares the folder; gives the path the host saves.
        std::function<fs::path()> prepare;
        const char* error;   // a part of the message; "" for a save
        mode_t mode;         // of the saved file (0: not checked)
        std::set<std::string> files;  // left in the project's folder
    };
    // The inner function takes `mode` by value because it runs after this call has returned, when
    // the parameter is gone.
    const auto withMode = [&](mode_t mode) {
        return [&, mode] {
            WritePacked(project);
            EXPECT_EQ(::chmod(project.c_str(), mode), 0);
            return project;
        };
    };
    const Case cases[] = {
        {"owner only", withMode(0600), "", 0600, {"p.Lumo4"}},
        {"group may read", withMode(0640), "", 0640, {"p.Lumo4"}},
        {"read-only", withMode(0444), "the file is read-only", 0444, {"p.Lumo4"}},
        {"a link",
         [&] {
             fs::create_directories(folder_ / "p" / "real");
             WritePacked(folder_ / "p" / "real" / "p.Lumo4");
             EXPECT_EQ(::chmod((folder_ / "p" / "real" / "p.Lumo4").c_str(), 0640), 0);
             // The link's target is relative to the folder the link is in, so it leads to
             // "p/real/p.Lumo4".
             fs::create_symlink("real/p.Lumo4", project);
             return project;
         },
         "", 0640, {"p.Lumo4", "real"}},
        {"leftovers of a killed save",
         [&] {
             // Files with such names must neither stop the save nor be cleared away by it; they
             // may belong to a save that is still running, and the expected list keeps all of
             // them.
             WritePacked(project);
             for (const char* name : {".p.Lumo4.saving-AbC123", ".p.Lumo4.model-AbC123", ".p.Lumo4.model-AbC123-journal",
                                      "p.Lumo4.saving", "p.Lumo4.saving.Kiro", "p.Lumo4.saving.packing"})
                 std::ofstream(Project(name)) << "left by a killed save";
             return project;
         },
         "", 0,
         {"p.Lumo4", ".p.Lumo4.saving-AbC123", ".p.Lumo4.model-AbC123", ".p.Lumo4.model-AbC123-journal", "p.Lumo4.saving",
          "p.Lumo4.saving.Kiro", "p.Lumo4.saving.packing"}},
    };
    // With this mask a newly made file gets 0644 at most by default, so 0600 and 0640 can only
    // come from the old file.
    const mode_t mask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_ / "p");
        fs::create_directories(folder_ / "p");
        const fs::path path = c.prepare();
        // Resolved before the save, so the checks look at the real file even if the save were to
        // replace the link.
        const fs::path target = fs::canonical(path);
        const std::string before = Bytes(target);
        const std::string error = OpenAddAndSave(path, 5);
        if (*c.error) {
            EXPECT_EQ(error, "Cannot save the project \"" + path.string() + "\": " + c.error);
            // Compared with == inside EXPECT_TRUE, so that a failure does not print two whole
            // binary files.
            EXPECT_TRUE(Bytes(target) == before) << "the file on disk changed";
        } else {
            EXPECT_EQ(error, "");
            // The test model has 3 items and the save adds 5.
            EXPECT_EQ(SavedItems(path), 3 + 5);
            EXPECT_EQ(fs::is_symlink(fs::symlink_status(path)), std::string(c.name) == "a link");
        }
        if (c.mode) {
            EXPECT_EQ(Mode(target), c.mode);
        }
        EXPECT_EQ(Names(folder_ / "p"), c.files);
        // For a link the new file has to replace the one in "real", so that folder must be free of
        // leftovers too.
        if (fs::exists(folder_ / "p" / "real")) {
            EXPECT_EQ(Names(folder_ / "p" / "real"), std::set<std::string>{"p.Lumo4"});
        }
    }
    ::umask(mask);
}

// A disk that fills up while the new project is written: the old file stays
// byte for byte, nothing of the save is left, and the message names the
// project, never a hidden file of the save.
TEST_F(Lumo4ProjectFileTest, APackedSaveOnAFullDiskLeavesTheOldFileAndNothingElse) {
    ComPtr<IKiroModel> bigger = NewKiroTestModel();
    AddItems(bigger.Get(), 3000);
    const fs::path sizing = folder_ / "sizing.Kiro";
    KiroEngine().SaveModel(bigger.Get(), sizing.string());
    // The size is measured on a plain save outside "p", because both the disk size and the size
    // limit below are derived from it.
    const std::uintmax_t modelBytes = fs::file_size(sizing);

    const fs::path project = Project("p.Lumo4");
    // Room for the old project, the new model file and a quarter of it:
    // the model is written, its packing fails.
    const bool smallDisk = MountSmallDisk(folder_ / "p", (modelBytes + modelBytes / 4 + (64 << 10)) / 4096 * 4096);
    WritePacked(project);
    const std::string before = Bytes(project);
    std::string error;
    {
        // Where no small disk can be mounted, a file size limit of half the model makes the save
        // fail instead. It starts after the old project is written and ends with this block, so it
        // does not touch the checks below.
        std::optional<TFileSizeLimit> limit;
        if (!smallDisk) limit.emplace(modelBytes / 2);
        TLumo4ProjectFile file(registry_.Get(), project.string());
        AddItems(file.Model().Get(), 3000);
        try {
            file.Save();
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    SCOPED_TRACE(smallDisk ? "on a small disk" : "with a file size limit");
    RecordProperty("FullDisk", smallDisk ? "tmpfs" : "file size limit");
    EXPECT_THAT(error, HasSubstr("Cannot save "));
    // The start and the path are checked apart, because the words between them may differ with the
    // step that failed.
    EXPECT_THAT(error, HasSubstr("\"" + project.string() + "\": "));
    EXPECT_THAT(error, Not(HasSubstr("/.p.Lumo4")));
    EXPECT_TRUE(Bytes(project) == before) << "the file on disk changed";
    EXPECT_EQ(Names(folder_ / "p"), std::set<std::string>{"p.Lumo4"});
}

TEST_F(Lumo4ProjectFileTest, ASecondHolderIsRefusedUntilTheFirstHasSaved) {
    for (const char* name : {"p.Lumo4", "p.Kiro"}) {
        SCOPED_TRACE(name);
        const fs::path path = Project(name);
        if (fs::path(name).extension() == ".Kiro") KiroEngine().SaveModel(NewKiroTestModel().Get(), path.string());
        else WritePacked(path);
        // Through a link too: the lock is on the file, not on its name.
        fs::create_symlink(name, Project(std::string("link-") + name));
        // Taken before the first holder opens the file, so it also shows that opening and refused
        // attempts write nothing to it.
        const std::string before = Bytes(path);
        {
            TLumo4ProjectFile first(registry_.Get(), path.string());
            AddItems(first.Model().Get(), 2);
            // The second holder is in the same process as the first and is refused all the same.
            // The message names the path it was given, link or not.
            for (const fs::path& second : {path, Project(std::string("link-") + name)})
                EXPECT_EQ(OpenAddAndSave(second, 1),
                          "The project \"" + second.string() + "\" is in use by another program; it was left unchanged");
            EXPECT_TRUE(Bytes(path) == before) << "the file on disk changed";
            EXPECT_TRUE(fs::is_empty(folder_ / "program" / "Temp") || !fs::exists(folder_ / "program" / "Temp"));
            first.Save();
            // Saved, the project is free again (even while `first` lives).
            EXPECT_EQ(OpenAddAndSave(path, 1), "");
        }
        // 3 items of the test model, 2 from the first holder and 1 from the second. The sum holds
        // only if the second loaded what the first had saved.
        EXPECT_EQ(SavedItems(path), 3 + 2 + 1);
    }
}

TEST_F(Lumo4ProjectFileTest, AKilledHolderBlocksNobody) {
    const fs::path path = Project("p.Lumo4");
    WritePacked(path);
    // The pipe tells the parent when the child has the project open.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child keeps the project until it is killed, so no destructor gets to release it.
        TLumo4ProjectFile held(registry_.Get(), path.string());
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    char c = 0;
    // Blocks until the child holds the file; without this the parent could open it first and the
    // refusal would not be tested.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_THAT(OpenAddAndSave(path, 1), HasSubstr("is in use by another program"));
    ::kill(child, SIGKILL);
    // The wait returns only once the child has ended, so the open below does not race with a
    // process that is still going away.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(OpenAddAndSave(path, 1), "");
    EXPECT_EQ(SavedItems(path), 3 + 1);
}

// Another program that ignores the lock and writes the file meanwhile (in
// place, or by replacing it): the host's save is refused and what that
// program wrote stays.
TEST_F(Lumo4ProjectFileTest, NoSaveOverAFileThatChangedOnDisk) {
    struct Case {
        const char* name;
        bool packed;
        std::function<void(const fs::path&)> change;
    };
    const auto replace = [&](bool packed) {
        return [&, packed](const fs::path& path) {
            ComPtr<IKiroModel> other = NewKiroTestModel();
            // The other program's version has no items, so it differs from the file that was
            // loaded and from what the host would save.
            TestTable(other.Get(), "FBFX:BQItem")->Clear();
            if (packed) SaveLumo4PackedProject(other.Get(), path.string());
            else KiroEngine().SaveModel(other.Get(), path.string());
        };
    };
    const auto inPlace = [](const fs::path& path) {
        // Same size, later time: only the time tells.
        std::string bytes = Bytes(path);
        ::usleep(20000);
        // Opened without truncation, so the same file is rewritten at the same length and is not
        // replaced by a new one.
        std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << bytes;
    };
    const Case cases[] = {
        {"model file replaced", false, replace(false)},
        {"packed project replaced", true, replace(true)},
        {"model file written in place", false, inPlace},
        {"packed project written in place", true, inPlace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_ / "p");
        fs::create_directories(folder_ / "p");
        const fs::path path = Project(c.packed ? "p.Lumo4" : "p.Kiro");
        if (c.packed) WritePacked(path);
        else KiroEngine().SaveModel(NewKiroTestModel().Get(), path.string());
        TLumo4ProjectFile project(registry_.Get(), path.string());
        AddItems(project.Model().Get(), 4);
        // The change falls between load and save, while `project` holds the file, so the save has
        // to compare the file with what it saw on loading.
        c.change(path);
        const std::string changed = Bytes(path);
        try {
            project.Save();
            ADD_FAILURE() << "saved over the changed file";
        } catch (const ELumo4ProjectInUse& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot save the project \"" + path.string() +
                                                 "\": the file changed on disk since it was loaded; it was left as it is");
        }
        EXPECT_TRUE(Bytes(path) == changed) << "what the other program wrote is lost";
        // The refused save must also take away its own working files.
        EXPECT_EQ(Names(folder_ / "p"), std::set<std::string>{path.filename().string()});
    }
}

}  // namespace
