#pragma once
// The script driver: drives modal forms, popup menus, file dialogs, prompts
// and confirmations from a line-based script instead of a person. The format
// is described in the README ("Scripted dialogs").
//
// While a driver is installed (TScopedScript), ShowModal does not wait for
// the user: it runs the script's steps for that form and returns the modal
// result they produce. Prompts, confirmations and file dialogs are answered
// by the script lines that follow the step that raised them, in order; an
// unexpected one fails the script with its text. After a failure the rest is
// skipped: forms close with mrCancel, confirmations answer No.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "VelaDialogs.h"

class TComponent;
class TForm;
class TPopupMenu;
class TOpenDialog;

// A script that cannot be read (unknown step, bad quoting).
class EVelaScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A control of a later layer that scripts can pick from and read. The driver
// asks it before its own rules for the standard controls.
class IVelaScriptTarget {
public:
    virtual ~IVelaScriptTarget();
    // Picks an item as the user would: by its text, or by index when `index`
    // is not negative. False, with the reason in `why`, when there is none
    // to pick; `handled` false leaves the step to the driver's own rules.
    virtual bool ScriptSelect(const std::string& text, int index, std::string& why, bool& handled) = 0;
    // The text of property `prop`; false when the control has no such property.
    virtual bool ScriptProperty(const std::string& prop, std::string& value) const = 0;
};

class TVelaScriptDriver final : public IVelaPromptService {
public:
    // Parses the script; throws EVelaScriptError with "line N: ..." on a bad line.
    explicit TVelaScriptDriver(const std::string& text);
    static TVelaScriptDriver FromFile(const std::string& path);
    ~TVelaScriptDriver() override;
    TVelaScriptDriver(TVelaScriptDriver&&) noexcept;

    bool Failed() const;
    // The first failure, "line N: ...", or the empty text.
    const std::string& Error() const;
    // Every line was run.
    bool Done() const;
    // The failure, or a failure naming the first line not reached; empty when all is well.
    std::string Verdict() const;
    // Each step and prompt, as it runs.
    const std::vector<std::string>& Transcript() const;
    std::function<void(const std::string&)> OnLog;

    // Hooks of the layer.
    int RunModal(TForm& form);
    void MenuPopped(TPopupMenu& menu);
    bool AnswerFileDialog(TOpenDialog& dialog);
    void ShowPrompt(const std::string& text) override;
    int ConfirmDlg(const std::string& text, bool defaultNo, int buttons) override;

    struct TImpl;

private:
    std::unique_ptr<TImpl> impl_;
};

// Installs a driver for the application and as the prompt service for the
// lifetime of the guard.
class TScopedScript {
public:
    explicit TScopedScript(TVelaScriptDriver& driver);
    ~TScopedScript();
    TScopedScript(const TScopedScript&) = delete;
    TScopedScript& operator=(const TScopedScript&) = delete;

private:
    TVelaScriptDriver* previousScript_;
    IVelaPromptService* previousPrompts_;
};

// Finds a component by name below `root`: owned components and child
// controls, depth-first. "a.b" finds b below a; ":TClass" the first
// component of that class name.
TComponent* FindComponentByPath(TComponent& root, const std::string& path);
