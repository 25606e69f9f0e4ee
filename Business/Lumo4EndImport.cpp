/*
 * Ends an import with either the host's refresh or the steel-adjustment and other-cost steps.
 */
#include "Lumo4EndImport.h"

#include "Lumo4ImportCore.h"
#include "Lumo4SetSteelAdjustNormItemImpl.h"
#include "PavoHostCalls.h"

void EndImport(IPavoExtension* ext, bool endsWithOtherCostRunner, IKiroModel* synchronizeRulesOf) {
    if (endsWithOtherCostRunner) TLumo4SetSteelAdjustNormItemImpl::SetSteelAdjustNormItems(ext);
    // Runs under either flag value, since the model alone decides it.
    if (synchronizeRulesOf) TYNOtherCostBaseRunner::SynchronizeRule(synchronizeRulesOf);
    if (endsWithOtherCostRunner) TYNOtherCostBaseRunner::Excute(ext);
    else DoAfterExecute(ext, kAfterExecuteImport);
}
