/*
 * Gives preview grid cells their behaviour when a tick is edited or a value is displayed. Accepts
 * decides whether a field and record belong to a handler, and the DoQuery methods then use them
 * without testing again, so Accepts must have returned true first. A tick edit is stored in the
 * field, and the value read back drives the linked rows: down from a parent to its children, or up
 * from a child to its parent.
 */
#include "Lumo4ImportFromTofaEventHandler.h"

#include <stdexcept>

#include "Lumo4Common.h"
#include "Lumo4TofaErrors.h"

namespace {

constexpr const char* kCheckField = "IsChecked";

// Any other text counts as unticked, the empty text included.
bool IsTickText(const std::string& text) { return KiroSameText(text, "T") || KiroSameText(text, "True"); }

bool RecordIsInTable(IKiroRecord* record, const char* table) {
    if (!record) return false;
    ComPtr<IKiroTable> owner = record->GetTable();
    return owner && KiroSameText(owner->GetName(), table);
}

// Sets the tick and reads it back, so the field's own conversion decides.
bool WriteTick(IKiroField* field, const std::string& text) {
    field->SetAsBoolean(IsTickText(text));
    return field->GetAsBoolean();
}

}  // namespace

// `childTable` must not be null. With parentId 7 and link field "BQItemID" the view's filter is
// "BQItemID=7".
void SetChildrenChecked(std::int64_t parentId, const std::string& linkField, IKiroTable* childTable, bool value) {
    LUMO4_CHECK(childTable);
    ComPtr<IKiroView> view = childTable->CreateView(linkField + "=" + std::to_string(parentId), 0, 0);
    for (int i = view->GetRecordCount() - 1; i >= 0; --i) view->GetRecord(i)->SetAsBoolean(kCheckField, value);
}

bool TLumo4ParentCheckEvent::Accepts(IKiroField* field, IKiroRecord* record) {
    return field && KiroSameText(field->GetName(), kCheckField) && RecordIsInTable(record, table_);
}

bool TLumo4ParentCheckEvent::DoQueryEditHide(const TKiroGridCell&, IKiroField* field, IKiroRecord* record,
                                             std::string& text, bool&) {
    const bool value = WriteTick(field, text);
    ComPtr<IKiroTable> table = record->GetTable();
    ComPtr<IKiroTable> children = table ? FindTable(table->GetModel().Get(), childTable_) : ComPtr<IKiroTable>();
    // Passes on the value read back from the field, not the edited text, so the children get what
    // the item really holds.
    SetChildrenChecked(record->GetID(), linkField_, children.Get(), value);
    return true;
}

bool TLumo4ChildCheckEvent::Accepts(IKiroField* field, IKiroRecord* record) {
    if (!field) return false;
    const std::string name = field->GetName();
    const bool nameMatches = exact_ ? name == kCheckField : KiroSameText(name, kCheckField);
    return nameMatches && RecordIsInTable(record, table_);
}

bool TLumo4ChildCheckEvent::DoQueryEditHide(const TKiroGridCell&, IKiroField* field, IKiroRecord* record,
                                            std::string& text, bool&) {
    if (WriteTick(field, text)) {
        ComPtr<IKiroRecord> parent = record->GetLinkRecord(linkName_);
        // Nothing is written when the link yields no record or the parent has no tick field.
        if (parent && parent->FindField(kCheckField)) parent->SetAsBoolean(kCheckField, true);
    }
    return true;
}

bool TUnitFieldEventHandler::Accepts(IKiroField* field, IKiroRecord* record) {
    return field && record && KiroSameText(field->GetName(), "Unit");
}

bool TUnitFieldEventHandler::DoQueryCellValue(const TKiroGridCell&, IKiroField* field, IKiroRecord*, std::string& text) {
    text = GetNaturalUnit(field->GetAsString());
    return true;
}

bool TMeasureChoiceEventHandler::Accepts(IKiroField* field, IKiroRecord* record) {
    return field && KiroSameText(field->GetName(), "Lumo4MeasureItemID") && RecordIsInTable(record, "CSXM:MeasureItem");
}

bool TMeasureChoiceEventHandler::DoQueryCellValue(const TKiroGridCell&, IKiroField*, IKiroRecord* record,
                                                  std::string& text) {
    ComPtr<IKiroRecord> choice = record->GetLinkRecord("Lumo4MeasureItemID");
    // Without a chosen measure item the text is emptied, so no earlier content stays in the cell.
    text = choice ? choice->GetAsString("Description") : std::string();
    return true;
}
