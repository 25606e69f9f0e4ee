/*
 * Removes bill items with everything that hangs on them, replicates resources into a project
 * without doubling them, and manages the detail rows of one record. Removal works from sets of
 * identifiers: the deleted norm items' identifiers are gathered first and then select the rows of
 * the tables below them. Replication first looks for an equal resource and appends a copy only
 * when there is none. TLumo4RecordDetails finds the link to the owner's table once, when it is
 * built, and its other methods rely on that link and on the owner's identifier.
 */
#include "Lumo4ProjectItems.h"

#include <unordered_set>

#include "ComObject.h"
#include "Lumo4Common.h"

namespace {

using TIdSet = std::unordered_set<std::int64_t>;

// Position of a field in a table, or -1.
int FieldIndex(IKiroTable* table, const std::string& name) {
    ComPtr<IKiroFieldSchema> schema = table->GetSchemas()->Find(name);
    return schema ? schema->GetIndex() : -1;
}

// A null link matches nothing, and neither does a field the table lacks, whose index is -1.
bool LinkIn(IKiroRecord* record, int index, const TIdSet& ids) {
    if (index < 0) return false;
    ComPtr<IKiroField> field = record->GetField(index);
    return !field->IsNull() && ids.count(field->GetAsInteger()) != 0;
}

// Deletes the rows of `table` (when the model has it) whose `fieldA` or
// `fieldB` link holds an identifier of `idsA` or `idsB`; the identifiers of
// the deleted rows go to `removed` when given.
void RemoveLinkedRows(IKiroModel* model, const std::string& tableName, const std::string& fieldA, const TIdSet& idsA,
                      const std::string& fieldB = {}, const TIdSet* idsB = nullptr, TIdSet* removed = nullptr) {
    ComPtr<IKiroTable> table = FindTable(model, tableName);
    if (!table) return;
    const int a = FieldIndex(table.Get(), fieldA);
    const int b = fieldB.empty() ? -1 : FieldIndex(table.Get(), fieldB);
    // A table with neither link field is left whole, since no row of it can be tied to the
    // identifiers.
    if (a < 0 && b < 0) return;
    // Runs from the end because Delete closes the gap: going upwards, the row after a deleted one
    // would move into its place and be skipped.
    for (int i = table->GetRecordCount() - 1; i >= 0; --i) {
        ComPtr<IKiroRecord> row = table->GetRecord(i);
        if (!LinkIn(row.Get(), a, idsA) && !(idsB && LinkIn(row.Get(), b, *idsB))) continue;
        // The identifier has to be read while the row is still in the table.
        if (removed) removed->insert(row->GetID());
        table->Delete(i);
    }
}

// Two missing fields are equal and so are two nulls, but a null and an empty text differ. Other
// values are compared by their text, so fields of different types can still match.
bool SameValue(IKiroRecord* a, IKiroRecord* b, const char* name) {
    ComPtr<IKiroField> fa = a->FindField(name);
    ComPtr<IKiroField> fb = b->FindField(name);
    if (!fa || !fb) return !fa && !fb;
    if (fa->IsNull() || fb->IsNull()) return fa->IsNull() && fb->IsNull();
    return fa->GetAsString() == fb->GetAsString();
}

// The resource the project's table holds first with the texts of the
// source's code, description, unit and cost type, found through the table's
// index (a record with the same values has the same texts; `indexed` False
// and none when a table lacks one of the fields).
ComPtr<IKiroRecord> FirstWithSameTexts(IKiroTable* resources, IKiroRecord* source, bool& indexed) {
    static constexpr const char* kFields[] = {"Code", "Description", "Unit", "CostTypeID"};
    std::vector<std::string> texts;
    ComPtr<IKiroFieldSchemas> schemas = resources->GetSchemas();
    indexed = false;
    for (const char* name : kFields) {
        // Leaving with `indexed` False says that no lookup was made; after a lookup, an empty
        // result means that no resource has these texts.
        if (!schemas->Find(name) || !source->FindField(name)) return {};
        texts.push_back(source->GetAsString(name));
    }
    indexed = true;
    return resources->Locate("Code;Description;Unit;CostTypeID", texts);
}

// Stands for a service without a bill library: the library id is 0, no code is found, and
// SyncBQRecord returns false with the record untouched.
class TLumo4BQRecordSyncStandIn final : public ComObject<ILumo4BQRecordSync> {
public:
    std::int64_t GetBQDBID() override { return 0; }
    bool HasLibraryItem(const std::string&) override { return false; }
    bool SyncBQRecord(IKiroRecord*, const std::string&, bool) override { return false; }
};

}  // namespace

// The identifier -1 selects all bill items; any other value selects the one item that has it, and
// an unknown one changes nothing.
void RemoveProjItemsByBQItemID(IKiroModel* model, std::int64_t bqItemID) {
    ComPtr<IKiroTable> items = GetBQItemTable(model);
    if (!items) throw EKiroError("The project has no table \"FBFX:BQItem\"");
    TIdSet bqItems;
    for (int i = items->GetRecordCount() - 1; i >= 0; --i) {
        ComPtr<IKiroRecord> item = items->GetRecord(i);
        if (bqItemID != -1 && item->GetID() != bqItemID) continue;
        bqItems.insert(item->GetID());
    }
    if (bqItems.empty()) return;
    TIdSet normItems;
    // This call must come before the ones that use `normItems`: it fills the set with the norm
    // items it deletes, and with an empty set their rates and conversions would stay behind as
    // orphans.
    RemoveLinkedRows(model, "FBFX:NormItem", "BQItemID", bqItems, {}, nullptr, &normItems);
    RemoveLinkedRows(model, "RateDetail", "NormItemID", normItems);
    // A detail row goes when either link matches, so one that names only the norm item or only the
    // bill item is caught too.
    RemoveLinkedRows(model, "FBFX:LMMDetail", "BQItemID", bqItems, "NormItemID", &normItems);
    RemoveLinkedRows(model, "FBFX:ConvInfo", "NormItemID", normItems);
    RemoveLinkedRows(model, "FBFX:BQSpec", "BQItemID", bqItems);
    RemoveLinkedRows(model, "FBFX:BQWorkScope", "BQItemID", bqItems);
    for (int i = items->GetRecordCount() - 1; i >= 0; --i)
        if (bqItems.count(items->GetRecord(i)->GetID())) items->Delete(i);
}

// Returns the project's resource equal to the source, or a new one appended to its table. Equal
// means the same code, description, unit and cost type.
ComPtr<IKiroRecord> TLumo4ImportResReplicatingHandler::Execute(IKiroRecord* source, IKiroModel*,
                                                              IKiroModel* targetModel) {
    if (!source) throw EKiroError("No resource to replicate");
    ComPtr<IKiroTable> resources = GetResourceTable(targetModel);
    if (!resources) throw EKiroError("The project has no table \"Resource\"");
    const auto same = [&](IKiroRecord* r) {
        return SameValue(r, source, "Code") && SameValue(r, source, "Description") && SameValue(r, source, "Unit") &&
               SameValue(r, source, "CostTypeID");
    };
    ComPtr<IKiroRecord> r;
    bool indexed = false;
    ComPtr<IKiroRecord> candidate = FirstWithSameTexts(resources.Get(), source, indexed);
    if (candidate && same(candidate.Get())) {
        r = candidate;
    } else if (candidate || !indexed) {
        // A null beside an empty text, or a table without the fields: every record is compared.
        for (int i = 0; i < resources->GetRecordCount() && !r; ++i)
            if (ComPtr<IKiroRecord> each = resources->GetRecord(i); same(each.Get())) r = each;
    }
    if (r) {
        ComPtr<IKiroField> price = source->FindField("MarketPrice");
        ComPtr<IKiroField> library = source->FindField("DBID");
        // The market price is taken over only when the source has a "DBID" field and it is null.
        // With a project price of 12 and a source price of 15, a null "DBID" gives 15, while a
        // "DBID" of 3 leaves 12.
        if (price && library && library->IsNull() && r->FindField("MarketPrice")) {
            if (price->IsNull()) r->SetNull("MarketPrice");
            else r->SetAsFloat("MarketPrice", price->GetAsFloat());
        }
        return r;
    }
    ComPtr<IKiroRecord> copy = resources->NewRecord();
    // The new resource keeps the identifier NewRecord gave it. Errors are not ignored, so a value
    // that cannot be copied throws before the resource reaches the table.
    AssignRecordOnlyValue(copy.Get(), source, true, false, false);
    ComPtr<IKiroField> costType = copy->FindField("CostTypeID");
    ComPtr<IKiroField> sourceCostType = source->FindField("CostTypeID");
    // Where the cost type is a link, the copy above has left it out. Without this step the new
    // resource would differ from its source, and replicating the same source again would append a
    // second one.
    if (costType && sourceCostType && !sourceCostType->IsNull()) costType->SetAsInteger(sourceCostType->GetAsInteger());
    resources->Append(copy.Get());
    return copy;
}

// Finds the detail table in the owner's own database and the field that ties it to the owner. Each
// missing part throws, so a built object has a table and a link field.
TLumo4RecordDetails::TLumo4RecordDetails(IKiroRecord* owner, const std::string& tableName) {
    if (!owner) throw EKiroError("Detail rows need their record");
    ComPtr<IKiroTable> ownerTable = owner->GetTable();
    if (!ownerTable) throw EKiroError("The record's table is gone");
    ComPtr<IKiroDatabase> db = ownerTable->GetDatabase();
    table_ = db ? db->FindTable(tableName) : ComPtr<IKiroTable>();
    if (!table_) throw EKiroError("The project has no table \"" + tableName + "\"");
    ComPtr<IKiroFieldSchemas> schemas = table_->GetSchemas();
    // Stops at the first link to the owner's table; a second link to the same table is not
    // considered.
    for (int i = 0; i < schemas->GetCount() && linkField_.empty(); ++i) {
        ComPtr<IKiroFieldSchema> s = schemas->GetItem(i);
        if (s->GetFieldKind() == fkLink && KiroSameText(s->GetLinkTable(), ownerTable->GetName()))
            linkField_ = s->GetName();
    }
    if (linkField_.empty())
        throw EKiroError("The table \"" + tableName + "\" has no link to \"" + ownerTable->GetName() + "\"");
    // The identifier is taken once, so the owner must have its final one before this object is
    // built.
    ownerID_ = owner->GetID();
}

// Scans the whole table at each call and gives the owner's rows in table order. The vector is a
// snapshot: rows appended later show only in a new call.
std::vector<ComPtr<IKiroRecord>> TLumo4RecordDetails::Rows() const {
    std::vector<ComPtr<IKiroRecord>> rows;
    const int link = FieldIndex(table_.Get(), linkField_);
    for (int i = 0; i < table_->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> row = table_->GetRecord(i);
        ComPtr<IKiroField> field = row->GetField(link);
        if (!field->IsNull() && field->GetAsInteger() == ownerID_) rows.push_back(std::move(row));
    }
    return rows;
}

void TLumo4RecordDetails::Clear() {
    // Rows() has gathered the rows before the first one is removed, so the removals do not shift
    // the positions it reads.
    for (const ComPtr<IKiroRecord>& row : Rows()) table_->Remove(row.Get());
}

// The row comes back already linked to the owner, so Rows() will find it once the caller has
// filled it and passed it to Append.
ComPtr<IKiroRecord> TLumo4RecordDetails::NewRow() {
    ComPtr<IKiroRecord> row = table_->NewRecord();
    row->SetAsInteger(linkField_, ownerID_);
    return row;
}

// The link is not checked here: a row made elsewhere joins the table with whatever owner it names.
void TLumo4RecordDetails::Append(IKiroRecord* row) { table_->Append(row); }

void RegisterBQRecordSyncService(IPavoRegistry* registry, const std::string& moduleIdentifier) {
    if (!registry) throw std::invalid_argument("RegisterBQRecordSyncService: no registry");
    // The factory captures nothing, so it depends on neither the registry nor the module
    // identifier once it is registered; each run makes a new service.
    registry->RegisterService(moduleIdentifier + kBQRecordSyncSuffix, [] {
        ComPtr<TLumo4BQRecordSyncStandIn> service = MakeCom<TLumo4BQRecordSyncStandIn>();
        return ComPtr<IUnknown>(service->Identity());
    });
}
