// The boundary every command's Execute runs inside: whatever the work
// throws, the host is shown the cause and goes on.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "Lumo4Check.h"
#include "Lumo4CommandBoundary.h"
#include "PavoHostCalls.h"
#include "VelaDialogs.h"

namespace {

class RecordingPrompts final : public IVelaPromptService {
public:
    void ShowPrompt(const std::string& text) override {
        // Throwing before the push keeps a prompt that failed out of the recorded list, so the
        // list holds what was really shown.
        if (fail) throw std::runtime_error("the prompt box is gone");
        prompts.push_back(text);
    }
    int ConfirmDlg(const std::string& text, bool, int) override {
        prompts.push_back(text);
        return mrNo;
    }
    bool fail = false;
    std::vector<std::string> prompts;
};

class CommandBoundaryTest : public ::testing::Test {
protected:
    RecordingPrompts prompts;
    // Both guards are declared after the object they feed, because members are destroyed in
    // reverse order: the guard goes first and its recorder is still alive at that moment.
    TScopedPromptService promptGuard{prompts};
    std::vector<std::string> traces;
    TScopedHostTrace traceGuard{[this](const std::string& line) { traces.push_back(line); }};
};

struct ThrownCase {
    const char* name;
    std::function<void()> work;
    std::string prompt;
};

TEST_F(CommandBoundaryTest, WhateverTheWorkThrowsThePromptTellsTheCauseAndTheCommandReturns) {
    // The failed check reports its own source line, so its row computes the number: LUMO4_CHECK
    // must stay exactly two lines above the __LINE__ expression. Moving either one, or adding a
    // line between them, breaks the expected text.
    const ThrownCase cases[] = {
        {"a failure of the import", [] { throw std::runtime_error("没有打开的工程，不能导入"); },
         "导入失败!\n\r详细信息: 没有打开的工程，不能导入"},
        {"a failed check", [] { LUMO4_CHECK(1 + 1 == 3); },
         "导入失败!\n\r详细信息: Assertion failed: 1 + 1 == 3 (CommandBoundaryTest.cpp, line " +
             std::to_string(__LINE__ - 2) + ")"},
        {"no memory", [] { throw std::bad_alloc(); }, "导入失败!\n\r详细信息: std::bad_alloc"},
        {"no standard exception", [] { throw 42; }, "导入失败!\n\r详细信息: 未知错误"},
    };
    for (const ThrownCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder outlives each case, so it is emptied here; otherwise the comparison with a
        // one-element list would fail from the second case on.
        prompts.prompts.clear();
        EXPECT_NO_THROW(RunExecute("导入失败!\n\r详细信息: %s", c.work));
        EXPECT_EQ(prompts.prompts, std::vector<std::string>{c.prompt});
    }
    // The trace is the fallback for a prompt that fails. Here each prompt was shown, so nothing
    // may arrive there.
    EXPECT_TRUE(traces.empty());
}

TEST_F(CommandBoundaryTest, WorkThatSucceedsShowsNothing) {
    bool ran = false;
    RunExecute(kCommandFailed, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(prompts.prompts.empty());
}

TEST_F(CommandBoundaryTest, AFailureThatCannotBeShownGoesToTheHostsTrace) {
    prompts.fail = true;
    EXPECT_NO_THROW(RunExecute(kCommandFailed, [] { throw std::runtime_error("the file is locked"); }));
    // The order matters: first why the prompt failed, then the cause it should have told, so that
    // neither of the two failures is lost.
    EXPECT_EQ(traces, (std::vector<std::string>{
                          "The prompt of a failed command could not be shown: the prompt box is gone",
                          "The command failed: the file is locked",
                      }));
}

TEST_F(CommandBoundaryTest, ASwallowedCauseIsTracedAndATraceSinkThatFailsStopsThere) {
    TraceSwallowed("A field was left as it was", "not a number");
    EXPECT_EQ(traces, std::vector<std::string>{"A field was left as it was: not a number"});
    // This sink is installed on top of the fixture's one and throws on each line, so an exception
    // escaping from TraceSwallowed would show up in the next check.
    TScopedHostTrace failing([](const std::string&) { throw std::runtime_error("no sink"); });
    EXPECT_NO_THROW(TraceSwallowed("A field was left as it was", "not a number"));
}

}  // namespace
