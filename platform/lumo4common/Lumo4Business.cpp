/*
 * Decides a record's kind from its table's name, serves numbered library files to the host, and
 * corrects single fields of norm items and resources. The library lists are built once per
 * registry: the first request scans a folder and registers the list, and later requests get that
 * same instance. Each library reads its file only when something is asked of it, and hands an item
 * out as a small new model holding one record. Norm libraries need their item query open around a
 * lookup, as AdjustNormItemType does; bill libraries load themselves on the first lookup.
 */
#include "Lumo4Business.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "ComObject.h"
#include "KiroEngine.h"
#include "Lumo4Common.h"
#include "Lumo4NormDirectInput.h"
#include "PavoHostCalls.h"
#include "VelaPaths.h"

namespace {

// No record gives no table, so every kind test built on this answers false for a null record
// instead of dereferencing it.
ComPtr<IKiroTable> TableOf(IKiroRecord* rec) { return rec ? rec->GetTable() : ComPtr<IKiroTable>(); }

bool TableNamed(IKiroRecord* rec, const char* name) {
    ComPtr<IKiroTable> t = TableOf(rec);
    return t && KiroSameText(t->GetName(), name);
}

bool LocalNamed(IKiroRecord* rec, const char* name) {
    ComPtr<IKiroTable> t = TableOf(rec);
    return t && KiroSameText(t->GetLocalName(), name);
}

std::string RecordLabel(IKiroRecord* rec) {
    ComPtr<IKiroTable> t = TableOf(rec);
    return (t ? t->GetName() : std::string("?")) + " " + std::to_string(rec ? rec->GetID() : 0);
}

// Holds up to two separately loaded models of one file: model_ lives from the first open of the
// item query to its last close, while relations_ is loaded for the related-library table and then
// kept as long as the object.
class TNormDB final : public ComObject<INormDB> {
public:
    TNormDB(std::int64_t id, std::string file) : id_(id), file_(std::move(file)) {}
    std::int64_t GetID() override { return id_; }
    std::string GetFileName() override { return file_; }
    void OpenItemQuery(int, int) override {
        // Loading comes before the count goes up, so a load that throws leaves open_ as it was and
        // no close is owed.
        if (!model_) model_ = KiroEngine().LoadModel(file_);
        ++open_;
    }
    void CloseItemQuery() override {
        // Opens nest: after two opens the first close takes open_ from 2 to 1 and keeps the model,
        // and the second releases it. A surplus close does nothing.
        if (open_ > 0 && --open_ == 0) model_ = nullptr;
    }
    // Throws unless the query is open, but returns none when the table or the item is missing. The
    // answer is a new model, so the caller can go on using it after the query is closed.
    ComPtr<IKiroModel> LocateItem(std::int64_t itemID, int) override {
        if (!model_) throw EKiroError("The item query of norm library " + std::to_string(id_) + " is not open");
        ComPtr<IKiroTable> items = FindTable(model_.Get(), "NormItem");
        ComPtr<IKiroRecord> item = items ? items->FindRecord(itemID) : nullptr;
        if (!item) return {};
        ComPtr<IKiroModel> answer = KiroEngine().CreateModel(false);
        ComPtr<IKiroTable> table = answer->CreateDatabase("NormDB")->GetTables()->Add("NormItem");
        ComPtr<IKiroFieldSchemas> schemas = items->GetSchemas();
        // The fields must exist before the record is made and filled, because the value copy below
        // covers only fields that both records share by name.
        for (int i = 0; i < schemas->GetCount(); ++i) {
            ComPtr<IKiroFieldSchema> s = schemas->GetItem(i);
            ComPtr<IKiroFieldSchema> copy = table->GetSchemas()->Add(s->GetFieldKind(), s->GetName());
            copy->SetDataType(s->GetDataType());
        }
        ComPtr<IKiroRecord> copy = table->NewRecord();
        // The flags give the copy the library item's identifier, include link fields, and raise an
        // error for a value that does not fit.
        AssignRecordOnlyValue(copy.Get(), item.Get(), false, true, false);
        table->Append(copy.Get());
        return answer;
    }

    ComPtr<IKiroTable> GetNormIDsTable() override {
        // Uses its own model rather than model_, so the table can be fetched with no item query
        // open and closing the query does not affect it.
        if (!relations_) relations_ = KiroEngine().LoadModel(file_);
        return FindTable(relations_.Get(), "NormIDs");
    }

private:
    std::int64_t id_;
    std::string file_;
    ComPtr<IKiroModel> model_;
    ComPtr<IKiroModel> relations_;
    int open_ = 0;
};

// Library ids of the model files "<id>.Kiro" of a folder, in ascending order.
std::vector<std::pair<std::int64_t, std::string>> LibraryFiles(const std::string& folder) {
    std::vector<std::pair<std::int64_t, std::string>> files;
    std::error_code ec;
    // With the error code passed in, a folder that cannot be opened gives an empty list instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".Kiro") continue;
        const std::string stem = entry.path().stem().string();
        // Only all-digit names count, so "12.Kiro" is taken and "12a.Kiro" is skipped. Eighteen
        // digits always fit a signed 64-bit integer, whereas nineteen might not, and std::stoll
        // would then throw.
        if (stem.empty() || stem.size() > 18 ||
            !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        files.emplace_back(std::stoll(stem), entry.path().string());
    }
    // Pairs sort by identifier and then by path. "007.Kiro" and "7.Kiro" both give 7, and the
    // lookup by identifier returns whichever sorts first.
    std::sort(files.begin(), files.end());
    return files;
}

// The library of `dbs` with this id, or none.
template <class Interface, class Library>
ComPtr<Interface> FindLibraryByID(const std::vector<ComPtr<Library>>& dbs, std::int64_t id) {
    for (const auto& db : dbs)
        if (db->GetID() == id) return ComPtr<Interface>(db.Get());
    return {};
}

// Has no open and close calls: the file is loaded at the first item request and the model stays in
// memory for the object's life.
class TBQDB final : public ComObject<IBQDB> {
public:
    TBQDB(std::int64_t id, std::string file) : id_(id), file_(std::move(file)) {}
    std::int64_t GetID() override { return id_; }
    ComPtr<IKiroModel> GetItemModel(std::int64_t itemID) override {
        if (!model_) model_ = KiroEngine().LoadModel(file_);
        ComPtr<IKiroTable> items = FindTable(model_.Get(), "BQItem");
        ComPtr<IKiroRecord> item = items ? items->FindRecord(itemID) : nullptr;
        // A file without the table "BQItem" and a table without the item end in the same error, so
        // a caller never gets an empty model back.
        if (!item)
            throw EKiroError("清单库[" + std::to_string(id_) + "]中没有清单项[" + std::to_string(itemID) + "]");
        ComPtr<IKiroModel> answer = KiroEngine().CreateModel(false);
        ComPtr<IKiroTable> table = answer->CreateDatabase("BQDB")->GetTables()->Add("BQItem");
        ComPtr<IKiroFieldSchemas> schemas = items->GetSchemas();
        for (int i = 0; i < schemas->GetCount(); ++i) {
            ComPtr<IKiroFieldSchema> s = schemas->GetItem(i);
            table->GetSchemas()->Add(s->GetFieldKind(), s->GetName())->SetDataType(s->GetDataType());
        }
        ComPtr<IKiroRecord> copy = table->NewRecord();
        AssignRecordOnlyValue(copy.Get(), item.Get(), false, true, false);
        table->Append(copy.Get());
        return answer;
    }

private:
    std::int64_t id_;
    std::string file_;
    ComPtr<IKiroModel> model_;
};

class TBQDBs final : public ComObject<IBQDBs> {
public:
    explicit TBQDBs(const std::string& folder) {
        // Only identifiers and paths are stored here; no library file is read until one of its
        // items is requested.
        for (auto& [id, file] : LibraryFiles(folder)) dbs_.push_back(MakeCom<TBQDB>(id, file));
    }
    int GetCount() override { return static_cast<int>(dbs_.size()); }
    ComPtr<IBQDB> FindBQDB(std::int64_t id) override {
        return FindLibraryByID<IBQDB>(dbs_, id);
    }

private:
    std::vector<ComPtr<TBQDB>> dbs_;
};

// Looks the options up again on every call, so a change to the project's options shows at once. A
// missing option table, a missing option and a null one all give the same result: 0 for the
// identifier, empty text for the list.
class TLumo4BQDBInfo final : public ComObject<ILumo4BQDBInfo> {
public:
    explicit TLumo4BQDBInfo(ComPtr<IKiroModel> model) : model_(std::move(model)) {}
    std::int64_t GetDBID() override {
        ComPtr<IKiroPropTable> options = GetOptionTable(model_.Get());
        if (!options || !options->HasProperty("BQDBID") || options->IsNull("BQDBID")) return 0;
        return options->GetAsInteger("BQDBID");
    }
    std::string GetDBIDList() override {
        ComPtr<IKiroPropTable> options = GetOptionTable(model_.Get());
        if (!options || !options->HasProperty("BQDBIDList") || options->IsNull("BQDBIDList")) return "";
        return options->GetAsString("BQDBIDList");
    }

private:
    ComPtr<IKiroModel> model_;
};

constexpr const char* kBQDBsService = "Lumo4.BQDBs";

class TNormDBs final : public ComObject<INormDBs> {
public:
    explicit TNormDBs(const std::string& folder) {
        for (auto& [id, file] : LibraryFiles(folder)) dbs_.push_back(MakeCom<TNormDB>(id, file));
    }
    int GetCount() override { return static_cast<int>(dbs_.size()); }
    // Indexes start at 0 and follow the ascending order of identifiers set by LibraryFiles.
    ComPtr<INormDB> GetItem(int index) override {
        if (index < 0 || index >= GetCount()) throw EKiroError("Norm library index " + std::to_string(index) + " is out of range");
        return ComPtr<INormDB>(dbs_[static_cast<std::size_t>(index)].Get());
    }
    ComPtr<INormDB> FindNormDB(std::int64_t id) override {
        return FindLibraryByID<INormDB>(dbs_, id);
    }

private:
    std::vector<ComPtr<TNormDB>> dbs_;
};

constexpr const char* kNormDBsService = "Lumo4.NormDBs";

// Leaves the target alone when either record or either field is missing. A null in the source is
// copied as null, so it clears a type the target already had.
void CopyCustomType(IKiroRecord* target, IKiroRecord* source) {
    if (!target || !source) return;
    ComPtr<IKiroField> to = target->FindField("CustomType");
    ComPtr<IKiroField> from = source->FindField("CustomType");
    if (!to || !from) return;
    if (from->IsNull()) to->SetNull();
    else to->SetAsString(from->GetAsString());
}

}  // namespace

bool IsTitle(IKiroRecord* rec) {
    ComPtr<IKiroTable> t = TableOf(rec);
    if (!t) return false;
    const std::string local = t->GetLocalName();
    // The length test must come first: size() is unsigned, so for a name under five characters the
    // subtraction would wrap and substr would throw. "BQItemTitle" has 11 characters, so the
    // comparison starts at position 6.
    return local.size() >= 5 && KiroSameText(std::string_view(local).substr(local.size() - 5), "Title");
}
bool IsNormItem(IKiroRecord* rec) { return LocalNamed(rec, "NormItem"); }
bool IsRealNormItem(IKiroRecord* rec) {
    if (!IsNormItem(rec)) return false;
    ComPtr<IKiroField> type = rec->FindField("NormItemType");
    // A table without the field "NormItemType" counts as holding real norm items, just like a null
    // or 0 in it.
    return !type || type->IsNull() || type->GetAsInteger() == 0;
}
bool IsBQItem(IKiroRecord* rec) { return TableNamed(rec, "FBFX:BQItem"); }
bool IsBillItem(IKiroRecord* rec) { return IsBQItem(rec) || IsMeasureItem(rec); }
bool IsMeasureItem(IKiroRecord* rec) { return TableNamed(rec, "CSXM:MeasureItem"); }
bool IsResource(IKiroRecord* rec) { return TableNamed(rec, "Resource"); }
bool IsMixResLMM(IKiroRecord* rec) { return TableNamed(rec, "MixResLMM"); }

ComPtr<IUnknown> GetNormDBs(IPavoRegistry* registry) {
    if (!registry) return {};
    // An instance already registered is returned as it is, so library files added to the folder
    // afterwards are not noticed through this registry.
    if (ComPtr<IUnknown> found = registry->FindFirstInstance(kNormDBsService)) return found;
    ComPtr<TNormDBs> dbs = MakeCom<TNormDBs>(NormLibraryFolder());
    ComPtr<IUnknown> base(dbs->Identity());
    registry->AddInstance(kNormDBsService, base);
    return base;
}

ComPtr<IUnknown> GetBQDBs(IPavoRegistry* registry) {
    if (!registry) return {};
    if (ComPtr<IUnknown> found = registry->FindFirstInstance(kBQDBsService)) return found;
    ComPtr<TBQDBs> dbs = MakeCom<TBQDBs>(GetExePath() + "BQDB");
    ComPtr<IUnknown> base(dbs->Identity());
    registry->AddInstance(kBQDBsService, base);
    return base;
}

ComPtr<ILumo4BQDBInfo> GetProjectBQDBInfo(IPavoRegistry* registry) {
    ComPtr<ILumo4ProjectParam> param = GetProjectParam(registry);
    ComPtr<IKiroModel> model = param ? param->GetProjModel() : ComPtr<IKiroModel>();
    // A registered project without a model is treated like no project, so the information object
    // always has a model to read from.
    if (!model) return {};
    return ComPtr<ILumo4BQDBInfo>(MakeCom<TLumo4BQDBInfo>(model).Get());
}

void TLumo4ResourceImporter::DealSignleResMarketRate(IKiroRecord* res, int style) {
    HostTrace("DealSignleResMarketRate " + std::to_string(res ? res->GetID() : 0) + " " + std::to_string(style));
    // Both fields must exist, and a market price other than 0 is never overwritten. A null budget
    // price also ends the work, leaving a market price of null or 0 as it was.
    if (!res || !res->FindField("MarketPrice") || !res->FindField("BudgetPrice")) return;
    if (!res->IsNull("MarketPrice") && res->GetAsFloat("MarketPrice") != 0) return;
    if (res->IsNull("BudgetPrice")) return;
    double price = res->GetAsFloat("BudgetPrice");
    // For example, 12.346 becomes 1234.6, rounds to 1235 and is stored as 12.35. std::round takes
    // halves away from zero.
    if (style == 1) price = std::round(price * 100) / 100;
    res->SetAsFloat("MarketPrice", price);
}

void AdjustNormItemType(IUnknown* normDBs, IKiroRecord* rec) {
    HostTrace("AdjustNormItemType " + RecordLabel(rec));
    ComPtr<INormDBs> dbs = ComPtr<IUnknown>(normDBs).As<INormDBs>();
    // Any missing piece, be it a field, an identifier or the library itself, leaves the record's
    // type unchanged without an error.
    if (!dbs || !rec || !rec->FindField("NormItemType") || !rec->FindField("DBID") || !rec->FindField("DBItemID")) return;
    if (rec->IsNull("DBID") || rec->IsNull("DBItemID")) return;
    ComPtr<INormDB> db = dbs->FindNormDB(rec->GetAsInteger("DBID"));
    if (!db) return;
    // LocateItem throws while the query is closed, so it is opened first, and every path from here
    // on must close it exactly once.
    db->OpenItemQuery(-1, -1);
    try {
        ComPtr<IKiroModel> item = db->LocateItem(rec->GetAsInteger("DBItemID"), 0);
        ComPtr<IKiroTable> table = item ? item->GetDatabase(0)->FindTable("NormItem") : nullptr;
        if (table && table->GetRecordCount() == 1 && table->GetRecord(0)->FindField("NormItemType")) {
            ComPtr<IKiroRecord> found = table->GetRecord(0);
            // A null type in the library is passed on as null rather than 0, replacing whatever
            // the record held.
            if (found->IsNull("NormItemType")) rec->SetNull("NormItemType");
            else rec->SetAsInteger("NormItemType", found->GetAsInteger("NormItemType"));
        }
    } catch (...) {
        // Closes before passing the error on; otherwise the open count would stay raised and the
        // library's model would remain in memory.
        db->CloseItemQuery();
        throw;
    }
    db->CloseItemQuery();
}

void HandleNormCodes(IKiroTable* table) {
    HostTrace("HandleNormCodes " + (table ? table->GetName() : std::string("-")));
    ComPtr<IKiroFieldSchema> field = table ? table->GetSchemas()->Find("Code") : ComPtr<IKiroFieldSchema>();
    if (!field) return;
    // By position, found once: every record of the table has the field.
    const int index = field->GetIndex();
    for (int i = 0; i < table->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> r = table->GetRecord(i);
        // A null code stays null and is not turned into empty text.
        if (r->IsNullAt(index)) continue;
        const std::string code = r->GetAsStringAt(index);
        const std::size_t start = code.find_first_not_of(" \t");
        const std::size_t end = code.find_last_not_of(" \t");
        if (start == 0 && end + 1 == code.size()) continue;  // nothing to trim
        // For " 1-2 " start is 1 and end is 3, so three characters from position 1 remain. A code
        // of blanks only has no start and becomes empty.
        const std::string trimmed = start == std::string::npos ? std::string() : code.substr(start, end - start + 1);
        // An already empty code gets past the check above, since its start is npos and not 0; this
        // comparison spares it a needless write.
        if (trimmed != code) r->SetAsStringAt(index, trimmed);
    }
}

void DealNormItemCustomType(IPavoRegistry*, IKiroRecord* target, IKiroRecord* source) {
    // The label costs a table lookup and string building, so it is made only while tracing is on.
    if (HostTracing()) HostTrace("DealNormItemCustomType " + RecordLabel(target));
    CopyCustomType(target, source);
}

void DealResourceCustomType(IPavoRegistry*, IKiroRecord* target, IKiroRecord* source) {
    if (HostTracing()) HostTrace("DealResourceCustomType " + RecordLabel(target));
    CopyCustomType(target, source);
}
