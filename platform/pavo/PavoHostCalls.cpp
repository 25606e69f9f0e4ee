/*
 * Sends one text line per host call to a single process-wide sink, which scoped guards swap in and
 * out; with no sink installed the lines go nowhere.
 */
#include "PavoHostCalls.h"

#include <utility>

namespace {

THostTraceSink& CurrentSink() {
    static THostTraceSink sink;
    return sink;
}

}  // namespace

void HostTrace(const std::string& line) {
    if (const THostTraceSink& sink = CurrentSink()) sink(line);
}

bool HostTracing() { return static_cast<bool>(CurrentSink()); }

// Each guard holds the sink it displaced, so nested guards must end in reverse order of creation
// for the outer sink to come back.
TScopedHostTrace::TScopedHostTrace(THostTraceSink sink) : previous_(std::exchange(CurrentSink(), std::move(sink))) {}

TScopedHostTrace::~TScopedHostTrace() { CurrentSink() = std::move(previous_); }

void DoAfterExecute(IPavoExtension*, int kind) { HostTrace("DoAfterExecute " + std::to_string(kind)); }

void IgnoreLogRemark(IPavoRegistry*) { HostTrace("IgnoreLogRemark"); }

void TYNOtherCostBaseRunner::Excute(IPavoExtension*) { HostTrace("TYNOtherCostBaseRunner.Excute"); }

void TYNOtherCostBaseRunner::SynchronizeRule(IKiroModel*) { HostTrace("TYNOtherCostBaseRunner.SynchronizeRule"); }
