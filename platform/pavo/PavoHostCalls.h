#pragma once
// The calls a command makes to the host when it ends: the host refreshes what
// an import changed, or drops the log remark of a command that wrote nothing.
// The stand-in host does nothing but trace each call, so that the host
// program can print them and tests can see their order.

#include <functional>
#include <string>
#include <vector>

#include "ComPtr.h"
#include "PavoIntf.h"

// After an import: the host recalculates and refreshes its pages.
// Traced as "DoAfterExecute <kind>".
void DoAfterExecute(IPavoExtension* ext, int kind);

// A command that changed nothing asks the host not to remark it in its log.
// Traced as "IgnoreLogRemark".
void IgnoreLogRemark(IPavoRegistry* registry);

struct IKiroModel;

// The second build's end-of-import recalculation of other costs.
// Traced as "TYNOtherCostBaseRunner.Excute".
struct TYNOtherCostBaseRunner {
    static void Excute(IPavoExtension* ext);
    // Brings the project's other-cost rules in line with its records after a
    // project file was imported; the stand-in's projects hold no such rules,
    // so it only traces "TYNOtherCostBaseRunner.SynchronizeRule".
    static void SynchronizeRule(IKiroModel* model);
};

// Where the traces go. The host program prints them as "[host] <line>";
// tests record them. Without a sink the calls are silent.
using THostTraceSink = std::function<void(const std::string& line)>;

// Installs a sink for the lifetime of the guard and restores the previous one.
class TScopedHostTrace {
public:
    explicit TScopedHostTrace(THostTraceSink sink);
    ~TScopedHostTrace();
    TScopedHostTrace(const TScopedHostTrace&) = delete;
    TScopedHostTrace& operator=(const TScopedHostTrace&) = delete;

private:
    THostTraceSink previous_;
};

// Sends one line to the current sink; for host stand-ins of other packages.
void HostTrace(const std::string& line);

// Whether a sink takes the lines, so that a caller tracing once per record
// makes its line only for one.
bool HostTracing();
