// The host program run headless with a script: its prompts are answered by
// the script, and a script that does not match fails the run with its line.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ProgramRun.h"
#include "TestFolders.h"

namespace {

using THostRun = TProgramRun;

// Writes the script to a file, runs the host's owner-document command with it and returns the exit
// status and output. The file name is fixed, so calls within one run folder must follow one
// another.
THostRun RunHost(const std::string& script, const std::string& screenshot = "") {
    const std::filesystem::path file =
        TestRunFolder() / "host-script.txt";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before the host starts.
    std::ofstream(file) << script;
    std::string command = std::string(LUMO4_OUTPUT_DIR) + "/bin/lumo4-host --script " + file.string();
    if (!screenshot.empty()) command += " --screenshot " + screenshot;
    // Error output is merged in, so the tests can search one text for every message.
    command += " owner-document 2>&1";
    const THostRun run = RunProgram(command);
    std::filesystem::remove(file);
    return run;
}

TEST(UiHostScriptTest, ScriptAnswersThePromptsOfACommand) {
    // Comment lines are skipped, and the star accepts whatever text the prompt has.
    const THostRun ok = RunHost("# the owner-document command shows one prompt\nprompt \"*\"\n");
    EXPECT_EQ(ok.status, 0) << ok.output;
    EXPECT_NE(ok.output.find("[script] [prompt] "), std::string::npos) << ok.output;

    const THostRun missing = RunHost("");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("unexpected prompt"), std::string::npos) << missing.output;

    const THostRun leftOver = RunHost("prompt \"*\"\nconfirm \"never asked\" yes\n");
    EXPECT_EQ(leftOver.status, 1);
    EXPECT_NE(leftOver.output.find("line 2: confirm \"never asked\" yes: not reached"), std::string::npos)
        << leftOver.output;

    const THostRun bad = RunHost("prompt \"unterminated\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.output.find("line 1: unterminated quoted text"), std::string::npos) << bad.output;
}

}  // namespace
