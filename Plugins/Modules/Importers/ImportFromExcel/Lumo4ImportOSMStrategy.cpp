// Kind 4: bid-evaluation materials.

#include "Lumo4ImportDataStrategy.h"

#include "Lumo4CallFlags.h"
#include "Lumo4ImportFormat.h"
#include "Lumo4ImportStrategyFields.h"
#include "VelaNumbers.h"

using namespace strategy_fields;

// Turns import rows into bid-evaluation materials: the row's fields are copied first, then the
// type links and the cleaned quantity are written over the copy. Both links come from
// DictionaryID, which finds a project dictionary record by its description and raises when there
// is none, so a material is not appended without them.
void TImportDataToOSMPart::ImportRecords() {
    ComPtr<IKiroTable> items = GetItemTable();
    ComPtr<IKiroTable> importTable = ImportTable();
    // Looked up once for the whole table; without this column "_Quantity" gets no value of its own
    // below.
    const bool hasQuantity = importTable->GetSchemas()->Find("Quantity") != nullptr;
    // No row of its own is skipped: a row that cannot be written ends the
    // import, which Execute then rolls back whole.
    for (int i = 0; i < importTable->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> row = importTable->GetRecord(i);
        ComPtr<IKiroRecord> material = items->NewRecord();
        RowCopy(items.Get(), importTable.Get()).Copy(material.Get(), row.Get(), kIgnoreErrors);
        // The settings from here on come after the copy, so whatever the row carried in these
        // fields does not survive.
        material->SetNull("ResID");
        material->SetAsInteger("SupplyTypeID", GetSupplyTypeID());
        material->SetAsInteger("MaterialForEvaluationTypeID", GetMaterialTypeID(row.Get()));
        if (hasQuantity)
            material->SetAsFloat("_Quantity", StrToFloat(CleanNumberText(row->GetAsString("Quantity"))));
        items->Append(material.Get());
    }
}

std::int64_t TImportDataToOSMPart::GetMaterialTypeID(IKiroRecord* row) {
    const std::string type = TextOf(row, kRecordTypeField);
    // The row type picks the description to look up, so "Item_Mat" is sought as 材料.
    const char* description = type == "Item_Lab" ? "人工" : type == "Item_Mat" ? "材料" : type == "Item_Mac" ? "机械" : "";
    return DictionaryID("MaterialForEvaluationType", description);
}

std::int64_t TImportDataToOSMPart::GetSupplyTypeID() { return DictionaryID("SupplyTypeDict", kMsgSelfPurchase); }

std::int64_t TImportDataToOSMPart::DictionaryID(const char* table, const std::string& description) {
    ComPtr<IKiroRecord> found = RequireTable(ProjectModel.Get(), table, kProjectWhose)->Locate("Description", {description});
    if (!found) throw EImportDataError(FormatImportText(kMsgNoDictionaryRecord, {table, description}));
    return found->GetID();
}
