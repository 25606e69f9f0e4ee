/*
 * Routes prompts and confirmations to a replaceable service. The current one is looked up on each
 * call, so a swap takes effect with the next prompt.
 */
#include "VelaDialogs.h"

#include <cstdio>

namespace {

class TStdoutPromptService final : public IVelaPromptService {
public:
    void ShowPrompt(const std::string& text) override { std::printf("%s\n", text.c_str()); }
    int ConfirmDlg(const std::string& text, bool, int) override {
        std::printf("%s [answered No]\n", text.c_str());
        return mrNo;
    }
};

TStdoutPromptService& DefaultService() {
    static TStdoutPromptService service;
    return service;
}

// A function-local static is initialised before its first use, even when that comes from another
// file's static initialiser.
IVelaPromptService*& CurrentService() {
    static IVelaPromptService* current = nullptr;
    return current;
}

IVelaPromptService& Service() {
    IVelaPromptService* current = CurrentService();
    return current ? *current : DefaultService();
}

}  // namespace

void ShowPrompt(const std::string& text) { Service().ShowPrompt(text); }

int ConfirmDlg(const std::string& text, bool defaultNo, int buttons) {
    return Service().ConfirmDlg(text, defaultNo, buttons);
}

// Null is accepted and brings back the stdout fallback. Ownership stays with the caller, so the
// service must outlive its installation.
IVelaPromptService* SetPromptService(IVelaPromptService* service) {
    IVelaPromptService* previous = CurrentService();
    CurrentService() = service;
    return previous;
}
