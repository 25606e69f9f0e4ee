#include "Lumo4ImportDataStrategy.h"

#include <cmath>
#include <new>

#include "KiroTransaction.h"
#include "Lumo4CommandBoundary.h"
#include "Lumo4Common.h"
#include "Lumo4ImportFormat.h"
#include "VelaAnsiText.h"
#include "VelaDialogs.h"
#include "VelaExcelGridIntf.h"
#include "VelaNumbers.h"

namespace {

constexpr const char* kRecordTypeField = "_RecordType";
constexpr const char* kExcelRowNoField = "_ExcelRowNo";
constexpr const char* kTitleType = "Title";
constexpr const char* kItemType = "Item";


// Whether a unit text may scale a quantity by its factor: not a number (a
// price taken into the unit column: "7143", "¥7,143.00") and not a label
// ("单位工程："). "100m3" and "m2" are units.
bool IsMeasureUnit(const std::string& unit) {
    std::string number = unit;
    if (CleanNumberText(number)) return false;
    const std::string text = TrimText(unit);
    return !text.ends_with(":") && !text.ends_with("\xEF\xBC\x9A");
}

// The factor of an item's unit text; 1 for a text that is no unit.
int UnitFactorOf(const std::string& unit) { return IsMeasureUnit(unit) ? GetUnitFactor(unit) : 1; }

// The text of a field, or the empty text when the record has no such field.
std::string TextOf(IKiroRecord* record, const char* name) {
    ComPtr<IKiroField> field = record->FindField(name);
    return field ? field->GetAsString() : std::string();
}

// An integer link or value; false when the field is missing or null.
bool FindInteger(IKiroRecord* record, const char* name, std::int64_t& value) {
    ComPtr<IKiroField> field = record->FindField(name);
    if (!field || field->IsNull()) return false;
    value = field->GetAsInteger();
    return true;
}

bool FindMapped(const TIdMap& map, std::int64_t key, std::int64_t& value) {
    const auto found = map.find(key);
    if (found == map.end()) return false;
    value = found->second;
    return true;
}

// Sets an integer field that the record may lack.
void SetIntegerIfPresent(IKiroRecord* record, const char* name, std::int64_t value) {
    if (ComPtr<IKiroField> field = record->FindField(name)) field->SetAsInteger(value);
}

// A value the record checks count as missing: a null, or an empty text
// (the import table keeps an empty cell of a text column as empty text).
bool IsMissing(IKiroField* field) {
    if (field->IsNull()) return true;
    const TKiroDataType type = field->GetDataType();
    return (type == dtString || type == dtMemo) && field->GetAsString().empty();
}

void RequireFinite(double value, const std::string& what) {
    if (!std::isfinite(value)) throw EImportDataError(what + "的结果超出数值范围");
}

}  // namespace

// ---------------------------------------------------------------- notes

ComPtr<ICustomerInfo> TCustomerInfos::GetItem(int index) {
    LUMO4_CHECK(index >= 0 && index < GetCount(), "TCustomerInfos: index out of range");
    return items_[static_cast<std::size_t>(index)];
}

ComPtr<ICustomerInfo> TCustomerInfos::NewInfo() {
    return ComPtr<ICustomerInfo>(MakeCom<TCustomerInfo>().Get());
}

void TCustomerInfos::Add(ICustomerInfo* info) {
    LUMO4_CHECK(info != nullptr, "TCustomerInfos: no note to add");
    items_.emplace_back(info);
}

void TCustomerInfos::Delete(int index) {
    LUMO4_CHECK(index >= 0 && index < GetCount(), "TCustomerInfos: index out of range");
    items_.erase(items_.begin() + index);
}

void TCustomerInfos::Remove(ICustomerInfo* info) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (SameObject(it->Get(), info)) {
            items_.erase(it);
            return;
        }
    }
}

// ---------------------------------------------------------------- base

TImportDataFromExcel::TImportDataFromExcel(IPavoExtension* ext, IKiroModel* projectModel, IKiroModel* excelModel,
                                           std::uint8_t kind, const TLumo4BuildPolicy& policy)
    : Ext(ext),
      ExcelModel(excelModel),
      ProjectModel(projectModel),
      Kind(kind),
      CustomerInfos(MakeCom<TCustomerInfos>()),
      Policy(policy) {
    LUMO4_CHECK(kind < kImportKindCount, "TImportDataFromExcel: no such import kind");
}

void TImportDataFromExcel::Execute() {
    if (!ProjectModel) throw EImportDataError(kNoOpenProject);
    TKiroUpdateGuard update(ProjectModel.Get());
    RunInTransaction(ProjectModel.Get(), [&] {
        // A kind's table the project lacks ends the import before anything
        // is asked or written, rather than failing every row.
        GetItemTable();
        GetTitleTable();
        ConfirmClear();
        ImportRecords();
    });
}

void TImportDataFromExcel::SetSourceModels(IKiroModel* matchModel, IKiroModel* historyModel) {
    MatchModel = matchModel;
    HistoryModel = historyModel;
}

ComPtr<ICustomerInfos> TImportDataFromExcel::GetCustomerInfos() {
    return ComPtr<ICustomerInfos>(CustomerInfos.Get());
}

std::string TImportDataFromExcel::GetClearPrompt() { return KindInfo().ClearPrompt; }

ComPtr<IKiroTable> TImportDataFromExcel::RequireTable(IKiroModel* model, const std::string& name,
                                                      const char* whose) {
    ComPtr<IKiroTable> table = FindTable(model, name);
    if (!table) throw EImportDataError(FormatImportText("%s中没有数据表[%s], 不能导入", {whose, name}));
    return table;
}

ComPtr<IKiroTable> TImportDataFromExcel::GetItemTable() {
    return RequireTable(ProjectModel.Get(), KindInfo().ItemTableName, kProjectWhose);
}

ComPtr<IKiroTable> TImportDataFromExcel::GetTitleTable() {
    if (!*KindInfo().TitleTableName) return {};
    return RequireTable(ProjectModel.Get(), KindInfo().TitleTableName, kProjectWhose);
}

ComPtr<IKiroTable> TImportDataFromExcel::ImportTable() {
    ComPtr<IKiroDatabase> db = ExcelModel && ExcelModel->GetDatabaseCount() > 0 ? ExcelModel->GetDatabase(0)
                                                                                 : ComPtr<IKiroDatabase>();
    if (!db || db->GetTableCount() == 0) throw EImportDataError("没有要导入的数据表");
    return db->GetTable(0);
}

void TImportDataFromExcel::ConfirmClear() {
    ComPtr<IKiroTable> items = GetItemTable();
    if (items->GetRecordCount() == 0) return;
    if (ConfirmDlg(GetClearPrompt(), false, 1) != mrYes) return;
    ClearPage();
    if (ComPtr<IKiroTable> titles = GetTitleTable())
        while (titles->GetRecordCount() > 1) titles->Delete(titles->GetRecordCount() - 1);
}

void TImportDataFromExcel::ClearPage() { GetItemTable()->Clear(); }

void TImportDataFromExcel::ImportRecords() {
    ComPtr<IKiroTable> importTable = ImportTable();
    titleLink_.clear();
    leafTitleKnown_ = false;
    EnsureRootTitle(importTable.Get());
    ComPtr<IKiroFieldSchema> typeSchema = importTable->GetSchemas()->Find(kRecordTypeField);
    if (!typeSchema) throw EImportDataError(FormatImportText("导入表中没有字段[%s]", {kRecordTypeField}));
    const int typeIndex = typeSchema->GetIndex();
    for (int i = 0; i < importTable->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> row = importTable->GetRecord(i);
        const std::string type = row->GetField(typeIndex)->GetAsString();
        if (type == kTitleType) {
            ImportRowGuarded(row.Get(), [&] { ImportTitle(row.Get()); });
        } else if (type == kItemType) {
            ImportRowGuarded(row.Get(), [&] { ImportItem(row.Get()); });
        }
    }
}

template <class Import>
void TImportDataFromExcel::ImportRowGuarded(IKiroRecord* row, Import&& import) {
    const bool leafKnown = leafTitleKnown_;
    const std::int64_t leaf = leafTitle_;
    try {
        RunInTransaction(ProjectModel.Get(), import);
        return;
    } catch (const std::bad_alloc&) {
        throw;  // no row is to blame: the import ends
    } catch (const std::exception& e) {
        AddRowNote(row, e.what());
    }
    leafTitleKnown_ = leafKnown;
    leafTitle_ = leaf;
}

void TImportDataFromExcel::AddRowNote(IKiroRecord* row, const std::string& cause) {
    std::int64_t rowNo = 0;
    FindInteger(row, kExcelRowNoField, rowNo);
    ComPtr<ICustomerInfo> note = CustomerInfos->NewInfo();
    note->SetItemText(FormatImportText(kMsgExcelRowNo, {std::to_string(rowNo)}));
    note->SetMessage(cause);
    CustomerInfos->Add(note.Get());
}

void TImportDataFromExcel::EnsureRootTitle(IKiroTable* importTable) {
    ComPtr<IKiroRecord> firstTitle = importTable->Locate(kRecordTypeField, {kTitleType});
    if (!firstTitle) return;
    ComPtr<IKiroTable> titles = GetTitleTable();
    if (!titles) return;
    ComPtr<IKiroTable> items = GetItemTable();
    if (importTable->GetRecord(0)->GetID() == firstTitle->GetID() && items->GetRecordCount() == 0) return;
    if (Policy.UnnamedTitleOnlyBesideRoot && titles->GetRecordCount() != 1) return;
    ComPtr<IKiroRecord> title = titles->NewRecord();
    title->SetAsString("Description", "");
    title->SetAsInteger("PID", 0);
    titles->Append(title.Get());
    const std::string& link = TitleLinkName();
    for (int i = 0; i < items->GetRecordCount(); ++i) {
        ComPtr<IKiroField> field = items->GetRecord(i)->FieldByName(link);
        if (!field->IsNull() && field->GetAsInteger() == 0) field->SetAsInteger(title->GetID());
    }
}

const std::string& TImportDataFromExcel::TitleLinkName() {
    if (!titleLink_.empty()) return titleLink_;
    ComPtr<IKiroTable> titles = GetTitleTable();
    if (!titles) throw EImportDataError(FormatImportText("[%s]没有标题表", {KindInfo().ItemTableName}));
    std::string link = titles->GetDetailFieldName(0);
    ComPtr<IKiroTable> items = GetItemTable();
    if (link.empty() || !items->GetSchemas()->Find(link))
        throw EImportDataError(FormatImportText("数据表[%s]中没有指向标题表[%s]的字段",
                                                {items->GetName(), titles->GetName()}));
    titleLink_ = std::move(link);
    return titleLink_;
}

std::int64_t TImportDataFromExcel::LeafTitleID() {
    if (!leafTitleKnown_) {
        ComPtr<IKiroTable> titles = GetTitleTable();
        leafTitle_ = GetLeafTitleID(titles.Get(), "PID");
        leafTitleKnown_ = true;
    }
    return leafTitle_;
}

void TImportDataFromExcel::ImportTitle(IKiroRecord* row) {
    ComPtr<IKiroTable> titles = GetTitleTable();
    if (!titles) throw EImportDataError(FormatImportText("[%s]没有标题表", {KindInfo().ItemTableName}));
    ComPtr<IKiroRecord> title = titles->NewRecord();
    AssignRecordOnlyValue(title.Get(), row, true, false, true);
    AssignQuantity(title.Get(), row);
    title->SetAsInteger("PID", 0);
    titles->Append(title.Get());
    // A new top-level title is the last title that is nobody's parent.
    leafTitle_ = title->GetID();
    leafTitleKnown_ = true;
}

void TImportDataFromExcel::ImportItem(IKiroRecord* row) { AppendItem(row); }

void TImportDataFromExcel::AfterImportItem(IKiroRecord*, IKiroRecord*) {}

ComPtr<IKiroRecord> TImportDataFromExcel::AppendItem(IKiroRecord* row) {
    const std::string& link = TitleLinkName();
    ComPtr<IKiroTable> items = GetItemTable();
    ComPtr<IKiroRecord> item = items->NewRecord();
    AssignRecordOnlyValue(item.Get(), row, true, false, true);
    ConvertQuantityByUnit(item.Get(), row);
    item->SetAsInteger(link, LeafTitleID());
    SetIntegerIfPresent(item.Get(), "DBID", DBID);
    items->Append(item.Get());
    AfterImportItem(item.Get(), row);
    return item;
}

void TImportDataFromExcel::ConvertQuantityByUnit(IKiroRecord* newRecord, IKiroRecord* row) {
    const std::string name = GetQuantityFieldName();
    ComPtr<IKiroField> from = row->FindField(name);
    ComPtr<IKiroField> to = newRecord->FindField(name);
    if (!from || !to || to->GetFieldKind() != fkExpression) return;
    const std::string clean = CleanNumberText(from->GetAsString());
    from->SetAsString(clean);
    ComPtr<IKiroField> unit = row->FindField("Unit");
    if (!unit) return to->SetExpression(clean);
    const std::string unitText = unit->GetAsString();
    const double quantity = StrToFloat(clean) * UnitFactorOf(unitText);
    RequireFinite(quantity, FormatImportText("数量[%s]乘以单位[%s]的系数", {clean, unitText}));
    to->SetExpression(FloatToStr(quantity));
}

void TImportDataFromExcel::AssignQuantity(IKiroRecord* newRecord, IKiroRecord* row) {
    ComPtr<IKiroField> from = row->FindField("QuantityExpr");
    ComPtr<IKiroField> to = newRecord->FindField("Quantity");
    if (!from || !to) return;
    const std::string text = from->GetAsString();
    if (!IsNumeric(text) || to->GetFieldKind() != fkValue || to->GetDataType() != dtFloat) return;
    to->SetAsFloat(StrToFloat(text));
}

std::string TImportDataFromExcel::CleanNumberText(const std::string& text) {
    std::string clean = text;
    if (!::CleanNumberText(clean) || clean.empty()) return "0";
    return clean;
}

std::string TImportDataFromExcel::GetQuantityFieldName() { return KindInfo().QuantityFieldName; }
std::string TImportDataFromExcel::GetAmountFieldName() { return KindInfo().AmountFieldName; }
TFieldNameList TImportDataFromExcel::GetFieldNames() { return KindInfo().FieldNames; }
TFieldNameList TImportDataFromExcel::GetCheckFieldNames() { return KindInfo().CheckFieldNames; }
int TImportDataFromExcel::GetUniqueFieldIndex() { return KindInfo().UniqueFieldIndex; }
bool TImportDataFromExcel::IsQuantityValid(double value) { return KindInfo().AnyQuantityValid || value >= 0; }

std::string TImportDataFromExcel::GetFieldCaption(const std::string& fieldName) {
    static constexpr std::pair<const char*, const char*> kCaptions[] = {
        {"Code", "编码"},           {"Description", "名称"}, {"Unit", "单位"},       {"Amount", "金额"},
        {"QuantityExpr", "数量"},   {"PartACode", "甲方材料号"}, {"SequenceNo", "序号"}, {"CostTypeID", "费用类别"},
    };
    for (const auto& [name, caption] : kCaptions)
        if (fieldName == name) return caption;
    return {};
}

int TImportDataFromExcel::ExceededLengthLimit(const std::string& fieldName, const std::string& value) {
    for (const TFieldLengthLimit& limit : KindInfo().LengthLimits)
        if (KiroSameText(fieldName, limit.FieldName) && AnsiByteLength(value) > static_cast<std::size_t>(limit.MaxBytes))
            return limit.MaxBytes;
    return 0;
}

bool TImportDataFromExcel::IsTooLong(const std::string& fieldName, const std::string& value) {
    return ExceededLengthLimit(fieldName, value) != 0;
}

std::string TImportDataFromExcel::GetTooLongMessage(const std::string& fieldName, const std::string& value) {
    int limit = ExceededLengthLimit(fieldName, value);
    if (limit == 0) limit = 20;
    return FormatImportText(kMsgFieldTooLong, {GetFieldCaption(fieldName), value, std::to_string(limit)});
}

// ---------------------------------------------------------------- row checks

bool TImportDataFromExcel::IsAmountField(const std::string& fieldName) {
    return fieldName == "Amount" || fieldName == GetAmountFieldName();
}

bool TImportDataFromExcel::FindRowError(IVEGRecord* row, std::string* msg) {
    if (msg) msg->clear();
    const std::string type = row->GetRecordTypeCode();
    if (type.empty() || type == "None") return true;
    auto invalid = [&](std::string why) {
        if (msg) *msg = std::move(why);
        return true;
    };
    bool first = true;
    for (const char* name : GetCheckFieldNames()) {
        std::string text = row->GetValue(name);
        if (first && text.empty()) return invalid(FormatImportText(kMsgValueMissing, {GetFieldCaption(name)}));
        first = false;
        if (IsAmountField(name)) {
            if (text.empty()) continue;
            text = CleanNumberText(text);
            if (!IsQuantityValid(StrToFloat(text)))
                return invalid(FormatImportText(kMsgQuantityNegative, {GetFieldCaption(name)}));
        }
        if (KindInfo().UnitScalesQuantity && KiroSameText(name, "Unit") && !TrimText(text).empty() &&
            !IsMeasureUnit(text))
            return invalid(FormatImportText(kMsgNotAUnit, {GetFieldCaption(name), text}));
        if (IsTooLong(name, text)) return invalid(GetTooLongMessage(name, text));
    }
    return false;
}

bool TImportDataFromExcel::IsRowInvalid(IVEGRecord* row) { return FindRowError(row, nullptr); }

void TImportDataFromExcel::GetRowError(IVEGRecord* row, std::string& msg) { FindRowError(row, &msg); }

void TImportDataFromExcel::CheckRecord(std::string& firstFieldName, IKiroRecord* rec, std::string& msg) {
    const TFieldNameList names = GetCheckFieldNames();
    firstFieldName = names.empty() ? std::string() : names.front();
    msg.clear();
    const std::string type = TextOf(rec, kRecordTypeField);
    if (KiroSameText(type, kTitleType)) {
        ComPtr<IKiroField> description = rec->FindField("Description");
        if (description && IsMissing(description.Get()))
            msg = FormatImportText(kMsgValueMissing, {GetFieldCaption("Description")});
        return;
    }
    if (type.find(kItemType) == std::string::npos) return;
    const int unique = GetUniqueFieldIndex();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name = names[i];
        ComPtr<IKiroField> field = rec->FindField(name);
        if (!field || IsMissing(field.Get())) {
            const bool number = field && field->GetDataType() == dtFloat;
            msg = FormatImportText(number ? kMsgNumberMissing : kMsgValueMissing, {GetFieldCaption(name)});
            return;
        }
        if (static_cast<int>(i) == unique && IsDuplicateValue(rec, name)) {
            msg = FormatImportText(kMsgValueRepeated, {GetFieldCaption(name)});
            return;
        }
        if (IsAmountField(name)) {
            const double x = StrToFloat(CleanNumberText(field->GetAsString()));
            if (x == 0) msg = FormatImportText(kMsgAmountZero, {GetFieldCaption(name)});
            if (x < 0) msg = FormatImportText(kMsgAmountNegative, {GetFieldCaption(name)});
            if (!msg.empty()) return;
        }
    }
}

bool TImportDataFromExcel::IsDuplicateValue(IKiroRecord* rec, const std::string& fieldName) {
    ComPtr<IKiroTable> table = rec->GetTable();
    if (!table) return false;
    TValueCounts* counts = nullptr;
    for (TValueCounts& c : valueCounts_)
        if (c.Table.Get() == table.Get() && c.FieldName == fieldName) counts = &c;
    if (!counts) {
        valueCounts_.push_back(TValueCounts{table, fieldName, -1, {}});
        counts = &valueCounts_.back();
    }
    if (counts->RecordCount != table->GetRecordCount()) {
        counts->Counts.clear();
        counts->RecordCount = table->GetRecordCount();
        ComPtr<IKiroFieldSchema> schema = table->GetSchemas()->Find(fieldName);
        if (schema) {
            const int index = schema->GetIndex();
            for (int i = 0; i < counts->RecordCount; ++i) {
                ComPtr<IKiroField> field = table->GetRecord(i)->GetField(index);
                if (!field->IsNull()) ++counts->Counts[field->GetAsString()];
            }
        }
    }
    const auto found = counts->Counts.find(rec->FieldByName(fieldName)->GetAsString());
    return found != counts->Counts.end() && found->second > 1;
}

void TImportDataFromExcel::GetKindCaption(std::string& caption) { caption = KindInfo().KindCaption; }

// ---------------------------------------------------------------- kind 0

TImportDataToBQItemPart::TImportDataToBQItemPart(IPavoExtension* ext, IKiroModel* projectModel,
                                                 IKiroModel* excelModel, std::uint8_t kind,
                                                 const TLumo4BuildPolicy& policy)
    : TImportDataFromExcel(ext, projectModel, excelModel, kind, policy) {
    if (!ext) return;
    ComPtr<IPavoRegistry> registry = ext->Registry();
    ComPtr<IPavoModule> module = ext->Module();
    if (!registry || !module) return;
    BQRecordSync = registry->CreateFirstInstance(module->Identifier() + kBQRecordSyncSuffix).As<ILumo4BQRecordSync>();
}

void TImportDataToBQItemPart::ImportItem(IKiroRecord* row) {
    ComPtr<IKiroRecord> item = AppendItem(row);
    if (!MatchModel) return;
    ComPtr<IKiroRecord> matched = RequireTable(MatchModel.Get(), "FBFX:BQItem", kMatchWhose)->FindRecord(row->GetID());
    std::int64_t historyItem = 0;
    if (matched && FindInteger(matched.Get(), "BQItemID", historyItem)) BQItemIDMap[historyItem] = item->GetID();
}

void TImportDataToBQItemPart::AfterImportItem(IKiroRecord* newRecord, IKiroRecord* row) {
    if (!BQRecordSync) return;
    ComPtr<IKiroField> code = row->FindField("Code");
    if (!code) return;
    // The library's values are a courtesy: a failing synchronisation keeps
    // the item as imported and undoes only what the service wrote.
    try {
        RunInTransaction(ProjectModel.Get(), [&] { BQRecordSync->SyncBQRecord(newRecord, code->GetAsString(), true); });
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        TraceSwallowed(("The bill library's values were not taken for " + code->GetAsString()).c_str(), e.what());
    }
}

void TImportDataToBQItemPart::ClearPage() { RemoveProjItemsByBQItemID(ProjectModel.Get(), -1); }

void TImportDataToBQItemPart::ImportRecords() {
    TImportDataFromExcel::ImportRecords();
    CopyMatchedComposition();
}

void TImportDataToBQItemPart::CopyMatchedComposition() {
    if (!MatchModel) return;
    CopyResources();
    CopyNormItemComposition();
}

void TImportDataToBQItemPart::CopyResources() {
    ResIDMap.clear();
    ComPtr<IKiroTable> matched = RequireTable(MatchModel.Get(), "Resource", kMatchWhose);
    ComPtr<IKiroTable> history = HistoryModel ? GetResourceTable(HistoryModel.Get()) : ComPtr<IKiroTable>();
    for (int i = 0; i < matched->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> m = matched->GetRecord(i);
        ComPtr<IKiroRecord> r;
        try {
            r = TLumo4ImportResReplicatingHandler::Execute(m.Get(), MatchModel.Get(), ProjectModel.Get());
        } catch (const std::exception& e) {
            throw EImportDataError(FormatImportText("人材机[%s]不能复制到工程中: %s", {TextOf(m.Get(), "Code"), e.what()}));
        }
        ResIDMap[m->GetID()] = r->GetID();
        ComPtr<IKiroRecord> h = history ? history->FindRecord(m->GetID()) : ComPtr<IKiroRecord>();
        if (!h) continue;
        for (const char* flag : {"IsPercentRes", "IsDeltaRes"}) {
            ComPtr<IKiroField> from = h->FindField(flag);
            ComPtr<IKiroField> to = r->FindField(flag);
            if (!from || !to) continue;
            if (from->IsNull()) to->SetNull();
            else to->SetAsBoolean(from->GetAsBoolean());
        }
    }
}

void TImportDataToBQItemPart::CopyNormItemComposition() {
    NormItemIDMap.clear();
    CopyMatchedNormItems();
    CopyLeadNormLinks();
    CopyLMMDetails();
    CopyConvInfo();
}

void TImportDataToBQItemPart::CopyMatchedNormItems() {
    LUMO4_CHECK(HistoryModel, "CopyMatchedNormItems: the matched import has no history project");
    ComPtr<IKiroTable> matched = RequireTable(MatchModel.Get(), "FBFX:NormItem", kMatchWhose);
    ComPtr<IKiroTable> history = RequireTable(HistoryModel.Get(), "FBFX:NormItem", kHistoryWhose);
    ComPtr<IKiroTable> target = RequireTable(ProjectModel.Get(), "FBFX:NormItem", kProjectWhose);
    ComPtr<IKiroTable> items = GetItemTable();
    const std::string quantityName = GetQuantityFieldName();
    for (int i = 0; i < matched->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> m = matched->GetRecord(i);
        ComPtr<IKiroRecord> h = history->FindRecord(m->GetID());
        if (!h) continue;
        std::int64_t type = 0;
        if (FindInteger(h.Get(), "NormItemType", type) && (type == kNormItemTypeSupplementary || type == kNormItemTypeOwn200)) continue;
        std::int64_t historyItem = 0;
        std::int64_t bqItem = 0;
        if (!FindInteger(h.Get(), "BQItemID", historyItem) || !FindMapped(BQItemIDMap, historyItem, bqItem)) continue;
        std::int64_t historyRes = 0;
        std::int64_t res = 0;
        const bool hasRes = FindInteger(h.Get(), "ResID", historyRes) && FindMapped(ResIDMap, historyRes, res);

        ComPtr<IKiroRecord> n = target->NewRecord();
        AssignRecordOnlyValue(n.Get(), h.Get(), true, false, true);
        n->SetAsInteger("BQItemID", bqItem);
        if (ComPtr<IKiroField> resField = n->FindField("ResID")) {
            if (hasRes) resField->SetAsInteger(res);
            else resField->SetNull();
        }
        target->Append(n.Get());
        NormItemIDMap[h->GetID()] = n->GetID();

        ComPtr<IKiroRecord> p = items->FindRecord(bqItem);
        LUMO4_CHECK(p, "CopyMatchedNormItems: the norm item's bill item is missing");
        ComPtr<IKiroField> historyQuantity = h->FindField(quantityName);
        if (historyQuantity && historyQuantity->GetFieldKind() == fkExpression) {
            // The bill item's quantity: its value field where it has one,
            // else the value of its quantity expression.
            ComPtr<IKiroField> billQuantity = p->FindField("Quantity");
            if (!billQuantity) billQuantity = p->FieldByName(quantityName);
            double quantity = billQuantity->GetAsFloat() * m->GetAsFloat("Usage");
            if (Policy.NormQuantityByUnitFactor) quantity *= GetUnitFactor(TextOf(n.Get(), "Unit"));
            RequireFinite(quantity, FormatImportText("子目[%s]的工程量", {TextOf(n.Get(), "Code")}));
            n->SetExpression(quantityName, FloatToStr(quantity));
        }
        ComPtr<IKiroField> fromTemplet = h->FindField("GrossRateTempletID");
        ComPtr<IKiroField> toTemplet = n->FindField("GrossRateTempletID");
        if (fromTemplet && toTemplet) {
            if (fromTemplet->IsNull()) toTemplet->SetNull();
            else toTemplet->SetAsInteger(fromTemplet->GetAsInteger());
        }
        CopyRateDetails(h.Get(), n.Get());
    }
}

void TImportDataToBQItemPart::CopyRateDetails(IKiroRecord* source, IKiroRecord* target) {
    TLumo4RecordDetails from(source, "RateDetail");
    TLumo4RecordDetails to(target, "RateDetail");
    to.Clear();
    const std::vector<ComPtr<IKiroRecord>> rows = from.Rows();
    std::unordered_map<std::int64_t, ComPtr<IKiroRecord>> made;
    for (const ComPtr<IKiroRecord>& s : rows) {
        ComPtr<IKiroRecord> t = to.NewRow();
        t->SetAsInteger("RateDetailID", s->GetID());
        t->SetAsString("CostCode", s->GetAsString("CostCode"));
        if (s->IsNull("GrossRateTypeID")) t->SetNull("GrossRateTypeID");
        else t->SetAsInteger("GrossRateTypeID", s->GetAsInteger("GrossRateTypeID"));
        to.Append(t.Get());
        made[s->GetID()] = t;
    }
    // Formulas may name other rows' codes, so they follow once every row exists.
    for (const ComPtr<IKiroRecord>& s : rows) made[s->GetID()]->SetExpression("Formula", s->GetExpression("Formula"));
}

void TImportDataToBQItemPart::CopyLeadNormLinks() {
    ComPtr<IKiroTable> history = RequireTable(HistoryModel.Get(), "FBFX:NormItem", kHistoryWhose);
    ComPtr<IKiroTable> target = RequireTable(ProjectModel.Get(), "FBFX:NormItem", kProjectWhose);
    for (int i = 0; i < history->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> h = history->GetRecord(i);
        std::int64_t lead = 0;
        std::int64_t a = 0;
        std::int64_t l = 0;
        if (!FindInteger(h.Get(), "LeadNormItemID", lead)) continue;
        if (!FindMapped(NormItemIDMap, h->GetID(), a) || !FindMapped(NormItemIDMap, lead, l)) continue;
        ComPtr<IKiroRecord> n = target->FindRecord(a);
        LUMO4_CHECK(n, "CopyLeadNormLinks: a copied norm item is missing");
        n->SetAsInteger("LeadNormItemID", l);
    }
}

void TImportDataToBQItemPart::CopyLMMDetails() {
    ComPtr<IKiroTable> matched = RequireTable(MatchModel.Get(), "FBFX:LMMDetail", kMatchWhose);
    ComPtr<IKiroTable> history = RequireTable(HistoryModel.Get(), "FBFX:LMMDetail", kHistoryWhose);
    ComPtr<IKiroTable> target = RequireTable(ProjectModel.Get(), "FBFX:LMMDetail", kProjectWhose);
    ComPtr<IKiroTable> norms = RequireTable(ProjectModel.Get(), "FBFX:NormItem", kProjectWhose);
    for (int i = 0; i < matched->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> h = history->FindRecord(matched->GetRecord(i)->GetID());
        LUMO4_CHECK(h, "CopyLMMDetails: a detail of the matching result is missing in the history project");
        std::int64_t key = 0;
        std::int64_t normItem = 0;
        std::int64_t res = 0;
        if (!FindInteger(h.Get(), "NormItemID", key) || !FindMapped(NormItemIDMap, key, normItem)) continue;
        if (!FindInteger(h.Get(), "ResID", key) || !FindMapped(ResIDMap, key, res)) continue;
        std::int64_t bqItem = 0;
        if (!FindInteger(h.Get(), "BQItemID", key) || !FindMapped(BQItemIDMap, key, bqItem)) {
            // A detail belongs to the bill item of its norm item.
            ComPtr<IKiroRecord> n = norms->FindRecord(normItem);
            LUMO4_CHECK(n, "CopyLMMDetails: a copied norm item is missing");
            bqItem = n->GetAsInteger("BQItemID");
        }
        ComPtr<IKiroRecord> d = target->NewRecord();
        AssignRecordOnlyValue(d.Get(), h.Get(), true, false, true);
        d->SetAsInteger("NormItemID", normItem);
        d->SetAsInteger("ResID", res);
        d->SetAsInteger("BQItemID", bqItem);
        for (const char* quantity : {"BudgetBaseQuantity", "MarketBaseQuantity"})
            if (h->FindField(quantity) && d->FindField(quantity)) d->SetExpression(quantity, h->GetExpression(quantity));
        target->Append(d.Get());
    }
}

void TImportDataToBQItemPart::CopyConvInfo() {
    ComPtr<IKiroTable> target = RequireTable(ProjectModel.Get(), "FBFX:ConvInfo", kProjectWhose);
    ComPtr<IKiroTable> history = RequireTable(HistoryModel.Get(), "FBFX:ConvInfo", kHistoryWhose);
    TIdMap copied;
    // Parents are linked once every row is copied, so a row whose parent
    // comes later in the table keeps it.
    std::vector<std::pair<ComPtr<IKiroRecord>, std::int64_t>> parents;
    for (int i = 0; i < history->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> c = history->GetRecord(i);
        std::int64_t key = 0;
        std::int64_t normItem = 0;
        if (!FindInteger(c.Get(), "NormItemID", key) || !FindMapped(NormItemIDMap, key, normItem)) continue;
        ComPtr<IKiroRecord> x = target->NewRecord();
        AssignRecordOnlyValue(x.Get(), c.Get(), true, true, true);
        x->SetAsInteger("NormItemID", normItem);
        x->SetNull("PID");
        target->Append(x.Get());
        copied[c->GetID()] = x->GetID();
        if (FindInteger(c.Get(), "PID", key)) parents.emplace_back(x, key);
    }
    for (const auto& [x, historyParent] : parents) {
        std::int64_t parent = 0;
        if (FindMapped(copied, historyParent, parent)) x->SetAsInteger("PID", parent);
    }
}

// ---------------------------------------------------------------- kinds 1 to 3

std::string TImportDataToMeasureItemPart::GetFieldCaption(const std::string& fieldName) {
    if (fieldName == "Code") return "序号";
    return TImportDataFromExcel::GetFieldCaption(fieldName);
}

void TImportDataToOtherItemPart::AfterImportItem(IKiroRecord* newRecord, IKiroRecord* row) {
    ComPtr<IKiroField> baseAmount = newRecord->FindField("BaseAmount");
    ComPtr<IKiroField> amount = row->FindField("Amount");
    if (Policy.OtherItemAmountNeedsFields && (!baseAmount || !amount)) return;
    if (baseAmount) baseAmount->SetExpression(CleanNumberText(amount ? amount->GetAsString() : std::string()));
    SetIntegerIfPresent(newRecord, "OtherItemTypeID", 0);
}

void TImportDataToDayWorkPart::ImportItem(IKiroRecord* row) {
    row->SetAsString("QuantityExpr", CleanNumberText(row->GetAsString("QuantityExpr")));
    TImportDataFromExcel::ImportItem(row);
}

void TImportDataToDayWorkPart::AfterImportItem(IKiroRecord* newRecord, IKiroRecord* row) {
    newRecord->SetAsFloat("Quantity", StrToFloat(CleanNumberText(row->GetAsString("QuantityExpr"))));
}

// ---------------------------------------------------------------- kind 4

void TImportDataToOSMPart::ImportRecords() {
    ComPtr<IKiroTable> items = GetItemTable();
    ComPtr<IKiroTable> importTable = ImportTable();
    const bool hasQuantity = importTable->GetSchemas()->Find("Quantity") != nullptr;
    // No row of its own is skipped: a row that cannot be written ends the
    // import, which Execute then rolls back whole.
    for (int i = 0; i < importTable->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> row = importTable->GetRecord(i);
        ComPtr<IKiroRecord> material = items->NewRecord();
        AssignRecordOnlyValue(material.Get(), row.Get(), true, false, true);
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
    const char* description = type == "Item_Lab" ? "人工" : type == "Item_Mat" ? "材料" : type == "Item_Mac" ? "机械" : "";
    return DictionaryID("MaterialForEvaluationType", description);
}

std::int64_t TImportDataToOSMPart::GetSupplyTypeID() { return DictionaryID("SupplyTypeDict", kMsgSelfPurchase); }

std::int64_t TImportDataToOSMPart::DictionaryID(const char* table, const std::string& description) {
    ComPtr<IKiroRecord> found = RequireTable(ProjectModel.Get(), table, kProjectWhose)->Locate("Description", {description});
    if (!found) throw EImportDataError(FormatImportText(kMsgNoDictionaryRecord, {table, description}));
    return found->GetID();
}

// ---------------------------------------------------------------- kind 5

TImportDataToNormItem::TImportDataToNormItem(IPavoExtension* ext, IKiroModel* projectModel, IKiroModel* excelModel,
                                             std::uint8_t kind, const TLumo4BuildPolicy& policy)
    : TImportDataFromExcel(ext, projectModel, excelModel, kind, policy) {
    ComPtr<IPavoRegistry> registry = ext ? ext->Registry() : ComPtr<IPavoRegistry>();
    if (registry)
        NormDirectInput = registry->FindFirstInstanceDefCreate(PatchSysEPID(registry.Get(), kNormDirectInputSuffix))
                              .As<ILumo4NormDirectInput>();
    LUMO4_CHECK(NormDirectInput,
                "TImportDataToNormItem: no norm direct-input service {648B29AB-B803-4D84-8507-DC991DAE84A0}");
}

void TImportDataToNormItem::ImportItem(IKiroRecord* row) {
    const std::string& link = TitleLinkName();
    ComPtr<IKiroTable> items = GetItemTable();
    ComPtr<IKiroRecord> normItem = items->NewRecord();
    normItem->SetAsInteger(link, LeafTitleID());
    items->Append(normItem.Get());
    const std::string code = TextOf(row, "Code");
    ComPtr<ICustomerInfo> note;
    if (!EnterFromLibrary(normItem.Get(), code)) {
        normItem->SetAsInteger("NormItemType", kNormItemTypeUnknownCode);
        normItem->SetAsString("Code", code);
        note = AddUnknownNormNote(code);
    }
    // The row runs as one unit (the base's row guard undoes the item when
    // this raises); a note for an item that is not there would mislead.
    try {
        for (const char* name : {"Description", "Unit", "Remark"}) {
            ComPtr<IKiroField> from = row->FindField(name);
            ComPtr<IKiroField> to = normItem->FindField(name);
            if (from && to) to->SetAsString(from->GetAsString());
        }
        AssignProjectTradeSummary(normItem.Get());
        AssignQuantityByUnit(normItem.Get(), row);
    } catch (...) {
        if (note) CustomerInfos->Remove(note.Get());
        throw;
    }
}

bool TImportDataToNormItem::EnterFromLibrary(IKiroRecord* normItem, const std::string& code) {
    // A library that cannot enter the item, or fails doing so, leaves nothing.
    try {
        return RunInTransactionIf(ProjectModel.Get(),
                                  [&] { return NormDirectInput->InputNormItem(normItem, code, true); });
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        TraceSwallowed(("The norm library did not enter " + code).c_str(), e.what());
        return false;
    }
}

ComPtr<ICustomerInfo> TImportDataToNormItem::AddUnknownNormNote(const std::string& code) {
    ComPtr<ICustomerInfo> note = CustomerInfos->NewInfo();
    note->SetItemText(code);
    note->SetMessage(FormatImportText(kMsgUnknownNormItem, {code}));
    CustomerInfos->Add(note.Get());
    return note;
}

void TImportDataToNormItem::AssignProjectTradeSummary(IKiroRecord* normItem) {
    ComPtr<IKiroField> field = normItem->FindField("TradeSummaryID");
    if (!field || !field->IsNull()) return;
    ComPtr<IKiroPropTable> options = GetOptionTable(ProjectModel.Get());
    if (!options || !options->HasProperty("TradeSummaryID") || options->IsNull("TradeSummaryID")) return;
    field->SetAsInteger(options->GetAsInteger("TradeSummaryID"));
}

void TImportDataToNormItem::AssignQuantityByUnit(IKiroRecord* normItem, IKiroRecord* row) {
    ComPtr<IKiroField> from = row->FindField("QuantityExpr");
    if (!from) return;
    ComPtr<IKiroField> to = normItem->FieldByName("QuantityExpr");
    const std::string clean = CleanNumberText(from->GetAsString());
    to->SetExpression(clean);
    const std::string unit = TextOf(normItem, "Unit");
    const double quantity = to->GetAsFloat() * UnitFactorOf(unit);
    RequireFinite(quantity, FormatImportText("数量[%s]乘以单位[%s]的系数", {clean, unit}));
    to->SetExpression(FloatToStr(quantity));
}

// ---------------------------------------------------------------- kind 6

void TImportDataToProvisionalResource::ImportRecords() {
    ComPtr<IKiroTable> items = GetItemTable();
    CostTypeDict = GetCostTypeDictTable(items->GetModel().Get());
    ComPtr<IKiroTable> importTable = ImportTable();
    // As kind 4: a row that cannot be written ends the import, rolled back whole.
    for (int i = 0; i < importTable->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> row = importTable->GetRecord(i);
        ComPtr<IKiroRecord> material = items->NewRecord();
        // Links stay for the cost-type lookup below to set.
        AssignRecordOnlyValue(material.Get(), row.Get(), true, false, true);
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

// ---------------------------------------------------------------- factories

namespace {

ComPtr<TImportDataFromExcel> CreateStrategy(IPavoExtension* ext, IKiroModel* projectModel, IKiroModel* excelModel,
                                            std::uint8_t kind, const TLumo4BuildPolicy& policy) {
    switch (kind) {
        case kImportKindBQItem:
            return MakeCom<TImportDataToBQItemPart>(ext, projectModel, excelModel, kind, policy);
        case kImportKindMeasureItem:
            return MakeCom<TImportDataToMeasureItemPart>(ext, projectModel, excelModel, kind, policy);
        case kImportKindOtherItem:
            return MakeCom<TImportDataToOtherItemPart>(ext, projectModel, excelModel, kind, policy);
        case kImportKindDayWork:
            return MakeCom<TImportDataToDayWorkPart>(ext, projectModel, excelModel, kind, policy);
        case kImportKindOSM:
            return MakeCom<TImportDataToOSMPart>(ext, projectModel, excelModel, kind, policy);
        case kImportKindNormItem:
            return MakeCom<TImportDataToNormItem>(ext, projectModel, excelModel, kind, policy);
        case kImportKindProvisionalResource:
            return MakeCom<TImportDataToProvisionalResource>(ext, projectModel, excelModel, kind, policy);
        default:
            return {};
    }
}

}  // namespace

ComPtr<IImportDataFromExcel> CreateImportDataPart(IPavoExtension* ext, IKiroModel* projectModel,
                                                  IKiroModel* excelModel, std::uint8_t kind,
                                                  const TLumo4BuildPolicy& policy) {
    if (kind >= policy.ExcelStrategyKinds) return {};
    ComPtr<TImportDataFromExcel> strategy = CreateStrategy(ext, projectModel, excelModel, kind, policy);
    return ComPtr<IImportDataFromExcel>(strategy.Get());
}

ComPtr<IExcelRowChecker> CreateRowChecker(IPavoExtension* ext, std::uint8_t kind, const TLumo4BuildPolicy& policy) {
    if (kind >= kImportKindCount) return {};
    ComPtr<TImportDataFromExcel> checker = CreateStrategy(ext, nullptr, nullptr, kind, policy);
    return ComPtr<IExcelRowChecker>(checker.Get());
}
