#pragma once
// What the module's two builds do differently. Both builds compile the same
// sources; each difference is one named field of this object, read where the
// behaviour is decided. Commands get the policy from their factory and pass
// it to whatever they create, so no code asks which build it is in.

#include <cstdint>
#include <string>

struct TLumo4BuildPolicy {
    // "first" or "second"; for messages and traces only, never for choices.
    std::string Name;

    // Excel import strategies.
    // Import kinds 0 .. ExcelStrategyKinds - 1 have a strategy.
    std::uint8_t ExcelStrategyKinds = 7;
    // An import that brings titles into a page with untitled items gives them
    // an unnamed top-level title only when the page holds just its root
    // title (false: whatever titles it holds).
    bool UnnamedTitleOnlyBesideRoot = true;
    // A norm item copied from a history project gets the bill quantity times
    // its usage times its unit's factor (false: without the factor).
    bool NormQuantityByUnitFactor = true;
    // Other items take "BaseAmount" only when the item has that field and
    // the row an "Amount" (false: "BaseAmount" is set wherever the item has
    // it, 0 without an amount).
    bool OtherItemAmountNeedsFields = true;

    // Project-file imports.
    // The labour budget rate applies only when the option's definition text
    // is set (first build); else whenever the option is not null.
    bool LaborBudgetRateNeedsDefinition = true;
    // An import ends with the host's after-import operation (first build), or
    // with the steel-adjustment step and the other-cost runner (second build).
    bool ProjectImportEndsWithOtherCostRunner = false;
    // The same-kind import copies "BookMark", and "BQRateLocked" and
    // "LockedBQRate" of bill items.
    bool CopyBookMarkAndRateLocks = true;
    // Quantity-variable lists whose "Value" is written after the transfer:
    // every value-list table whose local name holds ".QuantityVarList", or
    // only "BQItem.QuantityVarList".
    bool DeferAnyQuantityVarList = true;

    // Excel import dialog and command.
    // The bid-evaluation materials kind picks the first sheet whose name
    // holds "甲方" (false: "甲方评标").
    bool OSMSheetIsAnyOwnerSheet = false;
    // The dialog keeps the outcome of its last import in the import button's
    // modal result (1 after a success, so that the next press imports and
    // then closes the dialog) and builds the import table both before and
    // after the rows are checked (false: an "imported" flag, one build after
    // the checks).
    bool ExcelOutcomeInImportButton = false;
    // A successful Excel import ends with the steel-adjustment step and the
    // other-cost runner (false: with the host's after-import operation).
    bool ExcelImportEndsWithOtherCostRunner = false;
    // When the dialog closes, the host shows the page of the kind selected
    // last, also without an import (false: the page of the kind imported
    // last, only after an import).
    bool ExcelCloseFollowsCurrentKind = false;
    // When the dialog closes, "BQLocked" is set after any successful import
    // (false: only when the last successful import was of bill items).
    bool BQLockedAfterAnyImport = false;

    // Matching with a history project.
    // A copied norm item's usage is its quantity over its bill item's, each
    // scaled by the other's unit factor (false: the plain ratio).
    bool MatchUsageByUnitFactor = true;

    // Takeoff import.
    // A new bill or measure item whose bill library is unknown keeps its
    // library ids, a null trade summary takes the option
    // "BQTradeSummaryID", and auto-matched rates of style 2 null only the
    // gross-rate template (false: the item is untied from the library, no
    // trade summary comes from the options, and style 2 nulls the trade
    // summary as well).
    bool NewItemKeepsUnknownBQLibrary = true;
    // A new bill item of another bill library is taken into the project's
    // library through the project's id list when that list has the form
    // "id,...,id", and an item still foreign becomes "BQItemType" 2 (false:
    // the list is used when it reads as a number, and the type stays).
    bool ForeignBQItemsByIDListForm = true;
    // The bill-item type lets a packed project without norm library and
    // without norm items past the norm-library check (false: every file is
    // checked).
    bool PackedProjectWithoutNormsPasses = true;
    // The ids of the ticked items pass through the host's RemoveSameIDs
    // before their child rows are loaded.
    bool CompareRemovesSameIDs = false;
    // A norm-mode takeoff import ends with the steel-adjustment step and the
    // other-cost runner, inside the import and before the file's identity is
    // saved (false: with the host's after-import operation).
    bool TofaNormImportEndsWithOtherCostRunner = false;
    // The takeoff id of a preview row is always its record id (false: its
    // field "ID" where that is set, as packed projects carry it).
    bool TakeoffIDIsRecordID = false;
    // A packed takeoff project's rows come into the preview as they are:
    // the quantity expression is the quantity, codes keep what precedes a
    // "]", rows are not compared with the project, only norm items come
    // with the items (no specs, no conversion rows), and norm items are
    // entered by their own code (false: codes cut after the first "]",
    // quantities scaled by the unit's factor, compared rows, specs and
    // conversion rows, and the library code "[DBID].[DBItemID]").
    bool PackedProjectTakenPlain = false;
};

// The two policies, available to both builds and to the tests.
const TLumo4BuildPolicy& FirstBuildPolicy();
const TLumo4BuildPolicy& SecondBuildPolicy();

// The policy of the build this module was linked as. Defined once per build
// by that build's own object (FirstBuild.cpp or SecondBuild.cpp).
const TLumo4BuildPolicy& Lumo4BuildPolicy();
