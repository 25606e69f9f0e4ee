/*
 * Runs a command's work behind a catch-all and turns what it throws into a prompt. RunExecute
 * passes the cause to ShowFailure; if the prompt throws too, TraceSwallowed takes over and drops
 * whatever the trace itself throws.
 */
#include "Lumo4CommandBoundary.h"

#include <exception>

#include "Lumo4ImportFormat.h"
#include "PavoHostCalls.h"
#include "VelaDialogs.h"

namespace {

void ShowFailure(const char* failurePattern, const char* cause) noexcept {
    try {
        ShowPrompt(FormatImportText(failurePattern, {cause}));
        return;
    } catch (const std::exception& e) {
        TraceSwallowed("The prompt of a failed command could not be shown", e.what());
    } catch (...) {
        TraceSwallowed("The prompt of a failed command could not be shown", kUnknownFailure);
    }
    // Reached only after the prompt threw, so the original cause is traced beside the prompt's
    // own.
    TraceSwallowed("The command failed", cause);
}

}  // namespace

void RunExecute(const char* failurePattern, const std::function<void()>& work) noexcept {
    try {
        work();
    } catch (const std::exception& e) {
        ShowFailure(failurePattern, e.what());
    } catch (...) {
        ShowFailure(failurePattern, kUnknownFailure);
    }
}

void TraceSwallowed(const char* what, const char* cause) noexcept {
    // The trace is the last resort: a sink that fails too has nowhere left
    // to tell it.
    try {
        HostTrace(std::string(what) + ": " + cause);
    } catch (...) {
    }
}
