// Starting the document opener: one argument list, no shell, and the host's
// module manager recording page lookups and shows.

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "OpenDocument.h"
#include "PavoHost.h"
#include "PavoModuleManager.h"
#include "SystemSettings.h"
#include "TestFolders.h"

namespace {

using ::testing::ElementsAre;

namespace fs = std::filesystem;

// Stands in for the real opener while a TScopedDocumentOpener guard is in scope: OpenDocument ends
// in Start, which keeps the program and its arguments in call order and runs nothing. Tests
// without the guard start real processes and watch their effects through files or /proc.
struct TRecordingOpener final : IDocumentOpener {
    void Start(const std::string& program, const std::vector<std::string>& arguments) override {
        calls.emplace_back(program, arguments);
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;
};

class OpenDocumentTest : public ::testing::Test {
protected:
    // The folder is emptied before use, so a record left by an earlier run cannot be taken for a
    // new one. The opener setting is shared by the whole process, so its value is kept here and
    // put back in TearDown.
    void SetUp() override {
        folder = NewTestFolder("open");
        fs::remove_all(folder);
        fs::create_directories(folder);
        previous = SystemSettings().openerProgram;
    }
    void TearDown() override {
        SystemSettings().openerProgram = previous;
        fs::remove_all(folder);
    }
    fs::path folder;
    std::string previous;
};

TEST_F(OpenDocumentTest, TheOpenerGetsTheProgramAndThePathAsTheirOwnArguments) {
    TRecordingOpener opener;
    TScopedDocumentOpener guard(opener);
    // With an empty setting OpenDocument falls back to xdg-open, as the first recorded call shows.
    SystemSettings().openerProgram.clear();
    OpenDocument("/tmp/a b.htm");
    SystemSettings().openerProgram = "my-browser";
    OpenDocument("/tmp/c.htm");
    ASSERT_EQ(opener.calls.size(), 2u);
    EXPECT_EQ(opener.calls[0].first, "xdg-open");
    // The list starts with the program's own name, the usual argument zero, and the path with its
    // space stays a single element.
    EXPECT_THAT(opener.calls[0].second, ElementsAre("xdg-open", "/tmp/a b.htm"));
    EXPECT_THAT(opener.calls[1].second, ElementsAre("my-browser", "/tmp/c.htm"));
}

TEST_F(OpenDocumentTest, AHostilePathReachesTheProgramAsOneArgumentAndNothingElseRuns) {
    // A program that writes how many arguments it got and each on a line.
    const fs::path program = folder / "record-args";
    const fs::path record = folder / "args.txt";
    // The script writes args.tmp and then renames it to args.txt, so the wait below never sees a
    // half-written record. "$#" leaves out the script's own name, and the quoted "$@" keeps an
    // argument with spaces whole.
    std::ofstream(program) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"" +
                                  (folder / "args.tmp").string() + "\"\nmv \"" + (folder / "args.tmp").string() +
                                  "\" \"" + record.string() + "\"\n";
    fs::permissions(program, fs::perms::owner_all);
    SystemSettings().openerProgram = program.string();
    // A shell given this text would split it at the semicolon and run the three touch commands.
    const std::string hostile = (folder / "a b; touch pwned $(touch pwned2) `touch pwned3`.htm").string();
    ASSERT_TRUE(ProgramExists(program.string()));
    OpenDocument(hostile);
    // Not waited for: the page is handed over and the caller goes on; wait
    // here for the program's record to appear.
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(record);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "1\n" + hostile + "\n");
    // The touch commands name relative files, so both the test's folder and the working directory
    // are searched.
    for (const char* name : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(fs::exists(folder / name)) << name;
        EXPECT_FALSE(fs::exists(fs::current_path() / name)) << name;
    }
}

// The opener is not waited for, yet no ended one is left as a zombie.
TEST_F(OpenDocumentTest, EndedProgramsAreReaped) {
    for (int i = 0; i < 3; ++i) SpawnDetached("true", {"true"});
    // Children of this process that ended and were never waited for.
    auto zombies = [] {
        int count = 0;
        const std::string self = std::to_string(::getpid());
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            // Entries of /proc that are not processes, or processes that ended since the listing,
            // give no line and are skipped.
            if (!std::getline(stat, line)) continue;
            // The program name stands in parentheses and may itself hold spaces or brackets, so
            // parsing starts after the last one. From "4711 (true) Z 4700" the state is Z and the
            // parent 4700.
            const std::size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 1));
            std::string state, parent;
            rest >> state >> parent;
            if (state == "Z" && parent == self) ++count;
        }
        return count;
    };
    int left = zombies();
    for (int i = 0; i < 500 && left > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = zombies();
    }
    EXPECT_EQ(left, 0);
}

// ProgramExists must agree with what SpawnDetached can start: a bare name such as "sh" is found,
// an empty one is not, and a failed start reaches the caller as an exception although the program
// is not waited for.
TEST_F(OpenDocumentTest, AProgramThatCannotStartIsAnErrorNamingIt) {
    EXPECT_FALSE(ProgramExists("no-such-opener-program-here"));
    EXPECT_FALSE(ProgramExists(""));
    EXPECT_TRUE(ProgramExists("sh"));
    try {
        SpawnDetached("no-such-opener-program-here", {"no-such-opener-program-here", "x"});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("no-such-opener-program-here"));
    }
}

TEST(ModuleManagerTest, PagesAreLookedUpAndShownThroughOneManagerPerRegistry) {
    ComPtr<TPavoExtension> ext =
        MakeCom<TPavoExtension>(MakeCom<TPavoModule>("Lumo4.modules.Importers", "/m/"), MakeCom<TPavoRegistry>());
    ComPtr<IPavoModuleManager> manager = GetModuleManager(ext->Registry().Get());
    EXPECT_EQ(GetModuleManager(ext->Registry().Get()).Get(), manager.Get());
    // The lookup gets only the extension, yet it must land in the manager fetched above, whose
    // recorded keys are checked below.
    const std::string id = GetPageIDByKey(ext.Get(), "BQItem");
    manager->ShowPage(id, 0);
    auto* recorded = dynamic_cast<TPavoModuleManager*>(manager.Get());
    ASSERT_NE(recorded, nullptr);
    EXPECT_THAT(recorded->LookedUpKeys(), ElementsAre("BQItem"));
    EXPECT_THAT(recorded->ShownPages(), ElementsAre(id));
}

}  // namespace
