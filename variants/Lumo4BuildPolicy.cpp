/*
 * Supplies the two policy objects as function-local statics: each is built on the first call, and
 * every later call returns a reference to the same constant object. Callers can therefore keep the
 * reference for the whole run.
 */
#include "Lumo4BuildPolicy.h"

const TLumo4BuildPolicy& FirstBuildPolicy() {
    // Only the name is given, so the defaults in the struct are this build's behaviour; changing a
    // default there changes the first build.
    static const TLumo4BuildPolicy policy{.Name = "first"};
    return policy;
}

const TLumo4BuildPolicy& SecondBuildPolicy() {
    // Designated initializers must follow the declaration order of the struct. A field left out
    // here silently takes the first build's default. With 6 strategy kinds, import kinds 0 to 5
    // have a strategy, against 0 to 6 by default.
    static const TLumo4BuildPolicy policy{.Name = "second",
                                          .ExcelStrategyKinds = 6,
                                          .UnnamedTitleOnlyBesideRoot = false,
                                          .NormQuantityByUnitFactor = false,
                                          .OtherItemAmountNeedsFields = false,
                                          .LaborBudgetRateNeedsDefinition = false,
                                          .ProjectImportEndsWithOtherCostRunner = true,
                                          .CopyBookMarkAndRateLocks = false,
                                          .DeferAnyQuantityVarList = false,
                                          .OSMSheetIsAnyOwnerSheet = true,
                                          .ExcelOutcomeInImportButton = true,
                                          .ExcelImportEndsWithOtherCostRunner = true,
                                          .ExcelCloseFollowsCurrentKind = true,
                                          .BQLockedAfterAnyImport = true,
                                          .MatchUsageByUnitFactor = false,
                                          .NewItemKeepsUnknownBQLibrary = false,
                                          .ForeignBQItemsByIDListForm = false,
                                          .PackedProjectWithoutNormsPasses = false,
                                          .CompareRemovesSameIDs = true,
                                          .TofaNormImportEndsWithOtherCostRunner = true,
                                          .TakeoffIDIsRecordID = true,
                                          .PackedProjectTakenPlain = true};
    return policy;
}
