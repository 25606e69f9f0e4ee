/*
 * Carries a takeoff file into the open project in two phases that share the preview model, the
 * source and the list of records to delete. Check resets that state and tests the source;
 * FillItems and FillMeasureItems then copy parent rows into the preview and compare them with the
 * project through the map tables. Compare adds the child rows of the ticked parents and hands the
 * update modes down. On import, Execute clears what is to be replaced, after which ImportNormItems
 * enters ticked norm items one by one and records which project record came from which takeoff id.
 */
#include "Lumo4EstiTypeIntfImpl.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "Lumo4CallFlags.h"
#include "Lumo4Business.h"
#include "KiroTransaction.h"
#include "Lumo4Common.h"
#include "Lumo4IDLists.h"
#include "Lumo4NormConv.h"
#include "Lumo4TofaBidIntfImpl.h"
#include "Lumo4TofaParentModes.h"
#include "PavoHost.h"
#include "VelaDialogs.h"
#include "VelaIntArrays.h"
#include "VelaRegExpr.h"

// Pairs a project table with the table that maps takeoff ids to its records and the field there
// that holds the project id. ClearMapTables and CheckMapTables walk the same array, so a new pair
// here is cleared and required at import as well; the array size has to grow with it.
const TTofaMapTableInfo kTofaMapTables[5] = {
    {"FBFX:BQItem", "TofaBQItemMap", "BQItemID"},
    {"FBFX:NormItem", "TofaBQNormItemMap", "NormItemID"},
    {"CSXM:MeasureItem", "TofaMeasureItemMap", "MeasureItemID"},
    {"CSXM:NormItem", "TofaMeasureNormItemMap", "NormItemID"},
    {"FBFX:BQWorkScope", "TofaBQWorkScopeMap", "BQWorkScopeID"},
};

// A table without a pair is a programming error rather than a state of the project, so it throws
// instead of giving an empty result. Callers can use the returned reference without testing it.
const TTofaMapTableInfo& GetMapTableInfo(const std::string& TableName) {
    for (const auto& info : kTofaMapTables)
        if (KiroSameText(info.TableName, TableName)) return info;
    throw ELumo4TofaError(FormatImportText(kNoMapTablePair, {TableName}));
}

// Turns a colon into a full stop unless a capital B stands right before it: "A:1-2" becomes
// "A.1-2", while "B:12" stays as it is. The loop starts at the second character because it looks
// one back, so a leading colon is kept.
std::string NormalizeNormCode(const std::string& Code) {
    std::string s = GetEnglishString(Code);
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i] == ':' && s[i - 1] != 'B') s[i] = '.';
    return s;
}

// Library ids win over the written code when both are present and positive: DBID 3 with DBItemID
// 45 gives "[3].[45]". With either field missing, null or not above zero, the code itself comes
// back.
std::string MakeLibraryNormCode(IKiroRecord* Rec) {
    std::string s = GetEnglishString(Rec->GetAsString("Code"));
    ComPtr<IKiroField> db = Rec->FindField("DBID");
    ComPtr<IKiroField> item = Rec->FindField("DBItemID");
    if (db && item && !db->IsNull() && !item->IsNull() && db->GetAsInteger() > 0 && item->GetAsInteger() > 0)
        s = "[" + std::to_string(db->GetAsInteger()) + "].[" + std::to_string(item->GetAsInteger()) + "]";
    return s;
}

// Cuts up to and including the first colon, so "B:12" gives "12". A code without a colon is
// returned whole.
std::string StripCodePrefix(const std::string& Code) {
    const std::size_t colon = Code.find(':');
    return colon == std::string::npos ? Code : Code.substr(colon + 1);
}

namespace {

std::string ShortName(IKiroTable* table) { return table ? table->GetLocalName() : std::string(); }

// Lets two records be compared although one keeps its quantity in "QuantityExpr" and the other in
// "Quantity": the preferred field is read where it exists, then the other one. A record with
// neither counts as 0.
double QuantityOf(IKiroRecord* rec, const std::string& preferred) {
    if (RecordHasField(rec, preferred.c_str())) return rec->GetAsFloat(preferred);
    const char* other = preferred == "QuantityExpr" ? "Quantity" : "QuantityExpr";
    return RecordHasField(rec, other) ? rec->GetAsFloat(other) : 0.0;
}

// The records of a view or table, held, so the table may change under the loop.
std::vector<ComPtr<IKiroRecord>> RecordsOf(IKiroView* view) {
    std::vector<ComPtr<IKiroRecord>> rows;
    rows.reserve(static_cast<std::size_t>(view->GetRecordCount()));
    for (int i = 0; i < view->GetRecordCount(); ++i) rows.push_back(view->GetRecord(i));
    return rows;
}

std::vector<ComPtr<IKiroRecord>> RecordsOf(IKiroTable* table) {
    std::vector<ComPtr<IKiroRecord>> rows;
    rows.reserve(static_cast<std::size_t>(table->GetRecordCount()));
    for (int i = 0; i < table->GetRecordCount(); ++i) rows.push_back(table->GetRecord(i));
    return rows;
}

// Ids of the ticked rows in ascending order. A preview without the table gives an empty list, so
// its children are simply not loaded.
std::vector<std::int64_t> SortedCheckedIDs(IKiroModel* preview, const char* tableName) {
    ComPtr<IKiroTable> table = FindTable(preview, tableName);
    std::vector<std::int64_t> ids;
    if (!table) return ids;
    ComPtr<IKiroView> view = table->CreateView("IsChecked", 0, 0);
    ids = GetRecordIDList(view.Get());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Whether a Boolean goes into a field of this data type as the integer
// 1 or 0 (a text field takes "True" or "False" instead).
bool HoldsBooleanAsNumber(TKiroDataType type) { return type == dtBoolean || type == dtInteger || type == dtFloat; }

// Whether a text column goes into the field as its text, unchanged: a plain
// value of a text type.
bool TakesTextAsIs(IKiroFieldSchema* schema, const TField& column) {
    const TKiroDataType type = schema->GetDataType();
    return column.DataType() == TDataPacketType::Text && schema->GetFieldKind() == fkValue &&
           (type == dtString || type == dtMemo);
}

// The text of float column `d`'s value `number`, as AsString gives it; a
// column that repeats a float makes its text once.
const std::string& FloatColumnText(const TField& d, double number, TColumnText& memo) {
    // The bit patterns are compared, not the numbers: 0.0 and -0.0 are equal as floats but can
    // read differently as text, so they must not share one stored text.
    const auto bits = std::bit_cast<std::uint64_t>(number);
    if (memo.holdsFloat && memo.floatBits == bits) return memo.text;
    // The flag goes down before the text is rebuilt. If AsStringTo throws halfway, the memo is
    // left empty instead of pairing the old bits with a damaged text that a later row would pick
    // up.
    memo.holdsFloat = false;
    d.AsStringTo(memo.text);
    memo.floatBits = bits;
    memo.holdsFloat = true;
    return memo.text;
}

// Assigns data-set field `d`, not null at the current row, to a new
// record's field at `field` by the preview field's kind; `number` is its
// value when it is a float column.
void AssignDataSetField(IKiroRecord* rec, int field, TKiroFieldKind kind, bool booleanAsNumber, const TField& d,
                        double number, TColumnText& memo) {
    // The kind of the preview field decides first and the type of the data-set column second. Keys
    // and links take an integer whatever the column type, and an expression takes text, so a float
    // column passes through the text memo on its way there.
    switch (kind) {
        case fkKey:
        case fkLink: rec->SetAsIntegerAt(field, d.AsInteger()); return;
        case fkExpression:
            if (d.DataType() == TDataPacketType::Float) rec->SetExpressionAt(field, FloatColumnText(d, number, memo));
            else rec->SetExpressionAt(field, d.AsString());
            return;
        default:
            switch (d.DataType()) {
                case TDataPacketType::Boolean:
                    if (booleanAsNumber) rec->SetAsIntegerAt(field, d.AsBoolean() ? 1 : 0);
                    else rec->GetField(field)->SetAsBoolean(d.AsBoolean());
                    return;
                case TDataPacketType::Integer: rec->SetAsIntegerAt(field, d.AsInteger()); return;
                case TDataPacketType::Float: rec->SetAsFloatAt(field, number); return;
                // A text is written from where the data set keeps it.
                case TDataPacketType::Text: rec->SetTextAt(field, d.TextInPlace()); return;
                default: rec->SetAsStringAt(field, d.AsString()); return;
            }
    }
}

// The row's item codes and names, each after a blank, for a message.
std::string DataSetRowText(const TClientDataSet& dataSet) {
    std::string text;
    for (int i = 0; i < dataSet.FieldCount(); ++i) {
        const TField& f = dataSet.Fields(i);
        if (f.FieldName().find("ItemCode") != std::string::npos || f.FieldName().find("ItemName") != std::string::npos)
            text += " " + f.AsString();
    }
    return text;
}

[[noreturn]] void RefuseDataSetRow(const TClientDataSet& dataSet) {
    throw ELumo4TofaError(FormatImportText(kRecordCannotImport, {DataSetRowText(dataSet)}));
}

// A float no quantity can hold (an infinity, NaN) would be stored as null.
void RequireFiniteValue(const TField& value, const TClientDataSet& dataSet) {
    if (value.DataType() == TDataPacketType::Float && !value.IsNull() && !std::isfinite(value.AsFloat()))
        RefuseDataSetRow(dataSet);
}

// A preview norm item whose work scope in the preview belongs to another
// bill item would be linked across items.
bool HasWorkScopeOfAnotherItem(IKiroRecord* rec, int bqWorkScopeID, int bqItemID, IKiroTable* scopes,
                               int scopeBQItemID) {
    // Missing link fields, an empty work-scope link or a scope that is not in the preview count as
    // no conflict. The test can therefore refuse a row only after the work scopes have been
    // loaded; see the load order in Compare.
    if (bqWorkScopeID < 0 || bqItemID < 0 || rec->IsNullAt(bqWorkScopeID) || !scopes) return false;
    ComPtr<IKiroRecord> scope = scopes->FindRecord(rec->GetAsIntegerAt(bqWorkScopeID));
    if (!scope) return false;
    // A work-scope table without the parent link is the platform's error.
    const bool scopeWithoutItem = scopeBQItemID >= 0 ? scope->IsNullAt(scopeBQItemID) : scope->IsNull("BQItemID");
    return scopeWithoutItem || rec->IsNullAt(bqItemID) ||
           scope->GetAsIntegerAt(scopeBQItemID) != rec->GetAsIntegerAt(bqItemID);
}

}  // namespace

// Shows the first kShownRowPrompts messages and merely counts the rest, so a file with many bad
// rows does not bury the user in dialogs. Close later reports that count in one message and starts
// the counters again.
void TTofaRowPrompts::Show(const std::string& text) {
    if (shown_ < kShownRowPrompts) {
        ++shown_;
        ShowPrompt(text);
    } else {
        ++unshown_;
    }
}

void TTofaRowPrompts::Close() {
    if (unshown_ > 0) ShowPrompt(FormatImportText(kMoreRecordsCannotImport, {std::to_string(unshown_)}));
    Reset();
}

void TTofaRowPrompts::Reset() {
    shown_ = 0;
    unshown_ = 0;
}

TLumo4EstiTypeIntfImpl::TLumo4EstiTypeIntfImpl(ComPtr<IPavoExtension> Ext_, const TLumo4BuildPolicy& Policy_)
    : Ext(std::move(Ext_)), Policy(Policy_) {
    // The field map is loaded once per object from the rule file and serves all later lookups in
    // GetTofaFieldName. Without it no data-set column could be matched to a preview field, so a
    // failed load ends the construction.
    LUMO4_CHECK(Ext);
    FieldMapModel = LoadKiroModel(GetKiroFilePathName(Ext.Get(), "ConfigRule", "TempKiro.Kiro"), kWritable, kExclusive);
    LUMO4_CHECK(FieldMapModel);
}

IPavoRegistry* TLumo4EstiTypeIntfImpl::Registry() const { return Ext->Registry().Get(); }

ComPtr<IKiroModel> TLumo4EstiTypeIntfImpl::ProjectModel() const { return RequireOpenProject(Ext.Get()); }

ComPtr<IKiroTable> TLumo4EstiTypeIntfImpl::RequireProjectTable(const std::string& Name) const {
    ComPtr<IKiroTable> table = FindTable(ProjectModel().Get(), Name);
    if (!table) throw ELumo4TofaError(FormatImportText(kMissingProjectTable, {Name}));
    return table;
}

// A missing table and a table that is not a property table raise the same error, so callers can
// use the result unchecked. The id of the last imported file lives here.
ComPtr<IKiroPropTable> TLumo4EstiTypeIntfImpl::InvisibleOptions() const {
    ComPtr<IKiroTable> table = FindTable(ProjectModel().Get(), "InvisibleOption");
    ComPtr<IKiroPropTable> props = table ? table.As<IKiroPropTable>() : ComPtr<IKiroPropTable>();
    if (!props) throw ELumo4TofaError(kMissingInvisibleOption);
    return props;
}

// An absent property and a null one both read as an empty text, which the callers take to mean
// that no import has been recorded yet.
std::string TLumo4EstiTypeIntfImpl::StoredTofaFileID() const {
    ComPtr<IKiroPropTable> props = InvisibleOptions();
    if (!props->HasProperty("TofaFileID") || props->IsNull("TofaFileID")) return "";
    return props->GetAsString("TofaFileID");
}

// Asks only when there are items, they came from a recorded import and that import was of another
// file. In the other cases ClearOnImport keeps the value Check gave it. An answer other than yes,
// including closing the dialog, sets it to false.
void TLumo4EstiTypeIntfImpl::ConfirmDeleteItemsOfOtherFile(IKiroTable* Items, const std::string& Question) {
    if (Items && Items->GetRecordCount() > 0 && !IsSameFile && !StoredTofaFileID().empty())
        ClearOnImport = ConfirmDlg(Question, false, 1) == mrYes;
}

void TLumo4EstiTypeIntfImpl::DeleteTitlesButRoot(IKiroTable* Titles) {
    if (!Titles) return;
    // Runs from the last record down to index 1, so a deletion does not shift the records still to
    // be visited. Record 0, the root title, stays.
    for (int i = Titles->GetRecordCount() - 1; i >= 1; --i) Titles->Delete(i);
}

// ---- checks and identity --------------------------------------------------

bool TLumo4EstiTypeIntfImpl::Check(ITofaBidIntf* Source) {
    LUMO4_CHECK(Source);
    // Every opening starts afresh: nothing that the preview of a file opened
    // before computed (its records to delete above all) may act on this one.
    DelList.clear();
    TempModel = nullptr;
    IsSameFile = false;
    ClearOnImport = false;
    Bid = Source;
    const std::string stored = StoredTofaFileID();
    const std::string guid = Source->GetProjectGUID();
    // A file without identity cannot be told from any other: nothing of the
    // project may be compared with it, cleared for it or mapped to it.
    if (guid.empty()) {
        ShowPrompt(kNoProjectGUID);
        return false;
    }
    // Compared after the empty id has been turned away: an empty id would equal the empty stored
    // id of a project without an import and pass for the same file.
    IsSameFile = KiroSameText(guid, stored);
    // The tests run in this order because the later ones rely on the earlier: the pricing mode
    // first, then the packed tables of a platform file, the norm library, and whether there is
    // anything to import. A test that gives false ends the check before the question about old
    // items is asked.
    if (!CheckPricingMode(Source->BidMode())) return false;
    if (Source->IsPlatformFile()) CheckPackedProject(Source);
    if (!CheckNormDB(Source)) return false;
    if (Source->IsProjectEmpty()) {
        ShowPrompt(kTofaFileEmpty);
        return false;
    }
    if (!CheckBQDB(Source->GetBQDBID())) return false;
    // Without a stored id the old items are due for clearing without a question.
    // ConfirmDeleteItemsOfOtherFile asks only when an id is stored, so the two rules do not
    // overlap; the value set here must come before ConfirmDeleteOldItems, which may replace it.
    ClearOnImport = StoredTofaFileID().empty();
    ConfirmDeleteOldItems();
    return true;
}

// Throws instead of prompting, and names the database when that is missing or the database and
// table when only the table is.
void TLumo4EstiTypeIntfImpl::RequirePackedTable(ITofaBidIntf* Source, const char* Database, const char* Table) {
    ComPtr<IKiroModel> model = Source->GetPlatformModel();
    ComPtr<IKiroDatabase> db = model ? model->FindDatabase(Database) : ComPtr<IKiroDatabase>();
    if (!db) throw ELumo4TofaError(FormatImportText(kMissingPackedDatabase, {Database}));
    if (!db->FindTable(Table)) throw ELumo4TofaError(FormatImportText(kMissingPackedTable, {Database, Table}));
}

bool TLumo4EstiTypeIntfImpl::IsSameFileID(ITofaBidIntf* Source) {
    LUMO4_CHECK(Source);
    return KiroSameText(Source->GetProjectGUID(), StoredTofaFileID());
}

// Accepts the same library, or two libraries that one row of the relation table lists together.
// With project library 5 and file library 8, a row "3,5,8" passes, while the rows "3,5" and "3,8"
// do not, because both ids must stand in the same row. A missing library list, library or relation
// column counts as not related.
bool TLumo4EstiTypeIntfImpl::CheckNormDB(ITofaBidIntf* Source) {
    const std::int64_t fileDB = Source->GetNormDBID();
    ComPtr<ILumo4ProjectParam> param = GetProjectParam(Registry());
    const std::int64_t projectDB = param ? param->GetNormDBID() : 0;
    if (fileDB == projectDB) return true;
    ComPtr<IUnknown> list = GetNormDBs(Registry());
    ComPtr<INormDBs> dbs = list ? list.As<INormDBs>() : ComPtr<INormDBs>();
    ComPtr<INormDB> db = dbs ? dbs->FindNormDB(projectDB) : ComPtr<INormDB>();
    ComPtr<IKiroTable> relations = db ? db->GetNormIDsTable() : ComPtr<IKiroTable>();
    if (relations && relations->GetSchemas()->Find("NormIDs")) {
        for (int i = 0; i < relations->GetRecordCount(); ++i) {
            const std::vector<std::int64_t> ids = StrToIntArray(relations->GetRecord(i)->GetAsString("NormIDs"), ",");
            const auto has = [&](std::int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
            if (has(projectDB) && has(fileDB)) return true;
        }
    }
    ShowPrompt(kNormDBDiffers);
    return false;
}

bool TLumo4EstiTypeIntfImpl::CheckBQDB(std::int64_t) { return true; }

void TLumo4EstiTypeIntfImpl::SaveTofaFileID(const std::string& FileID) {
    InvisibleOptions()->SetAsString("TofaFileID", FileID);
}

// Adds up the rows of the preview's business database, ticked or not. The measure choice list is
// left out because its rows are choices offered to the user, not rows to import. Before a preview
// is set the count is 0.
int TLumo4EstiTypeIntfImpl::GetCount() {
    if (!TempModel) return 0;
    ComPtr<IKiroDatabase> db = GetBusinessDatabase(TempModel.Get());
    int count = 0;
    for (int i = 0; db && i < db->GetTableCount(); ++i) {
        ComPtr<IKiroTable> table = db->GetTable(i);
        if (!KiroSameText(table->GetLocalName(), "Lumo4MeasureItem")) count += table->GetRecordCount();
    }
    return count;
}

// ---- map tables -------------------------------------------------------------

std::int64_t TLumo4EstiTypeIntfImpl::FindMappedItemID(std::int64_t ItemID, const std::string& TableName) {
    // Takes a takeoff id to the id of the project record made from it, or -1 when the map table or
    // the entry is missing. Callers hand the result straight to FindRecord, so -1 has to stay a
    // value that no project record uses.
    const TTofaMapTableInfo& info = GetMapTableInfo(TableName);
    ComPtr<IKiroTable> map = FindTable(ProjectModel().Get(), info.MapTable);
    if (!map) return -1;
    ComPtr<IKiroRecord> found = map->Locate("ItemID_Tofa", {std::to_string(ItemID)});
    return found ? found->GetAsInteger(info.KeyField) : -1;
}

// Settles which number identifies a row in the map tables. The "ID" field counts when it holds a
// value, since the record id of a preview row may be one the preview gave out; otherwise, or when
// the policy says so, the record id is used.
std::int64_t TLumo4EstiTypeIntfImpl::TakeoffIDOf(IKiroRecord* Row, bool FromPlatformFile) const {
    if (Policy.TakeoffIDIsRecordID) return Row->GetID();
    ComPtr<IKiroField> id = Row->FindField("ID");
    if (FromPlatformFile || (id && !id->IsNull())) return id && !id->IsNull() ? id->GetAsInteger() : Row->GetID();
    return Row->GetID();
}

void TLumo4EstiTypeIntfImpl::SetMappedItemID(IKiroRecord* Row, std::int64_t ProjectID, const std::string& TableName) {
    // Keeps the map one to one in both directions. Say takeoff 7 is now project record 40, while
    // an old entry still ties takeoff 3 to 40: that entry is removed, then the entry of 7 is set
    // to 40, or added if 7 had none.
    const std::int64_t takeoffID = TakeoffIDOf(Row, false);
    const TTofaMapTableInfo& info = GetMapTableInfo(TableName);
    ComPtr<IKiroTable> map = FindTable(ProjectModel().Get(), info.MapTable);
    if (!map) throw ELumo4TofaError(FormatImportText(kMissingProjectTable, {info.MapTable}));
    ComPtr<IKiroRecord> entry = map->Locate("ItemID_Tofa", {std::to_string(takeoffID)});
    // A record of another takeoff id that still holds the project id is
    // stale (its project record was replaced): it goes, so the id maps once.
    ComPtr<IKiroRecord> holder = map->Locate(info.KeyField, {std::to_string(ProjectID)});
    // The id comparison spares the entry of this very takeoff id. Without it, saving an unchanged
    // pair would remove the entry and then write to the removed record.
    if (holder && (!entry || holder->GetID() != entry->GetID())) map->Remove(holder.Get());
    if (entry) {
        entry->SetAsInteger(info.KeyField, ProjectID);
        return;
    }
    ComPtr<IKiroRecord> added = map->NewRecord();
    added->SetAsInteger(info.KeyField, ProjectID);
    added->SetAsInteger("ItemID_Tofa", takeoffID);
    map->Append(added.Get());
}

void TLumo4EstiTypeIntfImpl::ClearMapTables() {
    // A repeated import of the same file needs the map to find the records it is to update.
    // Entries of another file would tie its ids to unrelated new rows, so they go.
    if (IsSameFile) return;
    ComPtr<IKiroModel> project = ProjectModel();
    for (const auto& info : kTofaMapTables)
        if (ComPtr<IKiroTable> map = FindTable(project.Get(), info.MapTable)) map->Clear();
}

void TLumo4EstiTypeIntfImpl::CheckMapTables() {
    ComPtr<IKiroModel> project = ProjectModel();
    for (const auto& info : kTofaMapTables)
        if (!FindTable(project.Get(), info.MapTable))
            throw ELumo4TofaError(FormatImportText(kMissingProjectTable, {info.MapTable}));
}

void TLumo4EstiTypeIntfImpl::StepProgress() {
    ++ProgressCount;
    if (Progress) Progress(ProgressCount);
}

// ---- the start of every import ---------------------------------------------

void TLumo4EstiTypeIntfImpl::Execute(IKiroModel* TempModel_, const TTofaProgress& Progress_) {
    LUMO4_CHECK(TempModel_);
    // Must come first: a project without the map tables is refused before anything in it has been
    // deleted.
    CheckMapTables();
    DeleteOldItems();
    ClearMapTables();
    ProgressCount = 0;
    // The preview has to be set before DeleteListedRecords, which looks up the ticks in it. The
    // progress count starts from zero here, so the steps that follow this call belong to one
    // import.
    TempModel = TempModel_;
    Progress = Progress_;
    DeleteListedRecords();
}

void TLumo4EstiTypeIntfImpl::DeleteListedRecords() {
    ComPtr<IKiroModel> project = ProjectModel();
    for (const TDelRecordNode& node : DelList) {
        // Only a ticked row replaces its old record; an unticked one keeps it.
        ComPtr<IKiroTable> preview = FindTable(TempModel.Get(), node.TempTableName);
        ComPtr<IKiroRecord> row = preview ? preview->FindRecord(node.TempID) : ComPtr<IKiroRecord>();
        if (!row || !row->GetAsBoolean("IsChecked")) continue;
        ComPtr<IKiroTable> table = FindTable(project.Get(), node.TableName);
        // The record is looked up again because it may already be gone, removed by DeleteOldItems
        // or as a detail of a record deleted earlier in this loop.
        if (table && table->FindRecord(node.ID)) table->DeleteWithDetails({node.ID});
    }
}

// Does nothing unless a derived type links its records. InputNormItem calls it before the append
// and again at its end, so an override must give the same result when run twice on one record.
void TLumo4EstiTypeIntfImpl::SetParentIDs(std::int64_t, std::int64_t, IKiroRecord*) {}

// True tells ImportNormItems to skip the row; false lets the row go on with the ids written to the
// two references. Here they stay as the caller set them, at -1.
bool TLumo4EstiTypeIntfImpl::FindNewParent(IKiroRecord*, std::int64_t&, std::int64_t&) { return false; }

// A code without a colon makes the row a resource, while a code with one leaves the type alone.
// Where the code comes as plain text it is read from the column without a copy, otherwise from the
// record, which must then have its code already; PlanFillSteps sees to that order. An unfilled
// code has no colon and so marks the row.
void TLumo4EstiTypeIntfImpl::MarkNormItemType(IKiroRecord* rec, const TDataSetColumns& Columns) {
    // Both positions are found only for a norm-item table.
    if (Columns.code < 0 || Columns.normItemType < 0) return;
    switch (Columns.codeSource) {
        case csColumn:
            if (Columns.codeColumn->TextInPlace().find(':') != std::string_view::npos) return;
            break;
        case csNone: break;
        case csRecord:
            if (rec->GetAsStringAt(Columns.code).find(':') != std::string::npos) return;
            break;
    }
    rec->SetAsIntegerAt(Columns.normItemType, kNormItemTypeResource);
}

// ---- preview fill ------------------------------------------------------------

std::string TLumo4EstiTypeIntfImpl::GetTofaFieldName(const std::string& Name, const std::string& TableName) {
    // An empty result means that the preview field has no counterpart in the takeoff and is not
    // filled from it. A missing map table gives that for the whole table.
    ComPtr<IKiroTable> map = FindTable(FieldMapModel.Get(), TableName);
    if (!map) return "";
    ComPtr<IKiroRecord> row = map->Locate("Lumo4FieldName", {Name});
    return row ? row->GetAsString("TofaFieldName") : std::string();
}

void TLumo4EstiTypeIntfImpl::ApplyPreviewDefaults(IKiroRecord* Rec) {
    // Only null fields are touched, so a mode or a tick that came with the source record is kept.
    // The IsNull test runs after the field has been found, because tables differ in which of these
    // fields they have.
    for (const char* mode : {"UpdateMode", "NormItemUpdateMode"})
        if (ComPtr<IKiroField> f = Rec->FindField(mode); f && f->IsNull()) f->SetAsInteger(0);
    if (ComPtr<IKiroField> f = Rec->FindField("IsChecked"); f && f->IsNull()) f->SetAsBoolean(true);
}

// Keeps the unit's factor visible in the expression instead of multiplying it out: a quantity of
// 12.5 with factor 100 becomes "12.5 * 100". A factor of -1 stands for none, and under the plain
// policy the quantity is taken as it is.
std::string TLumo4EstiTypeIntfImpl::PlatformQuantityText(IKiroRecord* Source) const {
    const std::string quantity = Source->GetAsString("Quantity");
    if (Policy.PackedProjectTakenPlain) return quantity;
    const int factor = RecordHasField(Source, "Unit") ? GetUnitBasicFactor(Source->GetAsString("Unit")) : -1;
    return factor == -1 ? quantity : quantity + " * " + std::to_string(factor);
}

// Resolves names to positions and columns once per load, so that CopyDataSetRow does no lookup by
// name per row. The result holds pointers into the data set and must not outlive it. A position of
// -1 means that the table has no such field.
TLumo4EstiTypeIntfImpl::TDataSetColumns TLumo4EstiTypeIntfImpl::DataSetColumnsOf(const TClientDataSet& DataSet,
                                                                                IKiroTable* Table) {
    TDataSetColumns columns;
    const std::string tableName = Table->GetName();
    ComPtr<IKiroFieldSchemas> schemas = Table->GetSchemas();
    for (int i = 0; i < schemas->GetCount(); ++i) {
        ComPtr<IKiroFieldSchema> schema = schemas->GetItem(i);
        const std::string tofaName = GetTofaFieldName(schema->GetName(), tableName);
        if (tofaName.empty()) continue;
        // A field that the map names but this data set lacks is left out of the plan, so files
        // with fewer columns still load.
        if (const TField* d = DataSet.FindField(tofaName))
            columns.filled.push_back({i, schema->GetFieldKind(), HoldsBooleanAsNumber(schema->GetDataType()),
                                      TakesTextAsIs(schema.Get(), *d), d});
    }
    const auto position = [](IKiroFieldSchemas* fields, const char* name) {
        ComPtr<IKiroFieldSchema> field = fields->Find(name);
        return field ? field->GetIndex() : -1;
    };
    columns.updateMode = position(schemas.Get(), "UpdateMode");
    columns.normItemUpdateMode = position(schemas.Get(), "NormItemUpdateMode");
    columns.isChecked = position(schemas.Get(), "IsChecked");
    if (columns.isChecked >= 0) columns.isCheckedAsNumber = HoldsBooleanAsNumber(schemas->GetItem(columns.isChecked)->GetDataType());
    columns.dbID = position(schemas.Get(), "DBID");
    columns.bqWorkScopeID = position(schemas.Get(), "BQWorkScopeID");
    columns.bqItemID = position(schemas.Get(), "BQItemID");
    // Only a table that has both links can tie a norm item to the scope of another item, so the
    // scope table is looked up for such a table alone.
    if (columns.bqWorkScopeID >= 0 && columns.bqItemID >= 0) {
        ComPtr<IKiroDatabase> db = Table->GetDatabase();
        columns.workScopes = db ? db->FindTable("FBFX:BQWorkScope") : ComPtr<IKiroTable>();
        if (columns.workScopes) columns.scopeBQItemID = position(columns.workScopes->GetSchemas().Get(), "BQItemID");
    }
    // The local name is compared, so the norm items of bill items and of measure items are both
    // treated this way.
    if (KiroSameText(ShortName(Table), "NormItem")) {
        columns.code = position(schemas.Get(), "Code");
        columns.normItemType = position(schemas.Get(), "NormItemType");
    }
    PlanFillSteps(columns);
    return columns;
}

// The fields named for the defaults, the library id and the type differ
// from each other and from the work-scope links, so per field the writes
// keep their order (column, default, id, type) and every read sees what it
// saw when the steps went column by column first.
void TLumo4EstiTypeIntfImpl::PlanFillSteps(TDataSetColumns& Columns) {
    std::vector<TFillStep>& steps = Columns.steps;
    // Gives one step per field: a field that has both a column and a default shares a step, which
    // lets the default see whether the column left it null. The reference points into a vector
    // that may grow, so it has to be used at once and not kept across another call.
    const auto stepAt = [&](int field) -> TFillStep& {
        for (TFillStep& step : steps)
            if (step.field == field) return step;
        return steps.emplace_back(TFillStep{field});
    };
    for (std::size_t i = 0; i < Columns.filled.size(); ++i) stepAt(Columns.filled[i].field).filled = static_cast<int>(i);
    for (int mode : {Columns.updateMode, Columns.normItemUpdateMode})
        if (mode >= 0) stepAt(mode).fallback = TFillStep::dfZero;
    if (Columns.isChecked >= 0) stepAt(Columns.isChecked).fallback = TFillStep::dfChecked;
    if (Columns.dbID >= 0) stepAt(Columns.dbID).dbID = true;
    const bool marksType = Columns.code >= 0 && Columns.normItemType >= 0;
    // Chooses where the code is read for the type test. No column gives csNone; a column taken
    // unchanged as text can be read directly, before the field is written. For the rest the value
    // stored in the record decides, since storing may change its text.
    if (marksType) {
        const auto code = std::find_if(Columns.filled.begin(), Columns.filled.end(),
                                       [&](const TFilledField& f) { return f.field == Columns.code; });
        if (code == Columns.filled.end()) {
            Columns.codeSource = csNone;
        } else if (code->takesTextAsIs) {
            Columns.codeSource = csColumn;
            Columns.codeColumn = code->column;
        }
    }
    // When the code must be read from the record but its field lies after the type field, a step
    // in field order would look at a code not yet written. With the code at 6 and the type at 4
    // the mark waits until the loop ends; with the code at 2 it runs as a normal step.
    Columns.markTypeLast = marksType && Columns.codeSource == csRecord && Columns.code > Columns.normItemType;
    if (marksType && !Columns.markTypeLast) stepAt(Columns.normItemType).normItemType = true;
    std::stable_sort(steps.begin(), steps.end(), [](const TFillStep& a, const TFillStep& b) { return a.field < b.field; });
}

ComPtr<IKiroRecord> TLumo4EstiTypeIntfImpl::CopyDataSetRow(TClientDataSet& DataSet, std::int64_t DBID,
                                                           IKiroTable* Table, const TDataSetColumns& Columns) {
    ComPtr<IKiroRecord> rec = Table->NewRecord();
    // Every value is in before the append, so the record's block is sized
    // once and the table sizes the next record's block by it; in field
    // order, so that no value moves the ones after it.
    for (const TFillStep& step : Columns.steps) {
        // Starts true because a field without a column is still null in a new record. For a filled
        // field it is worked out again below, after the write.
        bool filledNull = true;
        if (step.filled >= 0) {
            const TFilledField& filled = Columns.filled[static_cast<std::size_t>(step.filled)];
            const TField& column = *filled.column;
            // A null value leaves the field as the new record has it: null.
            if (!column.IsNull()) {
                // A float no quantity can hold (an infinity, NaN) would be
                // stored as null; it is read once, for the check and the write.
                const double number = column.DataType() == TDataPacketType::Float ? column.AsFloat() : 0.0;
                // Outside the try on purpose: the refusal has to reach the caller, whereas the
                // catch below would swallow it and let the row in without its number. Columns that
                // are not floats carry 0.0 and pass.
                if (!std::isfinite(number)) RefuseDataSetRow(DataSet);
                try {
                    AssignDataSetField(rec.Get(), filled.field, filled.kind, filled.booleanAsNumber, column, number,
                                       filled.text);
                } catch (const std::exception&) {
                    // One value that does not fit leaves that field; the row goes on.
                }
            }
            // Read back from the record rather than from the column, so a value that failed to fit
            // gets the default just like a null one. Fields without a default skip the read.
            filledNull = step.fallback != TFillStep::dfNone && rec->IsNullAt(step.field);
        }
        if (step.fallback != TFillStep::dfNone && filledNull) {
            if (step.fallback == TFillStep::dfZero) rec->SetAsIntegerAt(step.field, 0);
            else if (Columns.isCheckedAsNumber) rec->SetAsIntegerAt(step.field, 1);
            else rec->GetField(step.field)->SetAsBoolean(true);
        }
        // Written after the column's value, so the library id of the load replaces an id that the
        // file itself carries.
        if (step.dbID) rec->SetAsIntegerAt(step.field, DBID);
        if (step.normItemType) MarkNormItemType(rec.Get(), Columns);
    }
    if (Columns.markTypeLast) MarkNormItemType(rec.Get(), Columns);
    // Checked before the append, so a refused row leaves nothing behind in the preview table.
    if (HasWorkScopeOfAnotherItem(rec.Get(), Columns.bqWorkScopeID, Columns.bqItemID, Columns.workScopes.Get(),
                                  Columns.scopeBQItemID))
        RefuseDataSetRow(DataSet);
    // A record that the table will not take becomes the same refusal as a bad value, which lets
    // the callers catch one exception type, report the row and go on.
    try {
        Table->Append(rec.Get());
    } catch (const std::exception&) {
        RefuseDataSetRow(DataSet);
    }
    return rec;
}

ComPtr<IKiroTable> TLumo4EstiTypeIntfImpl::FillItems(IKiroModel* Preview, ITofaBidIntf* Source) {
    ComPtr<IKiroTable> table = FindTable(Preview, "FBFX:BQItem");
    LUMO4_CHECK(table);
    // The prompt counters run on through FillMeasureItems and the child rows up to Compare, which
    // closes them. Resetting them here alone makes the limit apply to one opening of a file as a
    // whole.
    RowPrompts.Reset();
    if (Source) FillFromDataSet(table.Get(), Source, &TLumo4EstiTypeIntfImpl::CompareWithProject, false);
    return table;
}

ComPtr<IKiroTable> TLumo4EstiTypeIntfImpl::FillMeasureItems(IKiroModel* Preview, ITofaBidIntf* Source) {
    ComPtr<IKiroTable> table = FindTable(Preview, "CSXM:MeasureItem");
    LUMO4_CHECK(table);
    if (Source) {
        // The choice list must exist before the rows are filled, because the row action searches
        // it for a matching description.
        BuildMeasureChoiceList(Preview);
        FillFromDataSet(table.Get(), Source, &TLumo4EstiTypeIntfImpl::FindMeasureItemByDescription, true);
    }
    return table;
}

void TLumo4EstiTypeIntfImpl::BuildMeasureChoiceList(IKiroModel* Preview) {
    ComPtr<IKiroTable> list = FindTable(Preview, "CSXM:Lumo4MeasureItem");
    if (!list) return;
    ComPtr<IKiroTable> items = GetMeasureItemTable(ProjectModel().Get());
    if (items) {
        // Only leaves are offered: an item that another one names as its PID is a heading. With
        // item 1 and items 2 and 3 below it, 2 and 3 enter the list. Items without a description
        // are skipped, as they could not be told apart or found by text.
        std::set<std::int64_t> parents;
        const bool hasPID = items->GetSchemas()->Find("PID") != nullptr;
        for (int i = 0; hasPID && i < items->GetRecordCount(); ++i) {
            ComPtr<IKiroRecord> r = items->GetRecord(i);
            if (!r->IsNull("PID")) parents.insert(r->GetAsInteger("PID"));
        }
        for (int i = 0; i < items->GetRecordCount(); ++i) {
            ComPtr<IKiroRecord> p = items->GetRecord(i);
            if (parents.count(p->GetID()) || p->GetAsString("Description").empty()) continue;
            ComPtr<IKiroRecord> row = list->NewRecord();
            AssignRecordOnlyValue(row.Get(), p.Get(), kTakeSourceID, kCopyLinks, kRaiseErrors);
            row->SetAsInteger("Lumo4MeasureItemID", p->GetID());
            list->Append(row.Get());
        }
    }
    ComPtr<IKiroRecord> empty = list->NewRecord();
    empty->SetAsString("Description", kEmptyChoice);
    // Inserted at the front after the others have been added, so that index 0 is the empty choice;
    // FindMeasureItemByDescription relies on this and starts at 1.
    list->Insert(0, empty.Get());
}

void TLumo4EstiTypeIntfImpl::FillFromDataSet(IKiroTable* Table, ITofaBidIntf* Source, TRowAction RowAction,
                                             bool Measure) {
    LUMO4_CHECK(Table);
    // The source is noted before the rows are filled, because CompareRecord checks its file id
    // through this field.
    Bid = Source;
    if (Source->IsPlatformFile()) {
        FillFromPlatformModel(Table, Source, RowAction, Measure);
        return;
    }
    TClientDataSet dataSet;
    Source->LoadBillItems(&dataSet);
    if (dataSet.IsEmpty()) return;
    const std::int64_t dbID = Source->GetBQDBID();
    const bool bidFile = Source->BidMode() == kBidModeBid;
    const TDataSetColumns columns = DataSetColumnsOf(dataSet, Table);
    const TField& measureFlag = dataSet.FieldByName("CsxmFlag");
    // A bid file without the bid quantity fails at its first row of the kind.
    const TField* bidQuantityField = bidFile ? dataSet.FindField("ZBSQty") : nullptr;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        // Bill rows and measure rows share one data set. The two fills both walk it and take the
        // rows whose flag fits.
        if (measureFlag.AsBoolean() != Measure) continue;
        // Stands outside the try so that the missing column ends the fill with its own error and
        // is not reported as one bad row after another.
        if (bidFile && !bidQuantityField) dataSet.FieldByName("ZBSQty");
        ComPtr<IKiroRecord> rec;
        try {
            // The bid quantity is written after the row is already in the table, so an unusable
            // one has to be refused here, before the copy.
            if (bidFile) RequireFiniteValue(*bidQuantityField, dataSet);
            rec = CopyDataSetRow(dataSet, dbID, Table, columns);
        } catch (const ELumo4TofaError& e) {
            RowPrompts.Show(e.what());
            continue;
        }
        // In a bid file the bid quantity replaces the one copied from the mapped columns. This
        // happens before the row action, so the comparison with the project sees the quantity that
        // would be imported.
        if (bidFile) {
            const TField& bidQuantity = *bidQuantityField;
            if (!bidQuantity.IsNull()) {
                // A measure row's quantity is a plain value beside its expression.
                if (RecordHasField(rec.Get(), "QuantityExpr")) rec->SetExpression("QuantityExpr", bidQuantity.AsString());
                if (Measure && RecordHasField(rec.Get(), "Quantity")) rec->SetAsFloat("Quantity", bidQuantity.AsFloat());
            }
        }
        (this->*RowAction)(rec.Get(), false);
    }
}

void TLumo4EstiTypeIntfImpl::FillFromPlatformModel(IKiroTable* Table, ITofaBidIntf* Source, TRowAction RowAction,
                                                   bool Measure) {
    ComPtr<IKiroModel> model = Source->GetPlatformModel();
    ComPtr<IKiroDatabase> db = model ? model->FindDatabase("Lumo") : ComPtr<IKiroDatabase>();
    ComPtr<IKiroTable> source = db ? db->FindTable("BQItem") : ComPtr<IKiroTable>();
    LUMO4_CHECK(source);
    for (const ComPtr<IKiroRecord>& s : RecordsOf(source.Get())) {
        // The packed table also holds both kinds of item, told apart by this flag.
        if (s->GetAsBoolean("IsMeasureItem") != Measure) continue;
        ComPtr<IKiroRecord> rec = Table->NewRecord();
        // The preview row keeps the id of its packed record. The norm items are later selected by
        // that id and linked to it, so a fresh id would leave them without a parent.
        rec->SetID(s->GetID());
        AssignRecordWithExpr(rec.Get(), s.Get(), kKeepDestID, kIgnoreErrors);
        if (RecordHasField(rec.Get(), "Code") && !Policy.PackedProjectTakenPlain) {
            const std::string code = rec->GetAsString("Code");
            const std::size_t bracket = code.find(']');
            // Cuts a bracketed prefix up to the first closing bracket: "[12]0101" becomes "0101".
            // A code without a bracket stays as it is.
            if (bracket != std::string::npos) rec->SetAsString("Code", code.substr(bracket + 1));
        }
        if (RecordHasField(rec.Get(), "QuantityExpr")) rec->SetExpression("QuantityExpr", PlatformQuantityText(s.Get()));
        ApplyPreviewDefaults(rec.Get());
        Table->Append(rec.Get());
        // Runs after the append, since the comparison asks the row for its table and id. Under the
        // plain policy no comparison takes place and the rows keep their default mode.
        if (!Policy.PackedProjectTakenPlain) (this->*RowAction)(rec.Get(), true);
    }
}

void TLumo4EstiTypeIntfImpl::CompareWithProject(IKiroRecord* Rec, bool FromPlatformFile) {
    CompareRecord(Rec, GetMainTable(ProjectModel().Get()).Get(), FromPlatformFile);
}

void TLumo4EstiTypeIntfImpl::FindMeasureItemByDescription(IKiroRecord* Rec, bool FromPlatformFile) {
    ComPtr<IKiroTable> list = FindTable(Rec->GetTable()->GetModel().Get(), "CSXM:Lumo4MeasureItem");
    const std::string desc = Rec->GetAsString("Description");
    // The first row is the choice "[空]", which stands for no project item.
    for (int i = 1; list && !desc.empty() && i < list->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> row = list->GetRecord(i);
        // The choice has to contain the row's description, and the first hit wins: "Scaffold"
        // finds "Scaffold, outer", but not the other way round. An empty description would be
        // found in every text, which is why the loop shuts it out.
        if (row->GetAsString("Description").find(desc) != std::string::npos) {
            Rec->SetAsInteger("Lumo4MeasureItemID", row->GetID());
            break;
        }
    }
    CompareRecord(Rec, GetMeasureItemTable(ProjectModel().Get()).Get(), FromPlatformFile);
}

void TLumo4EstiTypeIntfImpl::CompareRecord(IKiroRecord* TempRec, IKiroTable* ProjectTable, bool FromPlatformFile) {
    // The map tables describe the previously imported file. For another file the ids would match
    // by chance, so its rows keep their default mode.
    if (Bid && !IsSameFileID(Bid.Get())) return;
    const std::int64_t takeoffID = TakeoffIDOf(TempRec, FromPlatformFile);
    LUMO4_CHECK(ProjectTable);
    const std::string qtyField = ProjectTable->GetSchemas()->Find("QuantityExpr") ? "QuantityExpr" : "Quantity";
    // A takeoff id without a map entry, or one whose project record has since been deleted, both
    // end up as a new row.
    ComPtr<IKiroRecord> p = ProjectTable->FindRecord(FindMappedItemID(takeoffID, ProjectTable->GetName()));
    if (!p) {
        TempRec->SetAsInteger("UpdateMode", kUpdateModeNew);
        return;
    }
    ComPtr<IKiroTable> tempTable = TempRec->GetTable();
    // The same code makes it the same item; for a measure item the same description will do as
    // well, even if its code differs.
    const bool sameItem = KiroSameText(p->GetAsString("Code"), TempRec->GetAsString("Code")) ||
                          (tempTable->GetName() == "CSXM:MeasureItem" &&
                           KiroSameText(p->GetAsString("Description"), TempRec->GetAsString("Description")));
    if (sameItem) {
        // Quantities are compared with a tolerance, so rounding does not count as a change: 12.5
        // and 12.500001 are equal, 12.5 and 12.5001 are not. An unchanged row keeps the mode it
        // has.
        const bool unchanged = KiroSameText(p->GetAsString("Description"), TempRec->GetAsString("Description")) &&
                               KiroSameText(p->GetAsString("Unit"), TempRec->GetAsString("Unit")) &&
                               std::fabs(QuantityOf(p.Get(), qtyField) - QuantityOf(TempRec, qtyField)) < 0.00001;
        if (!unchanged) TempRec->SetAsInteger("UpdateMode", kUpdateModeChanged);
        return;
    }
    // The id now stands for a different item. A measure item is left alone in that case, while
    // another row becomes new and its old project record is listed for deletion. The deletion
    // itself waits for the import and depends on the row's tick.
    if (KiroSameText(ShortName(tempTable.Get()), "MeasureItem")) return;
    TempRec->SetAsInteger("UpdateMode", kUpdateModeNew);
    DelList.push_back({ProjectTable->GetName(), p->GetID(), tempTable->GetName(), TempRec->GetID()});
}

// ---- child rows -----------------------------------------------------------------

void TLumo4EstiTypeIntfImpl::Compare(IKiroModel* Preview, ITofaBidIntf* Source) {
    LUMO4_CHECK(Preview && Source);
    TempModel = Preview;
    Bid = Source;
    // The ticks are read now, so child rows are loaded for the parents ticked at this moment.
    std::vector<std::int64_t> bqIDs = SortedCheckedIDs(Preview, "FBFX:BQItem");
    std::vector<std::int64_t> measureIDs = SortedCheckedIDs(Preview, "CSXM:MeasureItem");
    if (Policy.CompareRemovesSameIDs) {
        RemoveSameIDs(bqIDs);
        RemoveSameIDs(measureIDs);
    }
    // The child rows load whole or not at all: a preview with part of them
    // would import part of an item.
    try {
        RunInTransaction(Preview, [&] {
            if (Source->IsPlatformFile()) {
                FillChildRowsFromPlatformModel(bqIDs, measureIDs);
            } else {
                LoadPreviewTable(bqIDs, "FBFX:BQSpec", &ITofaBidIntf::LoadBillItemAttrs, Source->GetBQDBID());
                // The work scopes have to be in the preview before the norm items: CopyDataSetRow
                // looks a norm item's scope up there to see whether it belongs to the same bill
                // item, and a scope that is not found counts as no conflict.
                LoadPreviewTable(bqIDs, "FBFX:BQWorkScope", &ITofaBidIntf::LoadBillWorkItems, Source->GetBQDBID());
                LoadPreviewTable(bqIDs, "FBFX:NormItem", &ITofaBidIntf::LoadNormItems, Source->GetNormDBID());
                LoadPreviewTable(measureIDs, "CSXM:NormItem", &ITofaBidIntf::LoadNormItems, Source->GetNormDBID());
            }
        });
    } catch (...) {
        // The transaction undoes the rows, but not the prompt counters. Closing them here reports
        // the uncounted rows before the error goes on and keeps them out of the next opening.
        RowPrompts.Close();
        throw;
    }
    // The rows of the whole opening left unshown, counted once.
    RowPrompts.Close();
    SetSource(Preview, Source);
}

void TLumo4EstiTypeIntfImpl::LoadPreviewTable(const std::vector<std::int64_t>& IDs, const std::string& TableName,
                                              TLoader Loader, std::int64_t DBID) {
    TClientDataSet dataSet;
    (Bid.Get()->*Loader)(&dataSet);
    // Returns before the table is looked up, so a source without such rows does not need the
    // preview table. Clear runs only once there is something to load.
    if (dataSet.IsEmpty()) return;
    ComPtr<IKiroTable> table = FindTable(TempModel.Get(), TableName);
    LUMO4_CHECK(table);
    table->Clear();
    LoadDataSetRows(table.Get(), dataSet, IDs, DBID, GetParentIDFieldName());
}

void TLumo4EstiTypeIntfImpl::LoadDataSetRows(IKiroTable* Table, TClientDataSet& DataSet,
                                             const std::vector<std::int64_t>& IDs, std::int64_t DBID,
                                             const std::string& KeyField) {
    const TDataSetColumns columns = DataSetColumnsOf(DataSet, Table);
    // An empty key name switches the parent test off, and rows are then taken whatever their
    // parent. Otherwise only rows whose parent id is among the ticked ones are copied.
    const TField* key = KeyField.empty() || DataSet.IsEmpty() ? nullptr : &DataSet.FieldByName(KeyField);
    // The ticked parents hashed once; each row's parent is one probe.
    const std::unordered_set<std::int64_t> parents = key ? std::unordered_set<std::int64_t>(IDs.begin(), IDs.end())
                                                         : std::unordered_set<std::int64_t>();
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
        if (key && !parents.count(key->AsInteger())) continue;
        try {
            CopyDataSetRow(DataSet, DBID, Table, columns);
        } catch (const ELumo4TofaError& e) {
            RowPrompts.Show(e.what());
        }
    }
}

void TLumo4EstiTypeIntfImpl::FillChildRowsFromPlatformModel(const std::vector<std::int64_t>& BQIDs,
                                                            const std::vector<std::int64_t>& MeasureIDs) {
    ComPtr<IKiroModel> model = Bid->GetPlatformModel();
    ComPtr<IKiroDatabase> db = model ? model->FindDatabase("Lumo") : ComPtr<IKiroDatabase>();
    LUMO4_CHECK(db);
    ComPtr<IKiroTable> norms = db->FindTable("NormItem");
    // The norm items of each item, in the table's order: gathered in one
    // pass when their item link holds integers, else selected by the filter
    // item by item.
    ComPtr<IKiroFieldSchema> link = norms ? norms->GetSchemas()->Find("BQItemID") : ComPtr<IKiroFieldSchema>();
    // Reading the link by position as an integer is valid only for a link field or an integer
    // field. Anything else gives -1 and sends the lookup to the filter.
    const int linkAt = link && (link->GetFieldKind() == fkLink || link->GetDataType() == dtInteger) ? link->GetIndex() : -1;
    std::optional<std::unordered_map<std::int64_t, std::vector<ComPtr<IKiroRecord>>>> normsByItem;
    const auto normsOf = [&](std::int64_t parentID) {
        if (linkAt < 0) return RecordsOf(norms->CreateView("BQItemID = " + std::to_string(parentID), 0, 0).Get());
        // The grouping is built at the first request, so a preview without ticked parents costs no
        // pass over the norm items. Norm items with a null link belong to no parent and are left
        // out.
        if (!normsByItem) {
            normsByItem.emplace();
            for (int i = 0; i < norms->GetRecordCount(); ++i) {
                ComPtr<IKiroRecord> norm = norms->GetRecord(i);
                if (!norm->IsNullAt(linkAt)) (*normsByItem)[norm->GetAsIntegerAt(linkAt)].push_back(norm);
            }
        }
        const auto it = normsByItem->find(parentID);
        return it == normsByItem->end() ? std::vector<ComPtr<IKiroRecord>>() : it->second;
    };
    const auto copyNorms = [&](const char* destName, const char* parentField, std::int64_t parentID) {
        ComPtr<IKiroTable> dest = FindTable(TempModel.Get(), destName);
        LUMO4_CHECK(dest);
        if (!norms) return;
        for (const ComPtr<IKiroRecord>& s : normsOf(parentID)) {
            ComPtr<IKiroRecord> rec = dest->NewRecord();
            rec->SetID(s->GetID());
            AssignRecordWithExpr(rec.Get(), s.Get(), kKeepDestID, kIgnoreErrors);
            // In the packed file the link to the parent is "BQItemID" for both kinds of item. The
            // preview keeps the children of measure items under "MeasureItemID", so the link is
            // written under the name that the target table uses.
            rec->SetAsInteger(parentField, parentID);
            if (RecordHasField(rec.Get(), "QuantityExpr")) rec->SetExpression("QuantityExpr", PlatformQuantityText(s.Get()));
            ApplyPreviewDefaults(rec.Get());
            dest->Append(rec.Get());
        }
    };
    for (std::int64_t b : BQIDs) copyNorms("FBFX:NormItem", "BQItemID", b);
    for (std::int64_t m : MeasureIDs) copyNorms("CSXM:NormItem", "MeasureItemID", m);
    const auto copyRows = [&](IKiroTable* source, const char* destName, const std::string& filter) {
        ComPtr<IKiroTable> dest = FindTable(TempModel.Get(), destName);
        if (!source || !dest) return;
        ComPtr<IKiroView> rows = source->CreateView(filter, 0, 0);
        for (const ComPtr<IKiroRecord>& s : RecordsOf(rows.Get())) {
            ComPtr<IKiroRecord> rec = dest->NewRecord();
            rec->SetID(s->GetID());
            AssignRecordWithExpr(rec.Get(), s.Get(), kKeepDestID, kIgnoreErrors);
            dest->Append(rec.Get());
        }
    };
    // The plain policy takes the norm items but neither conversions nor specifications.
    if (Policy.PackedProjectTakenPlain) return;
    ComPtr<IKiroTable> conv = db->FindTable("ConvInfo");
    // Conversions are divided by the kind of item their norm item hangs on, so each half lands
    // beside its own norm items. TransferConvInfo later picks them by norm item id, which is why
    // the copies keep their ids.
    copyRows(conv.Get(), "FBFX:ConvInfo", "~NormItemID.~BQItemID.IsMeasureItem = False");
    copyRows(conv.Get(), "CSXM:ConvInfo", "~NormItemID.~BQItemID.IsMeasureItem");
    copyRows(db->FindTable("BQSpec").Get(), "FBFX:BQSpec", "");
}

void TLumo4EstiTypeIntfImpl::SetSource(IKiroModel* Preview, ITofaBidIntf* Source) {
    TempModel = Preview;
    Bid = Source;
    // The modes are handed down after CompareSource, so that a mode it sets on a parent still
    // reaches the children.
    CompareSource();
    CopyParentUpdateModes();
}

void TLumo4EstiTypeIntfImpl::CopyParentUpdateModes() {
    if (!TempModel) return;
    // A norm item is new or changed with its item, so the filters of
    // changed rows and the re-open ticks see it with its parent.
    const auto copy = [&](const char* childName, const char* linkField, const char* parentName, const char* modeField) {
        ComPtr<IKiroTable> child = FindTable(TempModel.Get(), childName);
        ComPtr<IKiroTable> parent = FindTable(TempModel.Get(), parentName);
        if (!child || !parent) return;
        ComPtr<IKiroFieldSchema> link = child->GetSchemas()->Find(linkField);
        ComPtr<IKiroFieldSchema> mode = child->GetSchemas()->Find(modeField);
        // Without the link or the mode field there is nothing to hand down, so the pair is passed
        // over without an error.
        if (!link || !mode) return;
        // The grid shows a bill item's norm items in its own state column.
        ComPtr<IKiroFieldSchema> ownMode =
            std::string(modeField) != "UpdateMode" ? child->GetSchemas()->Find("UpdateMode") : ComPtr<IKiroFieldSchema>();
        ComPtr<IKiroFieldSchema> parentMode = parent->GetSchemas()->Find("UpdateMode");
        // An integer field that holds the mode already is left as it is.
        const auto plainInteger = [](IKiroFieldSchema* field) {
            return field->GetFieldKind() == fkValue && field->GetDataType() == dtInteger;
        };
        // From here on fields are addressed by position, with -1 for one that the table does not
        // have. The two flags tell GiveParentModes where a value already in place may stay.
        const int linkAt = link->GetIndex(), parentModeAt = parentMode ? parentMode->GetIndex() : -1;
        const int modeAt = mode->GetIndex(), ownModeAt = ownMode ? ownMode->GetIndex() : -1;
        const bool modeKept = plainInteger(mode.Get()), ownModeKept = ownMode && plainInteger(ownMode.Get());
        GiveParentModes(child.Get(), parent.Get(),
                        {linkAt, parentMode ? parentModeAt : -1, modeAt, modeKept, ownModeAt, ownModeKept});
    };
    // Bill norm items keep the parent's mode in a field of their own beside "UpdateMode"; measure
    // norm items have the one field, so no second one is passed for them.
    copy("FBFX:NormItem", "BQItemID", "FBFX:BQItem", "NormItemUpdateMode");
    copy("CSXM:NormItem", "MeasureItemID", "CSXM:MeasureItem", "UpdateMode");
}

// ---- norm-item entry ------------------------------------------------------------

std::string TLumo4EstiTypeIntfImpl::UpdateModeFieldOf(const std::string& TableName) {
    return TableName == "CSXM:NormItem" ? std::string("UpdateMode") : GetUpdateModeFieldName();
}

void TLumo4EstiTypeIntfImpl::ImportNormItems(const std::string& TableName) {
    // Required before the loop, so a project without the table fails once instead of giving a
    // message for each row.
    ComPtr<IKiroTable> projectTable = RequireProjectTable(TableName);
    ComPtr<IKiroTable> preview = FindTable(TempModel.Get(), TableName);
    if (!preview) return;
    ComPtr<IKiroModel> project = ProjectModel();
    const std::string modeField = UpdateModeFieldOf(TableName);
    for (const ComPtr<IKiroRecord>& row : RecordsOf(preview.Get())) {
        if (!row->GetAsBoolean("IsChecked")) continue;
        std::int64_t parentID = -1;
        std::int64_t workScopeID = -1;
        if (FindNewParent(row.Get(), parentID, workScopeID)) continue;
        try {
            // A row that fails is undone whole and named; the others go on.
            RunInTransaction(project.Get(), [&] {
                ComPtr<IKiroRecord> p = projectTable->FindRecord(FindMappedItemID(row->GetID(), TableName));
                // The same takeoff norm item may now sit under another measure item. The mapped
                // record then belongs to the old parent and is not reused; the row is entered as
                // new under the right one.
                if (TableName == "CSXM:NormItem" && p && (p->IsNull("MeasureItemID") || p->GetAsInteger("MeasureItemID") != parentID))
                    p = nullptr;
                ComPtr<IKiroRecord> entered;
                if (!p) {
                    entered = InputNormItem(row.Get(), projectTable.Get(), TableName, parentID, workScopeID, nullptr);
                } else {
                    const std::string oldCode = p->GetAsString("Code");
                    // The old code only has to occur in the new one: "1-2" in the project fits
                    // "A:1-2" in the takeoff, and that record is updated in place. When it does
                    // not fit, mode 2 deletes the record and enters the row anew, and with another
                    // mode the project's record is left as it stands.
                    if (!oldCode.empty() && row->GetAsString("Code").find(oldCode) != std::string::npos) {
                        entered = InputNormItem(row.Get(), projectTable.Get(), TableName, parentID, workScopeID, p.Get());
                    } else if (row->GetAsInteger(modeField) == 2) {
                        projectTable->DeleteWithDetails({p->GetID()});
                        entered = InputNormItem(row.Get(), projectTable.Get(), TableName, parentID, workScopeID, nullptr);
                    }
                }
                // Nothing was entered when the user declined the row or the record was left as it
                // stands; conversions are then not applied either.
                if (entered && Bid && Bid->IsPlatformFile() && !Policy.PackedProjectTakenPlain)
                    TransferConvInfo(row.Get(), entered.Get());
            });
        } catch (const std::exception&) {
            RowPrompts.Show(FormatImportText(kRecordCannotImport, {row->GetAsString("Code")}));
        }
        // Reached after success and failure alike, so a bad row moves the progress on as well.
        // Unticked and skipped rows do not step.
        StepProgress();
    }
    RowPrompts.Close();
}

ComPtr<IKiroRecord> TLumo4EstiTypeIntfImpl::InputNormItem(IKiroRecord* Row, IKiroTable* ProjectTable,
                                                          const std::string& TableName, std::int64_t ParentID,
                                                          std::int64_t WorkScopeID, IKiroRecord* Existing) {
    bool cancelled = false;
    const bool isNew = Existing == nullptr;
    ComPtr<IKiroRecord> rec = isNew ? ProjectTable->NewRecord() : ComPtr<IKiroRecord>(Existing);
    std::string code = rec->GetAsString("Code");
    // A new record takes over all values, an existing one only the three that the takeoff may
    // change. Its code and library ids stay, so the library is not asked again.
    if (isNew) CopyAllFieldValues(rec.Get(), Row);
    else CopyFieldValues(rec.Get(), Row, {"Description", "Unit", "QuantityExpr"});
    if (RecordHasField(rec.Get(), "QuantityExpr") && RecordHasField(Row, "QuantityExpr"))
        rec->SetExpression("QuantityExpr", Row->GetAsString("QuantityExpr"));
    // The links are written once more when the entry is over, so they hold the given parents even
    // if the library entry changed these fields. A declined record has been deleted and must not
    // be touched, hence the test.
    const auto finish = [&] {
        if (!cancelled) SetParentIDs(ParentID, WorkScopeID, rec.Get());
    };
    try {
        if (isNew) {
            SetParentIDs(ParentID, WorkScopeID, rec.Get());
            ProjectTable->Append(rec.Get());
            // Needs the id of the appended record. It runs before the library entry so that the
            // record can already be found through the map while that entry is under way.
            SetMappedItemID(Row, rec->GetID(), TableName);
            // Kept now because DirectInputNormItem empties the field. The messages below and the
            // final code of a supplementary item both use this copy.
            code = rec->GetAsString("Code");
            try {
                ComPtr<IKiroField> item = rec->FindField("DBItemID");
                // Without a library item id, or with a code that starts with "B:" or "b:", the
                // library has nothing to look up. The record becomes a supplementary item at once
                // and the user is not asked.
                if (!item || item->IsNull() || item->GetAsInteger() < 0 || ExecRegExpr("^[B|b]:.*", rec->GetAsString("Code"))) {
                    FillNormLibraryFields(rec.Get());
                } else if (!DirectInputNormItem(rec.Get())) {
                    // A plain refusal by the library is turned into the exception, so that it
                    // leads to the same question as a failure raised further down.
                    throw ENormDirectInputFail("");
                }
            } catch (const ENormDirectInputFail&) {
                AskSupplementary(FormatImportText(kUnknownConvInfo, {code}), rec.Get(), cancelled);
            } catch (const std::exception& e) {
                AskSupplementary(FormatImportText(kNormCodeCannotImport, {code, e.what()}), rec.Get(), cancelled);
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (cancelled) return {};
    // Restores the code that the library attempt emptied, without its prefix: "B:12" is stored as
    // "12". Items found in the library have another type and keep the code they were given there.
    if (RecordHasField(rec.Get(), "NormItemType") && !rec->IsNull("NormItemType") && rec->GetAsInteger("NormItemType") == kNormItemTypeUnknownCode)
        rec->SetAsString("Code", StripCodePrefix(code));
    return rec;
}

void TLumo4EstiTypeIntfImpl::AskSupplementary(const std::string& Message, IKiroRecord* Rec, bool& Cancelled) {
    // The record is turned into a supplementary item before the question, so a yes needs no
    // further work. Any other answer deletes it and sets the flag that keeps InputNormItem from
    // using it again.
    FillNormLibraryFields(Rec);
    if (ConfirmDlg(Message, false, 1) != mrYes) {
        Rec->Delete();
        Cancelled = true;
    }
}

void TLumo4EstiTypeIntfImpl::FillNormLibraryFields(IKiroRecord* Rec) {
    Rec->SetAsInteger("NormItemType", kNormItemTypeUnknownCode);
    // The library ids are emptied together with the change of type, so the record no longer points
    // at a library item it was not taken from.
    if (RecordHasField(Rec, "DBID")) Rec->SetNull("DBID");
    if (RecordHasField(Rec, "DBItemID")) Rec->SetNull("DBItemID");
    // The project's default trade summary is set if both the option and the field exist; otherwise
    // the record keeps what it has.
    ComPtr<IKiroPropTable> options = GetOptionTable(Rec->GetTable()->GetModel().Get());
    if (options && options->HasProperty("TradeSummaryID") && RecordHasField(Rec, "TradeSummaryID") &&
        !options->IsNull("TradeSummaryID"))
        Rec->SetAsInteger("TradeSummaryID", options->GetAsInteger("TradeSummaryID"));
}

bool TLumo4EstiTypeIntfImpl::DirectInputNormItem(IKiroRecord* Rec) {
    LUMO4_CHECK(Rec);
    // A platform file carries library ids, so the item is asked for as "[3].[45]" rather than by
    // its written code. Other files, and the plain policy, use the written code in its normalised
    // form.
    const std::string code =
        Bid && Bid->IsPlatformFile() && !Policy.PackedProjectTakenPlain ? MakeLibraryNormCode(Rec)
                                                                         : NormalizeNormCode(Rec->GetAsString("Code"));
    // The code goes to the service as an argument, with the field itself empty. It is not put back
    // here when the entry fails; InputNormItem does that from its own copy.
    Rec->SetNull("Code");
    const std::string description = Rec->GetAsString("Description");
    const bool hasQuantity = RecordHasField(Rec, "QuantityExpr");
    // Read as an expression and not as a number, so that a formula survives the library entry.
    const std::string quantity = hasQuantity ? Rec->GetExpression("QuantityExpr") : std::string();
    // The takeoff's description and quantity win over the library's.
    const auto restore = [&] {
        Rec->SetAsString("Description", description);
        if (hasQuantity) {
            if (quantity.empty()) Rec->SetNull("QuantityExpr");
            else Rec->SetExpression("QuantityExpr", quantity);
        }
    };
    bool entered = false;
    try {
        // The service is created at the first norm item and kept for the later ones. Creating it
        // inside the try means that the description and quantity are put back even if it cannot be
        // had.
        if (!DirectInputService) {
            ComPtr<IUnknown> service =
                Registry()->FindFirstInstanceDefCreate(PatchSysEPID(Registry(), kNormDirectInputSuffix));
            DirectInputService = service ? service.As<ILumo4NormDirectInput>() : ComPtr<ILumo4NormDirectInput>();
        }
        LUMO4_CHECK(DirectInputService);
        entered = DirectInputService->InputNormItem(Rec, code, true);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return entered;
}

void TLumo4EstiTypeIntfImpl::TransferConvInfo(IKiroRecord* Row, IKiroRecord* NormRec) {
    ComPtr<IKiroTable> own = Row->GetTable();
    // The conversions are found in the group of the row's own table: for "FBFX:NormItem" that is
    // "FBFX:ConvInfo". This way one method serves bill and measure norm items.
    ComPtr<IKiroTable> convTable = own->GetDatabase()->FindTable(own->GetGroupName() + ":ConvInfo");
    if (!convTable) return;
    ComPtr<IKiroView> rows = convTable->CreateView("NormItemID = " + std::to_string(Row->GetID()), 0, 0);
    ComPtr<IUnknown> normDBs = GetNormDBs(Registry());
    for (const ComPtr<IKiroRecord>& c : RecordsOf(rows.Get())) {
        const std::string conv = c->GetAsString("ConvString");
        // The separator line carries no conversion and is passed over.
        if (KiroSameText(conv, sConvInfoLine)) continue;
        // A text that the parser does not know yields no parser; it changes nothing in the record
        // and is not listed as a conversion. The norm item type is adjusted in either case.
        if (std::unique_ptr<TLumo4ConvInfoParser> parser = TLumo4ConvInfoParser::Parse(conv)) {
            parser->Apply(NormRec, normDBs.Get());
            ConvManager::AddCustomConv(NormRec, c->IsNull("Source") ? 0 : c->GetAsInteger("Source"), conv,
                                       c->GetAsString("Remark"), "");
        }
        AdjustNormItemType(normDBs.Get(), NormRec);
    }
}
