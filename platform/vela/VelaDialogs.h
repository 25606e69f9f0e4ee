#pragma once
// The base library's prompt and confirmation boxes. Where they appear is one
// injectable service: the host installs a terminal or window service, tests
// install one that records and answers.

#include <string>

// Modal results of a confirmation.
constexpr int mrYes = 6;
constexpr int mrNo = 7;

struct IVelaPromptService {
    virtual ~IVelaPromptService() = default;
    virtual void ShowPrompt(const std::string& text) = 0;
    // Returns mrYes or mrNo (or another modal result of a cancelled box).
    virtual int ConfirmDlg(const std::string& text, bool defaultNo, int buttons) = 0;
};

// Shows `text` in a prompt box.
void ShowPrompt(const std::string& text);
// Asks `text`; 6 means Yes.
int ConfirmDlg(const std::string& text, bool defaultNo = false, int buttons = 1);

// Installs `service` for the process and returns the one it replaces. With
// none installed, prompts go to standard output and confirmations answer No.
IVelaPromptService* SetPromptService(IVelaPromptService* service);

// Installs a service for the lifetime of the guard.
class TScopedPromptService {
public:
    explicit TScopedPromptService(IVelaPromptService& service) : previous_(SetPromptService(&service)) {}
    ~TScopedPromptService() { SetPromptService(previous_); }
    TScopedPromptService(const TScopedPromptService&) = delete;
    TScopedPromptService& operator=(const TScopedPromptService&) = delete;

private:
    IVelaPromptService* previous_;
};
