// The script driver: modal forms run by script, prompts answered in order,
// failures reported with their line.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "DemoForm.h"
#include "TestFolders.h"
#include "VelaScript.h"

namespace {

// Paths lie in the run's own folder; the tests that create a file there also remove it.
std::filesystem::path TempFile(const std::string& name) {
    return TestRunFolder() / name;
}

TEST(UiScriptTest, DemoFormIsDrivenByItsScript) {
    TDemoForm form;
    const std::filesystem::path png = TempFile("demo.png");
    // Cell arguments are column first, then row, so the menu step opens on row 7 and the tick
    // lands on row 500. The expectation on row 499 shows that the neighbour stays unticked. The
    // raw string is closed and reopened around the screenshot path, which is known only at run
    // time.
    TVelaScriptDriver driver(R"(
        # typing enables the action
        form frmDemo
        expect acGo.Enabled "false"
        expect btnGo.Enabled "false"
        type edtName "C:\\data\\bill.xls"
        expect acGo.Enabled "true"
        expect btnGo.Enabled "true"
        select cmbKind "措施项目"
        expect cmbKind.ItemIndex "2"
        tick grdRows 1 500
        expect grdRows.Cell[1,500] "T"
        expect grdRows.Cell[1,499] "F"
        menu grdRows 2 7 "清单"
        click btnGo
        confirm "是否清空*" no
        screenshot ")" + png.string() + R"("
        click btnClose
    )");
    int result = -1;
    {
        // The script is in charge only inside this block. The verdict is read after it, when the
        // form has closed and lines left over can be told from lines used.
        TScopedScript guard(driver);
        result = form.ShowModal();
    }
    EXPECT_EQ(driver.Verdict(), "");
    // The script's last step clicks btnClose, so this result comes from the form's own button and
    // not from a close step.
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(form.grdRows->TickedRows(), std::set<int>{500});
    EXPECT_EQ(form.kindChanges, 1);
    // Checked apart from the mrNo comparison, since taking a refusal for consent is the costly
    // mistake.
    EXPECT_NE(form.confirmAnswer, mrYes);
    EXPECT_EQ(form.confirmAnswer, mrNo);
    ASSERT_EQ(form.picked.size(), 1u);
    EXPECT_EQ(form.picked[0].row, 7);
    EXPECT_EQ(form.picked[0].tag, 2);
    EXPECT_TRUE(form.picked[0].checked);  // auto-check toggles before the handler runs
    // A size of more than 1000 bytes tells a written picture from an empty or truncated file.
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
    std::filesystem::remove(png);
}

// A form whose buttons raise a prompt, open an inner modal form and show
// the inner form's result.
class TPromptForm : public TForm {
public:
    TPromptForm() : TForm(nullptr) {
        SetName("frmOuter");
        auto* hello = new TButton(this);
        hello->SetName("btnHello");
        hello->SetParent(this);
        // The prompt is raised inside the click handler, so the script's next line has to answer
        // it before the click step can finish.
        hello->OnClick = [](TObject*) { ShowPrompt("你好"); };
        auto* open = new TButton(this);
        open->SetName("btnOpen");
        open->SetParent(this);
        open->SetTop(30);
        result = new TLabel(this);
        result->SetName("lblResult");
        result->SetParent(this);
        result->SetTop(60);
        open->OnClick = [this](TObject*) {
            TForm inner(nullptr);
            inner.SetName("frmInner");
            // The inner form runs its own modal loop inside the outer form's click. Its result is
            // shown as a number, so closing it with yes puts "6" in the label.
            result->SetCaption(std::to_string(inner.ShowModal()));
        };
        auto* off = new TAction(this);
        off->SetName("acOff");
        // The action starts out enabled and is disabled only by its update handler, so a click
        // step sees the right state only if updates run before it.
        off->OnUpdate = [off](TObject*) { off->SetEnabled(false); };
    }
    // Owned by the form through its constructor argument; this is only a shortcut for the handler.
    TLabel* result;
};

struct TScriptCase {
    const char* name;
    const char* script;
    const char* verdict;  // the start of Verdict(); "" for success
};

class UiScriptVerdictTest : public testing::TestWithParam<TScriptCase> {};

// Each case runs the same form with another script and compares the verdict with the expected
// start.
TEST_P(UiScriptVerdictTest, ReportsTheOutcome) {
    const TScriptCase& c = GetParam();
    TPromptForm form;
    TVelaScriptDriver driver(c.script);
    int result = -1;
    {
        TScopedScript guard(driver);
        result = form.ShowModal();
    }
    const std::string verdict = driver.Verdict();
    // An empty expectation needs its own exact comparison, because every text starts with the
    // empty string and the prefix check would accept any failure.
    if (std::string(c.verdict).empty()) {
        EXPECT_EQ(verdict, "");
    } else {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(verdict.rfind(c.verdict, 0), 0u) << verdict;
        if (driver.Failed()) {
            EXPECT_EQ(result, mrCancel);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UiScriptVerdictTest,
    testing::Values(
        TScriptCase{"NestedForms", "form frmOuter\nclick btnOpen\nform frmInner\nclose yes\nexpect lblResult.Caption \"6\"\nclose ok", ""},
        TScriptCase{"PromptAnswered", "form frmOuter\nclick btnHello\nprompt \"你好\"\nclose ok", ""},
        TScriptCase{"UnexpectedPrompt", "form frmOuter\nclick btnHello\nclose ok",
                    "line 3: close ok: unexpected prompt \"你好\""},
        TScriptCase{"OtherPromptText", "form frmOuter\nclick btnHello\nprompt \"再见\"\nclose ok",
                    "line 3: prompt \"再见\": the prompt was \"你好\""},
        TScriptCase{"PromptThatNeverCame", "form frmOuter\nprompt \"你好\"\nclose ok",
                    "line 2: prompt \"你好\": this prompt did not appear"},
        TScriptCase{"DisabledAction", "form frmOuter\nclick acOff", "line 2: click acOff: acOff is disabled"},
        TScriptCase{"WrongValue", "form frmOuter\nexpect lblResult.Caption \"x\"",
                    "line 2: expect lblResult.Caption \"x\": expected \"x\", found \"\""},
        TScriptCase{"UnknownControl", "form frmOuter\nclick btnNone", "line 2: click btnNone: no component \"btnNone\""},
        TScriptCase{"OtherForm", "form frmInner\nclose ok", "line 1: form frmInner: the form shown is frmOuter"},
        TScriptCase{"EndsWhileOpen", "form frmOuter\nclick btnOpen\nform frmInner",
                    "the script ended while form frmInner was open"},
        TScriptCase{"InnerFormNotShown", "form frmOuter\nform frmInner\nclose ok",
                    "line 2: form frmInner: form frmOuter is still open"},
        TScriptCase{"LinesLeftOver", "form frmOuter\nclose ok\nclick btnHello", "line 3: click btnHello: not reached"}),
    [](const testing::TestParamInfo<TScriptCase>& info) { return std::string(info.param.name); });

TEST(UiScriptTest, ButtonClicksACellsEditButtonAndOnlyThere) {
    TDemoForm form;
    TVelaScriptDriver driver("form frmDemo\nbutton grdRows 3 998\nbutton grdRows 3 2\nbutton grdRows 3 3\nclose ok\n");
    {
        TScopedScript guard(driver);
        form.ShowModal();
    }
    EXPECT_EQ(form.grdRows->ButtonClicks, (std::vector<int>{998, 2}));
    EXPECT_EQ(driver.Verdict(), "line 4: button grdRows 3 3: cell (3, 3) has no edit button");
    // By mouse: the button at the cell's right edge, not the rest of the cell.
    form.grdRows->ButtonClicks.clear();
    form.grdRows->SetBounds(0, 0, 600, 400);
    // A cell outside the visible part has an empty rectangle, so it has to be scrolled into view
    // before its position is asked for.
    form.grdRows->MakeVisible(3, 4);
    const TRect cell = form.grdRows->CellRect(3, 4);
    ASSERT_FALSE(cell.IsEmpty());
    // The first point lies near the left edge, outside the button, and the second 6 pixels from
    // the right edge, on it. Only the second may add an entry.
    for (const int x : {cell.Left + 3, cell.Right - 6}) {
        form.grdRows->MouseDown(mbLeft, ssLeft, x, cell.Top + 5);
        form.grdRows->MouseUp(mbLeft, 0, x, cell.Top + 5);
    }
    EXPECT_EQ(form.grdRows->ButtonClicks, (std::vector<int>{4}));
}

TEST(UiScriptTest, BadScriptsAreRejectedWithTheirLine) {
    for (const auto& [script, message] : std::vector<std::pair<std::string, std::string>>{
             {"form a\nfrobnicate b", "line 2: unknown step \"frobnicate\""},
             {"type edtName \"open", "line 1: unterminated quoted text"},
             {"\n\ntick grid x 3", "line 3: \"x\" is not a number"},
             {"confirm \"sure?\" maybe", "line 1: confirm answers yes, no or cancel"},
             {"click", "line 1: wrong number of arguments for click"}}) {
        try {
            // The whole script is parsed in the constructor, so a mistake is found before any step
            // has run.
            TVelaScriptDriver driver(script);
            ADD_FAILURE() << "accepted: " << script;
        } catch (const EVelaScriptError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    // A file that cannot be read raises the same exception type as a bad script, so a caller needs
    // one handler for both.
    EXPECT_THROW(TVelaScriptDriver::FromFile("/no/such/script.txt"), EVelaScriptError);
}

TEST(UiScriptTest, FileDialogStaysOpenUntilItsCheckAccepts) {
    const std::filesystem::path existing = TempFile("book.xls");
    // The check below asks only whether the file exists, so its content does not matter.
    std::ofstream(existing) << "x";
    TForm form(nullptr);
    form.SetName("frmFiles");
    TOpenDialog dialog(&form);
    dialog.Filter = "Excel文件|*.xls|所有文件|*";
    // The chosen name is already in FileName when the check runs. Refusing it keeps the dialog
    // open, and the prompt raised here uses up the script's next line before another file is asked
    // for.
    dialog.OnCanClose = [&dialog](TObject*, bool& canClose) {
        canClose = std::filesystem::exists(dialog.FileName);
        if (!canClose) ShowPrompt("您选择的文件不存在,请重新选择!");
    };
    bool chosen = false, cancelled = true;
    auto* button = new TButton(&form);
    button->SetName("btnOpen");
    button->SetParent(&form);
    button->OnClick = [&](TObject*) {
        // The first call consumes two file lines, the refused one and the accepted one, together
        // with the prompt between them. The second call gets the cancel line.
        chosen = dialog.Execute();
        cancelled = !dialog.Execute();
    };
    TVelaScriptDriver driver("form frmFiles\nclick btnOpen\nfile \"/no/such.xls\"\nprompt \"您选择的文件不存在,请重新选择!\"\nfile \"" +
                             existing.string() + "\"\nfile cancel\nclose ok");
    {
        TScopedScript guard(driver);
        form.ShowModal();
    }
    EXPECT_EQ(driver.Verdict(), "");
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(cancelled);
    // Cancelling the second call leaves the name from the first in place.
    EXPECT_EQ(dialog.FileName, existing.string());
    std::filesystem::remove(existing);
}

TEST(UiScriptTest, HostSessionFailsWhenTheScriptIsNotFinished) {
    const std::filesystem::path script = TempFile("session.txt");
    std::ofstream(script) << "prompt \"第一\"\nconfirm \"第二\" yes\nprompt \"第三\"\n";
    {
        TVelaHostSession session(script.string(), "");
        ShowPrompt("第一");
        EXPECT_EQ(ConfirmDlg("第二"), mrYes);
        // The third line is still unused, so finishing fails. The session survives that: the line
        // can still be answered, and the second Finish succeeds.
        EXPECT_THROW(session.Finish(), std::runtime_error);
        ShowPrompt("第三");
        EXPECT_NO_THROW(session.Finish());
    }
    // Leaving the block detaches the script from the application, so later tests do not run under
    // it.
    EXPECT_EQ(Application().Script(), nullptr);
    std::filesystem::remove(script);
}

// A handler that raises is reported as the dialog framework reports it: its
// message in the prompt service, whether a script or the window system
// called the handler; the form stays usable.
TEST(UiScriptTest, AnExceptionLeavingAHandlerIsShownAsAPrompt) {
    TForm form(nullptr);
    form.SetName("frmFailing");
    auto* button = new TButton(&form);
    button->SetParent(&form);
    button->SetName("btnFail");
    int clicks = 0;
    // The count is raised before the throw, so it records each call although none returns
    // normally.
    button->OnClick = [&](TObject*) {
        ++clicks;
        throw std::runtime_error("导入失败");
    };
    // The same button is clicked twice to show that the first exception neither closes the form
    // nor stops the script.
    TVelaScriptDriver driver(R"(
        form frmFailing
        click btnFail
        prompt "导入失败"
        click btnFail
        prompt "导入失败"
        close ok
    )");
    {
        TScopedScript guard(driver);
        EXPECT_EQ(form.ShowModal(), mrOk);
    }
    EXPECT_EQ(driver.Verdict(), "");
    EXPECT_EQ(clicks, 2);
}

// A step whose handler throws fails the script at that step when the
// script does not answer the error; and once a script has failed, every
// later confirmation is answered No, whatever lines are left, so a broken
// script never agrees to what a confirmation guards.
TEST(UiScriptTest, AFailedScriptFailsAtItsStepAndAnswersLaterConfirmationsNo) {
    TForm form(nullptr);
    form.SetName("frmFailing");
    auto* raising = new TButton(&form);
    raising->SetParent(&form);
    raising->SetName("btnRaise");
    raising->OnClick = [](TObject*) { throw std::runtime_error("写入失败"); };
    auto* asking = new TButton(&form);
    asking->SetParent(&form);
    asking->SetName("btnAsk");
    int answer = -1;
    // The prompt comes first and has no matching line, so it fails the script. It still returns,
    // the handler goes on, and the confirmation is asked when the script has already failed.
    asking->OnClick = [&](TObject*) {
        ShowPrompt("没有预料的提示");
        answer = ConfirmDlg("是否清空原有数据?");
    };
    const struct {
        const char* script;
        const char* verdict;
        // Stays at -1 where no confirmation is asked. In the second case it is mrNo although the
        // script holds a matching line that says yes.
        int answer;
    } cases[] = {
        {"form frmFailing\nclick btnRaise\nclose ok", "line 3: close ok: unexpected prompt \"写入失败\"", -1},
        {"form frmFailing\nclick btnAsk\nconfirm \"是否清空原有数据?\" yes\nclose ok",
         "line 3: confirm \"是否清空原有数据?\" yes: unexpected prompt \"没有预料的提示\"", mrNo},
    };
    for (const auto& c : cases) {
        // One form serves all cases, so the answer and the modal result are cleared first;
        // otherwise values from the case before could pass for this one's.
        answer = -1;
        form.SetModalResult(mrNone);
        TVelaScriptDriver driver(c.script);
        int result = -1;
        {
            TScopedScript guard(driver);
            result = form.ShowModal();
        }
        EXPECT_TRUE(driver.Failed()) << c.script;
        EXPECT_EQ(driver.Verdict(), c.verdict);
        // A failed script closes the form with mrCancel, so the close ok line at the end of both
        // scripts has no effect.
        EXPECT_EQ(result, mrCancel) << c.script;
        EXPECT_EQ(answer, c.answer) << c.script;
    }
}

}  // namespace
