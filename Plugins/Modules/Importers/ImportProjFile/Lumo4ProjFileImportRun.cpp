/*
 * Wraps an import callback in an update bracket and a transaction, then reports how it ended.
 */
#include "Lumo4ProjFileImportRun.h"

#include <exception>

#include "Lumo4ProjFileRoutines.h"
#include "KiroTransaction.h"
#include "PavoHostCalls.h"
#include "VelaDialogs.h"

void RunProjectFileImport(IKiroModel* project, IPavoRegistry* registry, const std::function<bool()>& chooseAndImport,
                          const std::string& doneText) {
    bool imported = false;
    {
        // The failure is told while the update bracket is still open.
        TKiroUpdateGuard update(project);
        try {
            RunInTransaction(project, [&] { imported = chooseAndImport(); });
        } catch (const std::exception& e) {
            ShowPrompt(ImportFailedText(e.what()));
            return;
        }
    }
    // Reached with the bracket already closed. A callback that answered false ends here silently,
    // with neither the done text nor the log call.
    if (!imported) return;
    ShowPrompt(doneText);
    IgnoreLogRemark(registry);
}
