// Kind 6: provisional-price materials.

#include "Lumo4ImportDataStrategy.h"

#include "Lumo4CallFlags.h"
#include "Lumo4ImportFormat.h"
#include "Lumo4ImportStrategyFields.h"

using namespace strategy_fields;

void TImportDataToProvisionalResource::ImportRecords() {
    ComPtr<IKiroTable> items = GetItemTable();
    CostTypeDict = GetCostTypeDictTable(items->GetModel().Get());
    ComPtr<IKiroTable> importTable = ImportTable();
    // As kind 4: a row that cannot be written ends the import, rolled back whole.
    for (int i = 0; i < importTable->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> row = importTable->GetRecord(i);
        ComPtr<IKiroRecord> material = items->NewRecord();
        // Links stay for the cost-type lookup below to set.
        RowCopy(items.Get(), importTable.Get()).Copy(material.Get(), row.Get(), kIgnoreErrors);
        if (ComPtr<IKiroField> category = row->FindField("CostTypeID")) {
            const std::int64_t id = FindCostTypeID(category->GetAsString());
            if (id > 0) material->SetAsInteger("CostTypeID", id);
        }
        items->Append(material.Get());
    }
}

std::int64_t TImportDataToProvisionalResource::FindCostTypeID(const std::string& text) {
    std::int32_t value = 0;
    if (IsInteger(text, &value) && value >= 1 && value <= 5) return value;
    if (text.empty()) return -1;
    if (!CostTypeDict) throw EImportDataError(FormatImportText("%s中没有数据表[%s], 不能导入", {kProjectWhose, "CostTypeDict"}));
    // The cell text is compared as it stands, never put into a filter.
    for (int i = 0; i < CostTypeDict->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> type = CostTypeDict->GetRecord(i);
        if (TextOf(type.Get(), "Description").find(text) != std::string::npos) return type->GetID();
    }
    return -1;
}
