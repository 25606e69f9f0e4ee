/*
 * Finds the open project's norm library among the registry's libraries and fills a project record
 * from one library item.
 */
#include "Lumo4NormItemImporter.h"

#include <string>

#include "Lumo4Common.h"
#include "PavoHostCalls.h"

ComPtr<INormDB> GetProjectNormDB(IPavoRegistry* registry) {
    ComPtr<ILumo4ProjectParam> param = GetProjectParam(registry);
    if (!param) return {};
    ComPtr<INormDBs> dbs = GetNormDBs(registry).As<INormDBs>();
    return dbs ? dbs->FindNormDB(param->GetNormDBID()) : ComPtr<INormDB>();
}

bool TLumo4NormItemImporter::ImportSingleNormItem(std::int64_t itemID, IKiroModel* libraryModel, IKiroRecord* record) {
    HostTrace("ImportSingleNormItem " + std::to_string(itemID));
    ComPtr<IKiroTable> items = libraryModel ? FindTable(libraryModel, "NormItem") : nullptr;
    ComPtr<IKiroRecord> item = items ? items->FindRecord(itemID) : nullptr;
    if (!item) throw EKiroError("The norm library holds no item " + std::to_string(itemID));
    // The record keeps its own identifier, and a value its field refuses is skipped. The two
    // fields set below come after the copy so that they override whatever the library item held in
    // them.
    AssignRecordOnlyValue(record, item.Get(), true, false, true);
    if (ComPtr<IKiroField> f = record->FindField("DBItemID")) f->SetAsInteger(itemID);
    if (ComPtr<IKiroField> f = record->FindField("NormItemType")) f->SetAsInteger(0);
    return true;
}
