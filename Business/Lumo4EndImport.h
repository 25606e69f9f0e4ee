#pragma once
// The end of every successful import, whichever importer ran it.

#include "KiroIntf.h"
#include "PavoIntf.h"

// The host refreshes what the import changed (DoAfterExecute); or, in a
// build whose imports end with the other-cost runner, the steel-adjustment
// norm items are brought in line first and the other costs recalculated in
// place of the refresh. `synchronizeRulesOf`, when given (after a project
// file), has its other-cost rules brought in line between the two.
void EndImport(IPavoExtension* ext, bool endsWithOtherCostRunner, IKiroModel* synchronizeRulesOf = nullptr);
