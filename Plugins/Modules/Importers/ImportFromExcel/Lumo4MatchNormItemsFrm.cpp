/*
 * Pairs Excel bill items with those of a history project and builds a result model that holds the
 * pairs with their pricing. The form loads that model from a template file, matches automatically
 * and only then shows both tables; afterwards the grid handler changes single pairs as the user
 * picks. Both ways of matching share FindCandidates and MatchResultRow. Confirming drops the
 * unmatched rows and copies the norm items and their details; a failure there is kept in the form
 * and raised by RunMatchNormItemsDialog once the dialog has closed.
 */
#include "Lumo4MatchNormItemsFrm.h"

#include "Lumo4CallFlags.h"
#include "Lumo4BQItemMatchSelectFrm.h"
#include "Lumo4Common.h"
#include "Lumo4ImportDataStrategy.h"
#include "Lumo4ImportFormat.h"
#include "PavoHost.h"
#include "VelaActions.h"
#include "VelaControls.h"
#include "VelaNumbers.h"
#include "VelaText.h"

namespace {

// A code of 12 characters is compared by its first 9 only; FindCandidates builds both of its
// filters on this pair.
constexpr int kCodeLength = 12;
constexpr int kCodeStemLength = 9;

// Gives the list for an "in [...]" filter: 3, 7 and 12 become "3,7,12", and no identifiers give an
// empty text.
std::string JoinIDs(const std::vector<std::int64_t>& ids) {
    std::string text;
    for (std::int64_t id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

// The names of both grid modules start with this identifier, so the dialog cannot be built without
// it.
std::string ModuleIdentifier(IPavoExtension* ext) {
    ComPtr<IPavoModule> module = ext ? ext->Module() : ComPtr<IPavoModule>();
    if (!module) throw EImportDataError("匹配组价内容: 没有模块标识");
    return module->Identifier();
}

// The quantity of a bill or norm item: its "QuantityExpr" as a number.
double QuantityOf(IKiroRecord* record) {
    // A missing or null quantity reads as 0, which CopyMatchedPricing takes as the sign that no
    // usage can be worked out.
    ComPtr<IKiroField> field = record->FindField("QuantityExpr");
    return field && !field->IsNull() ? field->GetAsFloat() : 0.0;
}

std::string UnitOf(IKiroRecord* record) {
    ComPtr<IKiroField> field = record->FindField("Unit");
    return field ? field->GetAsString() : std::string();
}

TPanel* NewPanel(TComponent* owner, TWinControl* parent, const char* name, TAlign align) {
    auto* panel = new TPanel(owner);
    panel->SetName(name);
    panel->SetParent(parent);
    panel->SetBevelOuter(bvNone);
    panel->SetAlign(align);
    return panel;
}

}  // namespace

std::string KeepLettersAndDigits(const std::string& text) {
    std::string kept;
    for (const char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) kept += c;
    return kept;
}

// "0101-01-001-001" is reduced to "010101001001", so its stem is "010101001" and a history code
// "010101001003" is a candidate. "AB-12" keeps four characters and an item without a code none;
// both get the history items whose code is not 12 long. Only the Excel code is reduced this way:
// the filter measures history codes as stored.
ComPtr<IKiroView> FindCandidates(IKiroTable* historyBQItems, IKiroRecord* item) {
    ComPtr<IKiroField> codeField = item->FindField("Code");
    const std::string code = KeepLettersAndDigits(codeField ? codeField->GetAsString() : std::string());
    // The filter holds only letters and digits of the cell text, so no cell
    // can change what it means.
    if (code.size() == static_cast<std::size_t>(kCodeLength))
        return historyBQItems->CreateView(FormatImportText("(Length(Code)=%d) and (Pos('%s', Code) > 0)",
                                                           {std::to_string(kCodeLength), code.substr(0, kCodeStemLength)}));
    return historyBQItems->CreateView(FormatImportText("Length(Code) <> %d", {std::to_string(kCodeLength)}));
}

void ClearResultRow(IKiroRecord* row) {
    for (int i = 0; i < row->GetFieldCount(); ++i) {
        ComPtr<IKiroField> field = row->GetField(i);
        // "_BQItemID" fails this test and is no expression field either, so it passes through both
        // branches untouched. Fields of other kinds are left as they are.
        if (field->GetFieldKind() == fkValue && !KiroSameText(field->GetName(), "_BQItemID")) field->SetNull();
        else if (field->GetFieldKind() == fkExpression) field->SetExpression("");
    }
}

// The row keeps its own identifier, which is the Excel item's and which the edit button needs to
// find that item again. The history identifier goes into "BQItemID" instead; Locate calls on that
// field tell whether a history item is already taken.
void MatchResultRow(IKiroRecord* row, IKiroRecord* historyItem) {
    AssignRecordOnlyValue(row, historyItem, kKeepDestID, kCopyLinks, kRaiseErrors);
    row->SetExpression("QuantityExpr", historyItem->GetExpression("QuantityExpr"));
    row->SetAsInteger("BQItemID", historyItem->GetID());
}

// ---------------------------------------------------------------- the dialog

TLumo4MatchNormItemsForm::TLumo4MatchNormItemsForm(ComPtr<IPavoExtension> ext, IKiroModel* historyModel,
                                                   IKiroTable* importTable, const TLumo4BuildPolicy& policy)
    : TPavoBaseForm(std::move(ext)), ExcelTable(importTable), policy_(policy) {
    SetName("Lumo4MatchNormItemsForm");
    SetCaption("匹配组价内容");
    if (!ExcelTable) throw EImportDataError("匹配组价内容: 没有导入表");
    if (!ExcelTable->GetSchemas()->Find("QuantityExpr")) throw EImportDataError(kMsgNoQuantityColumn);
    HistoryModel = historyModel;
    if (!HistoryModel) throw EImportDataError("匹配组价内容: 没有历史工程");
    historyBQItems_ = TImportDataFromExcel::RequireTable(HistoryModel.Get(), "FBFX:BQItem", kHistoryWhose);
    // Opened writable because matching appends rows to this model and confirming copies the
    // pricing into it.
    ResultModel =
        LoadKiroModel(GetKiroFilePathName(GetExtension(), "LumoKiro", "TempKiro.Kiro"), kWritable, kExclusive);
    resultTable_ = GetBQItemTable(ResultModel.Get());
    if (!resultTable_) TImportDataFromExcel::RequireTable(ResultModel.Get(), "FBFX:BQItem", kMatchWhose);

    CreateControls();
    const std::string id = ModuleIdentifier(GetExtension());
    ComPtr<IPavoRegistry> registry = GetExtension()->Registry();
    ExcelGrid = CreatePavoModule(registry.Get(), id + ".ExcelGrid", pnlExcelBQItem);
    ResultGrid = CreatePavoModule(registry.Get(), id + ".LumoGrid", pnlLumoBQItems);
    // Needs the history and result tables set above. It runs before the handler is attached and
    // the result table shown, so the user starts from finished rows.
    MatchAutomatically();
    ComPtr<TLumo4MatchBQItemsHandler> handler = MakeCom<TLumo4MatchBQItemsHandler>(
        ComPtr<IPavoExtension>(GetExtension()), ExcelTable.Get(), historyBQItems_.Get(), resultTable_.Get());
    ResultGrid.As<IGridControlOwner>()->AddEventHandler(handler.Get());
    ExcelGrid->ShowView(ExcelTable->CreateView(FormatImportText("%s='%s'", {"_RecordType", "Item"})).Get());
    ResultGrid->ShowTable(resultTable_.Get());
    SetWindowState(wsMaximized);
}

TLumo4MatchNormItemsForm::~TLumo4MatchNormItemsForm() {
    // The modules go before the form frees the panels their grids lie on.
    ExcelGrid = nullptr;
    ResultGrid = nullptr;
}

void TLumo4MatchNormItemsForm::CreateControls() {
    SetBounds(0, 0, 1000, 640);
    ActionList1 = new TActionList(this);
    ActionList1->SetName("ActionList1");
    acOK = new TAction(this);
    acOK->SetName("acOK");
    acOK->SetCaption("确定");
    acOK->SetActionList(ActionList1);
    acOK->OnExecute = [this](TObject* sender) { acOKExecute(sender); };
    acCancel = new TAction(this);
    acCancel->SetName("acCancel");
    acCancel->SetCaption("取消");
    acCancel->SetActionList(ActionList1);
    acCancel->OnExecute = [this](TObject* sender) { acCancelExecute(sender); };

    TPanel* bottom = NewPanel(this, this, "pnlBottom", alBottom);
    bottom->SetHeight(41);
    Button1 = new TButton(this);
    Button1->SetName("Button1");
    Button1->SetParent(bottom);
    Button1->SetAction(acOK);
    Button1->SetModalResult(mrOk);
    // Placed from the panel's present width, with the right anchor keeping the distance to the
    // edge later on. On a panel 1000 wide the two buttons start at 820 and 905, leaving 10 between
    // them.
    Button1->SetBounds(bottom->Width() - 180, 8, 75, 25);
    Button1->SetAnchors(akTop | akRight);
    Button2 = new TButton(this);
    Button2->SetName("Button2");
    Button2->SetParent(bottom);
    Button2->SetAction(acCancel);
    Button2->SetModalResult(mrCancel);
    Button2->SetBounds(bottom->Width() - 95, 8, 75, 25);
    Button2->SetAnchors(akTop | akRight);

    auto* excelBox = new TGroupBox(this);
    excelBox->SetName("grpExcelBQItem");
    excelBox->SetParent(this);
    excelBox->SetCaption("Excel表中识别的清单项:");
    excelBox->SetWidth(480);
    excelBox->SetAlign(alLeft);
    pnlExcelBQItem = NewPanel(this, excelBox, "pnlExcelBQItem", alClient);
    auto* splitter = new TSplitter(this);
    splitter->SetName("Splitter1");
    splitter->SetParent(this);
    splitter->SetWidth(4);
    splitter->SetAlign(alLeft);
    auto* lumoBox = new TGroupBox(this);
    lumoBox->SetName("grpLumoBQItems");
    lumoBox->SetParent(this);
    lumoBox->SetCaption("工程模板中的清单项:");
    lumoBox->SetAlign(alClient);
    pnlLumoBQItems = NewPanel(this, lumoBox, "pnlLumoBQItems", alClient);
}

// Gives each Excel row of type "Item" one result row, matched or not, so the user can still pick a
// match for those left over. Other rows, such as titles, get none.
void TLumo4MatchNormItemsForm::MatchAutomatically() {
    ComPtr<IKiroView> items = ExcelTable->CreateView(FormatImportText("%s='%s'", {"_RecordType", "Item"}));
    for (int i = 0; i < items->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> item = items->GetRecord(i);
        ComPtr<IKiroRecord> row = resultTable_->NewRecord();
        // The row stands for its Excel item: it takes the item's identifier
        // before it is appended.
        row->SetID(item->GetID());
        if (ComPtr<IKiroRecord> match = FindMatch(item.Get())) MatchResultRow(row.Get(), match.Get());
        else row->SetNull("BQItemID");
        // Written after MatchResultRow, so nothing copied from the history item can replace it.
        row->SetAsInteger("_BQItemID", item->GetID());
        // Appended before the next item is matched, so later items see it.
        resultTable_->Append(row.Get());
    }
}

// Description and unit must both agree with the Excel item. Of two Excel items with the same code,
// description and unit, the first takes the history item and the second stays unmatched, because
// the search ends at the same candidate and finds it held.
ComPtr<IKiroRecord> TLumo4MatchNormItemsForm::FindMatch(IKiroRecord* item) {
    ComPtr<IKiroView> candidates = FindCandidates(historyBQItems_.Get(), item);
    const std::string description = item->GetAsString("Description");
    const std::string unit = UnitOf(item);
    for (int i = 0; i < candidates->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> candidate = candidates->GetRecord(i);
        if (!SameTextAscii(candidate->GetAsString("Description"), description) || !SameTextAscii(UnitOf(candidate.Get()), unit))
            continue;
        // The first suitable candidate decides, even when a row holds it.
        if (resultTable_->Locate("BQItemID", {std::to_string(candidate->GetID())})) return {};
        return candidate;
    }
    return {};
}

void TLumo4MatchNormItemsForm::acOKExecute(TObject*) {
    try {
        CopyMatchedPricing();
    } catch (...) {
        // Kept rather than let out of the button's event; the Cancel result set next closes the
        // dialog, and the exception travels on from RunMatchNormItemsDialog.
        failure_ = std::current_exception();
        SetModalResult(mrCancel);
    }
}

// The bill quantity must not be 0; CopyMatchedPricing sees to that. For a norm quantity of 200
// with unit factor 100 and a bill quantity of 50 with factor 1, the plain ratio is 200 / 50 = 4,
// while the policy's form gives (200 * 1) / (50 * 100) = 0.04.
double TLumo4MatchNormItemsForm::UsageOf(IKiroRecord* normItem, IKiroRecord* billItem) const {
    const double normQuantity = QuantityOf(normItem);
    const double billQuantity = QuantityOf(billItem);
    if (!policy_.MatchUsageByUnitFactor) return normQuantity / billQuantity;
    // GetUnitFactor never gives 0, so the division is by the bill quantity only.
    return (normQuantity * GetUnitFactor(UnitOf(billItem))) / (billQuantity * GetUnitFactor(UnitOf(normItem)));
}

// Works from the outside in: resources, then the bill rows that stay, then the norm items of those
// rows, then the details of those norm items. Each of the last two steps filters by the
// identifiers the step before it collected.
void TLumo4MatchNormItemsForm::CopyMatchedPricing() {
    // Resources and their mix details are taken over without a filter on the matched items.
    AssignTableOnlyDestExist(GetResourceTable(ResultModel.Get()).Get(), GetResourceTable(HistoryModel.Get()).Get(), false,
                             false);
    AssignTableOnlyDestExist(GetMixResDetailTable(ResultModel.Get()).Get(), GetMixResDetailTable(HistoryModel.Get()).Get(),
                             false, false);

    std::vector<std::int64_t> matched;
    // Runs backwards because deleting a row moves the later ones up; going forwards would skip the
    // row after each deletion.
    for (int i = resultTable_->GetRecordCount() - 1; i >= 0; --i) {
        ComPtr<IKiroRecord> row = resultTable_->GetRecord(i);
        if (row->IsNull("BQItemID")) resultTable_->Delete(i);
        else matched.push_back(row->GetAsInteger("BQItemID"));
    }

    ComPtr<IKiroTable> historyNorms = GetBQNormItemTable(HistoryModel.Get());
    ComPtr<IKiroTable> resultNorms = GetBQNormItemTable(ResultModel.Get());
    // Without norm items on either side there is nothing further to copy; the result keeps the
    // matched bill rows.
    if (!historyNorms || !resultNorms) return;
    ComPtr<IKiroView> norms = historyNorms->CreateView(FormatImportText("%s in [%s]", {"BQItemID", JoinIDs(matched)}));
    for (int i = 0; i < norms->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> copy = resultNorms->NewRecord();
        // Keeps the history identifier, so the "NormItemID" links of the details copied below
        // still point at their norm item.
        AssignRecordWithExpr(copy.Get(), norms->GetRecord(i).Get(), kTakeSourceID, kRaiseErrors);
        resultNorms->Append(copy.Get());
        ComPtr<IKiroRecord> bill = resultTable_->Locate("BQItemID", {copy->GetAsString("BQItemID")});
        // With no bill quantity to divide by, the copy keeps the quantity expression it brought
        // from the history project.
        if (!bill || QuantityOf(bill.Get()) == 0) continue;
        // The usage has to be worked out before the next line empties the expression, since
        // UsageOf reads the norm quantity from it. From then on the item carries a usage per bill
        // unit in place of a quantity of its own.
        copy->SetAsFloat("Usage", UsageOf(copy.Get(), bill.Get()));
        copy->SetExpression("QuantityExpr", "");
    }

    ComPtr<IKiroTable> historyDetails = GetBQNormLMMDetailTable(HistoryModel.Get());
    ComPtr<IKiroTable> resultDetails = GetBQNormLMMDetailTable(ResultModel.Get());
    if (!historyDetails || !resultDetails) return;
    ComPtr<IKiroView> details =
        historyDetails->CreateView(FormatImportText("%s in [%s]", {"NormItemID", JoinIDs(GetTableIDs(norms.Get()))}));
    for (int i = 0; i < details->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> copy = resultDetails->NewRecord();
        AssignRecordOnlyValue(copy.Get(), details->GetRecord(i).Get(), kTakeSourceID, kCopyLinks, kRaiseErrors);
        resultDetails->Append(copy.Get());
    }
}

// ---------------------------------------------------------------- the handler

TLumo4MatchBQItemsHandler::TLumo4MatchBQItemsHandler(ComPtr<IPavoExtension> ext, IKiroTable* importTable,
                                                     IKiroTable* historyBQItems, IKiroTable* resultTable)
    : TLumo4GridEventHandlerImpl(std::move(ext)),
      resultTable_(resultTable),
      historyBQItems_(historyBQItems),
      excelTable_(importTable) {}

// Limits the handler to one column and turns away calls without a field or record, as
// DoEditButtonClick uses the record unchecked.
bool TLumo4MatchBQItemsHandler::Accepts(IKiroField* field, IKiroRecord* record) {
    return field && record && KiroSameText(field->GetName(), "_Match");
}

bool TLumo4MatchBQItemsHandler::DoEditButtonClick(const TKiroGridCell&, IKiroField*, IKiroRecord* record) {
    // Works because MatchAutomatically gave the row its Excel item's identifier and MatchResultRow
    // does not change it.
    ComPtr<IKiroRecord> item = excelTable_->FindRecord(record->GetID());
    if (!item) throw EImportDataError("匹配组价内容: 清单行没有对应的Excel清单项");
    ComPtr<IKiroView> candidates = FindCandidates(historyBQItems_.Get(), item.Get());
    TLumo4BQItemMatchSelectForm pick(Ext(), candidates.Get(), record);
    if (pick.ShowModal() != mrOk) return true;
    const std::int64_t id = pick.GetSelectedBQItemID();
    // -1 stands for picking no item: the row loses its match but stays in the table, and is
    // dropped on confirming unless it is matched again.
    if (id == -1) {
        ClearResultRow(record);
        return true;
    }
    // Looked up before any row is cleared, so a missing history item raises while the existing
    // matches are still whole.
    ComPtr<IKiroRecord> history = historyBQItems_->FindRecord(id);
    if (!history) throw EImportDataError(FormatImportText("历史工程中没有清单[%s]", {std::to_string(id)}));
    // The row that holds the item gives it up, so it stays matched once.
    if (ComPtr<IKiroRecord> holder = resultTable_->Locate("BQItemID", {std::to_string(id)})) ClearResultRow(holder.Get());
    // Has to come after the holder is cleared. The holder may be this very row, when the user
    // picks the item it already has; it is then emptied and filled again, whereas the reverse
    // order could wipe the new match.
    MatchResultRow(record, history.Get());
    return true;
}

// ---------------------------------------------------------------- the factory

TBQItemMatchResult RunMatchNormItemsDialog(IPavoExtension* ext, IKiroModel* history, IKiroTable* importTable,
                                           const TLumo4BuildPolicy& policy) {
    TLumo4MatchNormItemsForm form(ComPtr<IPavoExtension>(ext), history, importTable, policy);
    const int result = form.ShowModal();
    // Asked before the result is looked at: a failed confirmation also ends as Cancel and would
    // otherwise pass for the user's own choice.
    if (form.Failure()) std::rethrow_exception(form.Failure());
    TBQItemMatchResult match;
    if (result != mrOk) return match;
    match.Cancelled = false;
    // The form is destroyed on return; these references keep both models alive for the caller.
    match.ResultModel = form.ResultModel;
    match.HistoryModel = form.HistoryModel;
    return match;
}
