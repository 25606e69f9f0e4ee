#pragma once
// Matching the Excel bill items of an import with the bill items of a history
// project: the matching dialog, its automatic matching, the grid handler of
// its result grid (whose edit button changes a match through the pick
// dialog), and the result model the bill-item strategy copies the pricing
// from.
//
// The result table holds one row per Excel item, under the Excel item's own
// identifier (and again in "_BQItemID"); a matched row carries its history
// bill item's values, "BQItemID" and "QuantityExpr". A history bill item is
// matched to at most one row.

#include <exception>
#include <string>

#include "KiroIntf.h"
#include "Lumo4BuildPolicy.h"
#include "Lumo4GridEventHandler.h"
#include "PavoBaseForm.h"
#include "PavoGridModule.h"

class TPanel;
class TButton;
class TAction;
class TActionList;

// Letters a to z, A to Z and digits 0 to 9 of `text`, in order; every other
// byte (punctuation, blanks, each byte of a character outside ASCII) goes.
std::string KeepLettersAndDigits(const std::string& text);

// The history bill items that may match Excel item `item`: for a code of 12
// letters and digits, those with a 12-character code containing its first
// nine; for any other code, those whose code is not 12 characters long.
ComPtr<IKiroView> FindCandidates(IKiroTable* historyBQItems, IKiroRecord* item);

// Nulls every value field of a result row (but "_BQItemID": the row still
// stands for its Excel item) and empties its expressions.
void ClearResultRow(IKiroRecord* row);

// Takes the history bill item `historyItem` over into result row `row`.
void MatchResultRow(IKiroRecord* row, IKiroRecord* historyItem);

class TLumo4MatchNormItemsForm : public TPavoBaseForm {
public:
    // Fails, before anything shows, when the import table has no
    // "QuantityExpr" or the history project no bill-item table.
    TLumo4MatchNormItemsForm(ComPtr<IPavoExtension> ext, IKiroModel* historyModel, IKiroTable* importTable,
                             const TLumo4BuildPolicy& policy);
    ~TLumo4MatchNormItemsForm() override;
    std::string ClassName() const override { return "TLumo4MatchNormItemsForm"; }

    // Takes the history pricing of the matched rows over into ResultModel.
    void acOKExecute(TObject* sender);
    void acCancelExecute(TObject*) {}

    // What confirming raised: the dialog closed with it (ShowModal gives
    // Cancel); RunMatchNormItemsDialog raises it to its caller.
    std::exception_ptr Failure() const { return failure_; }
    IKiroTable* ResultTable() const { return resultTable_.Get(); }

    ComPtr<IKiroTable> ExcelTable;
    ComPtr<IKiroModel> HistoryModel;
    ComPtr<IKiroModel> ResultModel;
    ComPtr<IGridModule> ExcelGrid;
    ComPtr<IGridModule> ResultGrid;

    TPanel* pnlExcelBQItem = nullptr;
    TPanel* pnlLumoBQItems = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TActionList* ActionList1 = nullptr;
    TAction* acOK = nullptr;
    TAction* acCancel = nullptr;

private:
    void CreateControls();
    void MatchAutomatically();
    ComPtr<IKiroRecord> FindMatch(IKiroRecord* item);
    void CopyMatchedPricing();
    double UsageOf(IKiroRecord* normItem, IKiroRecord* billItem) const;

    ComPtr<IKiroTable> historyBQItems_;
    ComPtr<IKiroTable> resultTable_;
    const TLumo4BuildPolicy& policy_;
    std::exception_ptr failure_;
};

// The edit button of the result grid's "_Match" column: the user picks the
// history bill item of a row (or none) among the row's candidates.
class TLumo4MatchBQItemsHandler final : public TLumo4GridEventHandlerImpl {
public:
    TLumo4MatchBQItemsHandler(ComPtr<IPavoExtension> ext, IKiroTable* importTable, IKiroTable* historyBQItems,
                              IKiroTable* resultTable);
    bool Accepts(IKiroField* field, IKiroRecord* record) override;
    bool DoEditButtonClick(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record) override;

private:
    ComPtr<IKiroTable> resultTable_;
    ComPtr<IKiroTable> historyBQItems_;
    ComPtr<IKiroTable> excelTable_;
};

// What the matching gave the import run.
struct TBQItemMatchResult {
    bool Cancelled = true;
    ComPtr<IKiroModel> ResultModel;   // the matched items with their pricing
    ComPtr<IKiroModel> HistoryModel;  // the history project
};

// Shows the matching dialog modally: cancelled, or the result and history
// models after OK. A failure of the dialog's creation or confirmation is
// raised.
TBQItemMatchResult RunMatchNormItemsDialog(IPavoExtension* ext, IKiroModel* history, IKiroTable* importTable,
                                           const TLumo4BuildPolicy& policy);
