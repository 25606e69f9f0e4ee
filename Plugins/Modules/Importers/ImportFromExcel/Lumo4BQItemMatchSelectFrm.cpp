/*
 * Shows the candidates of one result row in a grid and hands back the identifier of the ticked
 * one. The constructor loads its own pick table from a template, copies the candidates into it,
 * ticks the present match and binds the grid and its handler. The handler keeps a single tick
 * while the user edits, and GetSelectedBQItemID reads the table afterwards.
 */
#include "Lumo4BQItemMatchSelectFrm.h"

#include "Lumo4CallFlags.h"
#include "Lumo4Common.h"
#include "Lumo4ImportDataStrategy.h"
#include "PavoHost.h"
#include "VelaControls.h"
#include "VelaText.h"

TLumo4BQItemMatchSelectForm::TLumo4BQItemMatchSelectForm(ComPtr<IPavoExtension> ext, IKiroView* candidates,
                                                         IKiroRecord* resultRow)
    : TPavoBaseForm(std::move(ext)) {
    SetName("Lumo4BQItemMatchSelectForm");
    SetCaption("选择匹配清单");
    SetBounds(0, 0, 720, 420);
    SetPosition(poScreenCenter);
    auto* bottom = new TPanel(this);
    bottom->SetName("pnlBottom");
    bottom->SetParent(this);
    bottom->SetBevelOuter(bvNone);
    bottom->SetHeight(41);
    bottom->SetAlign(alBottom);
    btnOk = new TButton(this);
    btnOk->SetName("btnOk");
    btnOk->SetParent(bottom);
    btnOk->SetCaption("确定");
    btnOk->SetModalResult(mrOk);
    btnOk->SetBounds(bottom->Width() - 180, 8, 75, 25);
    btnOk->SetAnchors(akTop | akRight);
    btnCancel = new TButton(this);
    btnCancel->SetName("btnCancel");
    btnCancel->SetParent(bottom);
    btnCancel->SetCaption("取消");
    btnCancel->SetModalResult(mrCancel);
    btnCancel->SetBounds(bottom->Width() - 95, 8, 75, 25);
    btnCancel->SetAnchors(akTop | akRight);
    pnlGrid = new TPanel(this);
    pnlGrid->SetName("pnlGrid");
    pnlGrid->SetParent(this);
    pnlGrid->SetBevelOuter(bvNone);
    pnlGrid->SetAlign(alClient);

    ComPtr<IPavoModule> module = GetExtension()->Module();
    if (!module) throw EImportDataError("选择匹配清单: 没有模块标识");
    GridModule = CreatePavoModule(GetExtension()->Registry().Get(), module->Identifier() + ".SelectedGrid", pnlGrid);
    pickModel_ =
        LoadKiroModel(GetKiroFilePathName(GetExtension(), "SelectBQKiro", "TempKiro.Kiro"), kWritable, kExclusive);
    if (pickModel_->GetDatabaseCount() == 0 || pickModel_->GetDatabase(0)->GetTableCount() == 0)
        throw EImportDataError("选择匹配清单: 模板中没有数据表");
    PickTable = pickModel_->GetDatabase(0)->GetTable(0);
    // The candidates keep their source identifiers here, so FindRecord below can look the present
    // match up by its BQItemID; a match that is not among the candidates leaves the records as
    // copied.
    AssignViewOnlyDestExist(PickTable.Get(), candidates, kTakeSourceID, kIgnoreErrors);
    if (resultRow && !resultRow->IsNull("BQItemID"))
        if (ComPtr<IKiroRecord> current = PickTable->FindRecord(resultRow->GetAsInteger("BQItemID")))
            current->SetAsBoolean("selected", true);
    GridModule->ShowTable(PickTable.Get());
    ComPtr<TLumo4SelectBQItemsHandler> handler = MakeCom<TLumo4SelectBQItemsHandler>(ComPtr<IPavoExtension>(GetExtension()));
    GridModule.As<IGridControlOwner>()->AddEventHandler(handler.Get());
}

// Members are destroyed in reverse order of declaration, so without this line pickModel_ and
// PickTable would be released while the grid module still showed the table.
TLumo4BQItemMatchSelectForm::~TLumo4BQItemMatchSelectForm() { GridModule = nullptr; }

std::int64_t TLumo4BQItemMatchSelectForm::GetSelectedBQItemID() {
    for (int i = 0; i < PickTable->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> record = PickTable->GetRecord(i);
        if (!record->IsNull("selected") && record->GetAsBoolean("selected")) return record->GetAsInteger("BQItemID");
    }
    return -1;
}

bool TLumo4SelectBQItemsHandler::Accepts(IKiroField* field, IKiroRecord* record) {
    return field && record && KiroSameText(field->GetName(), "selected");
}

bool TLumo4SelectBQItemsHandler::DoQueryEditHide(const TKiroGridCell&, IKiroField*, IKiroRecord* record,
                                                 std::string& text, bool&) {
    // A tick arrives as T or True and first clears the whole column, this record included. Other
    // text, such as that of an untick, skips the loop, and the line after it ticks the record
    // again.
    if (SameTextAscii(text, "T") || SameTextAscii(text, "True")) {
        ComPtr<IKiroTable> table = record->GetTable();
        for (int i = 0; i < table->GetRecordCount(); ++i) table->GetRecord(i)->SetAsBoolean("selected", false);
    }
    record->SetAsBoolean("selected", true);
    return true;
}
