#pragma once
// The application object (message loop, idle update of actions), file-open
// dialogs and the window implementation of the prompt service.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VelaActions.h"
#include "VelaControls.h"
#include "VelaDialogs.h"

class TVelaScriptDriver;

class TApplication {
public:
    // Starts the window system on first use. Without a display (and when
    // `headless` is asked for) the layer renders off screen.
    static TApplication& Instance(bool headless = false);

    // Runs pending window-system events once, then the idle update.
    void ProcessMessages();
    // Updates the actions of every form being shown.
    void Idle();
    // How a failed event handler is reported: its message in the prompt
    // service. The window system and the script driver both end there.
    static void HandleException(const std::string& message) noexcept;
    // True when windows can be shown to a person (not off screen).
    bool HasWindowSystem() const;
    // Hides the hint (tool tip) on screen, so the next one shows afresh.
    void CancelHint();

    // The forms being shown modally, innermost last.
    const std::vector<TForm*>& ModalForms() const { return modalForms_; }

    // The script that drives modal forms, dialogs and prompts (nullptr: the user).
    TVelaScriptDriver* Script() const { return script_; }
    TVelaScriptDriver* SetScript(TVelaScriptDriver* script);

    // When set, the outermost modal form is saved there as PNG just before it closes.
    void SetScreenshotPath(const std::string& path) { screenshotPath_ = path; }
    const std::string& ScreenshotPath() const { return screenshotPath_; }

    // Used by TForm.
    void PushModal(TForm* form) { modalForms_.push_back(form); }
    void PopModal(TForm* form);

private:
    TApplication() = default;
    std::vector<TForm*> modalForms_;
    TVelaScriptDriver* script_ = nullptr;
    std::string screenshotPath_;
};

inline TApplication& Application() { return TApplication::Instance(); }

enum TOpenOption : unsigned { ofFileMustExist = 1, ofPathMustExist = 2, ofAllowMultiSelect = 4, ofHideReadOnly = 8 };
using TOpenOptions = unsigned;
using TCanCloseEvent = std::function<void(TObject* sender, bool& canClose)>;

// A file-open dialog. Filter is "Caption|*.ext;*.ext2|Caption|*".
class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner);
    std::string ClassName() const override { return "TOpenDialog"; }
    std::string Filter;
    int FilterIndex = 1;
    std::string FileName;
    std::string InitialDir;
    std::string Title;
    std::string DefaultExt;
    TOpenOptions Options = ofHideReadOnly;
    // Asked before the dialog closes with a file; false keeps it open.
    TCanCloseEvent OnCanClose;
    // True when the user chose a file (FileName then holds it).
    bool Execute();
    // Whether OnCanClose lets the dialog close with `fileName`.
    bool CanClose(const std::string& fileName);
};

// The filter converted to the window system's form ("A (*.x *.y);;B (*)").
std::string ConvertDialogFilter(const std::string& filter);

// Prompts and confirmations in message boxes over the active form.
class TVelaWindowPromptService final : public IVelaPromptService {
public:
    void ShowPrompt(const std::string& text) override;
    // buttons: 1 Yes/No, 2 Yes/No/Cancel.
    int ConfirmDlg(const std::string& text, bool defaultNo, int buttons) override;
};

// What the host program sets up for one run: with a script file, the script
// drives every form and prompt off screen; without one, and with a window
// system, prompts appear in message boxes. A screenshot path saves the
// outermost form as PNG when it closes.
class TVelaHostSession {
public:
    TVelaHostSession(const std::string& scriptFile, const std::string& screenshotFile);
    ~TVelaHostSession();
    TVelaHostSession(const TVelaHostSession&) = delete;
    TVelaHostSession& operator=(const TVelaHostSession&) = delete;
    // Throws std::runtime_error when the script failed or was not run to its end.
    void Finish();
    // Each prompt and step of the script as it runs, for the host's output.
    std::function<void(const std::string&)> OnLog;

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};
