// The strategy framework: the notes, the base run, the row checks and the factories.

#include "Lumo4ImportDataStrategy.h"

#include <bit>
#include <cmath>
#include <functional>
#include <new>
#include <string_view>

#include "KiroExcelDataAdapter.h"
#include "KiroModel.h"
#include "KiroTransaction.h"
#include "Lumo4CommandBoundary.h"
#include "Lumo4CallFlags.h"
#include "Lumo4Common.h"
#include "Lumo4ImportFormat.h"
#include "Lumo4ImportStrategyFields.h"
#include "VelaAnsiText.h"
#include "VelaDialogs.h"
#include "VEGRecords.h"
#include "VelaExcelGrid.h"
#include "VelaExcelGridIntf.h"
#include "VelaNumbers.h"

using namespace strategy_fields;

// ---------------------------------------------------------------- notes

ComPtr<ICustomerInfo> TCustomerInfos::GetItem(int index) {
    LUMO4_CHECK(index >= 0 && index < GetCount(), "TCustomerInfos: index out of range");
    return items_[static_cast<std::size_t>(index)];
}

ComPtr<ICustomerInfo> TCustomerInfos::NewInfo() {
    // The temporary lives to the end of the full expression, so the note is still held when the
    // interface pointer takes it.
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
            // Only the first entry of that object goes; the return also matters because erase
            // leaves the iterator invalid. A note that is not in the list is ignored.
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
    // A strategy made only to check rows has no project model and stops here.
    if (!ProjectModel) throw EImportDataError(kNoOpenProject);
    // The import's brackets are opened here and nowhere else: the command
    // runs Execute as it is.
    TKiroUpdateGuard update(ProjectModel.Get());
    // The outer transaction holds the whole import. Row failures are handled in nested ones and do
    // not reach it; what does reach it, such as a missing table or a memory failure, undoes
    // clearing and rows together.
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
    // Has to be set before Execute to have an effect. Both may be empty, but a match model without
    // a history project fails in CopyMatchedNormItems.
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
    // A kind without titles has an empty table name; callers get an empty pointer for it, while a
    // named table that is missing is an error.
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
    // Any answer but yes keeps the existing records, and the import adds to them.
    if (ConfirmDlg(GetClearPrompt(), false, 1) != mrYes) return;
    ClearPage();
    // Deleting from the end keeps the indexes valid, and stopping at one leaves the first title in
    // place: of 5 titles, those at 4, 3, 2 and 1 go.
    if (ComPtr<IKiroTable> titles = GetTitleTable())
        while (titles->GetRecordCount() > 1) titles->Delete(titles->GetRecordCount() - 1);
}

void TImportDataFromExcel::ClearPage() { GetItemTable()->Clear(); }

void TImportDataFromExcel::ImportRecords() {
    ComPtr<IKiroTable> importTable = ImportTable();
    // Nothing learned in an earlier run about fields, copies or the leaf title may be reused, so
    // all of it is dropped first. EnsureRootTitle comes after the reset because it asks for
    // TitleLinkName.
    titleLink_.clear();
    itemFields_ = TItemFields{};
    itemFieldsRow_ = nullptr;
    rowCopies_.clear();
    leafTitleKnown_ = false;
    EnsureRootTitle(importTable.Get());
    ComPtr<IKiroFieldSchema> typeSchema = importTable->GetSchemas()->Find(kRecordTypeField);
    if (!typeSchema) throw EImportDataError(FormatImportText("导入表中没有字段[%s]", {kRecordTypeField}));
    const int typeIndex = typeSchema->GetIndex();
    const TKiroDataType typeType = typeSchema->GetDataType();
    std::string typeText;
    for (int i = 0; i < importTable->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> row = importTable->GetRecord(i);
        // Viewed in place: nothing of the row changes before it is compared.
        const std::string_view type = TextOfField(row.Get(), typeIndex, typeType, typeText);
        // Rows are taken in table order, so an item goes under the last title imported before it,
        // if there was one. A row of another type is passed over without a note.
        if (type == kTitleType) {
            ImportRowGuarded(row.Get(), [&] { ImportTitle(row.Get()); });
        } else if (type == kItemType) {
            ImportRowGuarded(row.Get(), [&] { ImportItem(row.Get()); });
        }
    }
}

template <class Import>
void TImportDataFromExcel::ImportRowGuarded(IKiroRecord* row, Import&& import) {
    // Kept to be put back: ImportTitle may have set the leaf to a title that the rollback then
    // takes away, and later items would be linked to an id that no longer exists. The failed row
    // becomes a note and the loop goes on with the next.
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

ComPtr<IKiroRecord> FindFirstTitle(IKiroTable* importTable) {
    ComPtr<IKiroFieldSchema> schema = importTable->GetSchemas()->Find(kRecordTypeField);
    // A table without the field fails as Locate fails.
    if (!schema) return importTable->Locate(kRecordTypeField, {kTitleType});
    const int index = schema->GetIndex();
    const int count = importTable->GetRecordCount();
    for (int i = 0; i < count; ++i) {
        ComPtr<IKiroRecord> record = importTable->GetRecord(i);
        if (record->GetAsStringAt(index) == kTitleType) return record;
    }
    return {};
}

void TImportDataFromExcel::EnsureRootTitle(IKiroTable* importTable) {
    ComPtr<IKiroRecord> firstTitle = FindFirstTitle(importTable);
    if (!firstTitle) return;
    ComPtr<IKiroTable> titles = GetTitleTable();
    if (!titles) return;
    ComPtr<IKiroTable> items = GetItemTable();
    // GetRecord(0) exists, as a title row was found. If the table starts with that title and the
    // project has no items, nothing would be left without a title, so no unnamed one is added.
    if (importTable->GetRecord(0)->GetID() == firstTitle->GetID() && items->GetRecordCount() == 0) return;
    // Under this policy the unnamed title is added only when the title table holds exactly one
    // record.
    if (Policy.UnnamedTitleOnlyBesideRoot && titles->GetRecordCount() != 1) return;
    ComPtr<IKiroRecord> title = titles->NewRecord();
    title->SetAsString("Description", "");
    title->SetAsInteger("PID", 0);
    // LeafTitleID has not been asked yet in this run, so its first search sees this title as well.
    titles->Append(title.Get());
    const std::string& link = TitleLinkName();
    for (int i = 0; i < items->GetRecordCount(); ++i) {
        ComPtr<IKiroField> field = items->GetRecord(i)->FieldByName(link);
        // Items linked to title 0 move under the new title; those with a null link or another
        // title stay.
        if (!field->IsNull() && field->GetAsInteger() == 0) field->SetAsInteger(title->GetID());
    }
}

const std::string& TImportDataFromExcel::TitleLinkName() {
    if (!titleLink_.empty()) return titleLink_;
    ComPtr<IKiroTable> titles = GetTitleTable();
    if (!titles) throw EImportDataError(FormatImportText("[%s]没有标题表", {KindInfo().ItemTableName}));
    // The link's name comes from the title table's first detail field and is checked against the
    // item table, so callers can use it unchecked. It is cached only after the check; a failed
    // look-up is tried again for the next row.
    std::string link = titles->GetDetailFieldName(0);
    ComPtr<IKiroTable> items = GetItemTable();
    if (link.empty() || !items->GetSchemas()->Find(link))
        throw EImportDataError(FormatImportText("数据表[%s]中没有指向标题表[%s]的字段",
                                                {items->GetName(), titles->GetName()}));
    titleLink_ = std::move(link);
    return titleLink_;
}

std::int64_t TImportDataFromExcel::LeafTitleID() {
    // The search through the titles runs only while the leaf is unknown. ImportTitle sets it
    // directly and ImportRowGuarded puts the earlier state back, so both must stay in step with
    // the title table.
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
    RowCopy(titles.Get(), row->GetTable().Get()).Copy(title.Get(), row, kIgnoreErrors);
    AssignQuantity(title.Get(), row);
    // Set after the copy, so that whatever the row brought for PID is overwritten and the title
    // lands at the top level.
    title->SetAsInteger("PID", 0);
    titles->Append(title.Get());
    // A new top-level title is the last title that is nobody's parent.
    leafTitle_ = title->GetID();
    leafTitleKnown_ = true;
}

void TImportDataFromExcel::ImportItem(IKiroRecord* row) { AppendItem(row); }

void TImportDataFromExcel::AfterImportItem(IKiroRecord*, IKiroRecord*) {}

ComPtr<IKiroRecord> TImportDataFromExcel::AppendItem(IKiroRecord* row) {
    TitleLinkName();
    // The reference is to the cached itemFields_, which ItemFields replaces for a row of another
    // table. Until its last use below, nothing may ask about such a row.
    const TItemFields& fields = ItemFields(row);
    ComPtr<IKiroRecord> item = fields.Items->NewRecord();
    // A title link that the copy leaves comes before the values in the item
    // table: written first, it goes in as a fill at the block's end. One the
    // copy may write is written after it, over what it wrote.
    if (fields.LinkIsLink) SetIntegerOfNewRecord(item.Get(), fields.Link, LeafTitleID());
    fields.Copy->Copy(item.Get(), row, kIgnoreErrors);
    // A new record of the run's item table.
    ConvertItemQuantity(item.Get(), row, fields);
    if (!fields.LinkIsLink) item->SetAsIntegerAt(fields.Link, LeafTitleID());
    if (fields.DBID >= 0) SetIntegerOfNewRecord(item.Get(), fields.DBID, DBID);
    fields.Items->Append(item.Get());
    // Called once the item is in the table, so an override works on a stored record, and still
    // inside the row's transaction: what it throws undoes the item too.
    AfterImportItem(item.Get(), row);
    return item;
}

const TImportDataFromExcel::TItemFields& TImportDataFromExcel::ItemFields(IKiroRecord* row) {
    // The row asked about last (an item's row is asked about by each step
    // of its import) is held, so that no other record takes its place.
    if (itemFields_.Items && row == itemFieldsRow_.Get()) return itemFields_;
    ComPtr<IKiroTable> rows = row->GetTable();
    // The rows of one import share their table, so the field search is done for the first row, and
    // later rows only replace the held one.
    if (itemFields_.Items && itemFields_.Rows.Get() == rows.Get()) {
        itemFieldsRow_ = row;
        return itemFields_;
    }
    TItemFields fields;
    fields.Items = GetItemTable();
    fields.Rows = rows;
    const auto at = [](IKiroTable* table, const std::string& name) {
        ComPtr<IKiroFieldSchema> field = table ? table->GetSchemas()->Find(name) : ComPtr<IKiroFieldSchema>();
        return field ? field->GetIndex() : -1;
    };
    fields.Link = at(fields.Items.Get(), TitleLinkName());
    LUMO4_CHECK(fields.Link >= 0, "ItemFields: the item table has no link to its titles");
    fields.LinkIsLink = fields.Items->GetSchemas()->GetItem(fields.Link)->GetFieldKind() == fkLink;
    fields.DBID = at(fields.Items.Get(), "DBID");
    const std::string quantity = GetQuantityFieldName();
    // Quantity is set only when the target is an expression field; otherwise ConvertItemQuantity
    // returns early and the general copy deals with the field.
    if (ComPtr<IKiroFieldSchema> to = fields.Items->GetSchemas()->Find(quantity); to && to->GetFieldKind() == fkExpression)
        fields.Quantity = to->GetIndex();
    if (ComPtr<IKiroFieldSchema> from = rows ? rows->GetSchemas()->Find(quantity) : ComPtr<IKiroFieldSchema>()) {
        fields.RowQuantity = from->GetIndex();
        fields.RowQuantityIsNumber = from->GetFieldKind() == fkValue && from->GetDataType() == dtFloat;
    }
    fields.RowUnit = at(rows.Get(), "Unit");
    fields.RowUnitType = fields.RowUnit >= 0 ? rows->GetSchemas()->GetItem(fields.RowUnit)->GetDataType() : dtString;
    fields.RowCode = at(rows.Get(), "Code");
    fields.Copy.emplace(fields.Items.Get(), rows.Get(), kLeaveLinks);
    // The quantity is taken out of the general copy because ConvertItemQuantity writes it right
    // after.
    if (fields.Quantity >= 0 && fields.RowQuantity >= 0) fields.Copy->Leave(fields.Quantity);
    // Stored only when complete, so a failed check above leaves the earlier entry intact.
    itemFields_ = std::move(fields);
    itemFieldsRow_ = row;
    return itemFields_;
}

const TImportDataFromExcel::TUnitInfo& TImportDataFromExcel::UnitInfo(std::string_view unit) {
    for (const TUnitInfo& info : unitInfos_)
        if (info.Text == unit) return info;
    TUnitInfo info;
    info.Text.assign(unit);
    info.Measure = IsMeasureUnit(info.Text);
    // A text that is no unit of measure scales by 1, that is, not at all.
    info.Factor = info.Measure ? GetUnitFactor(info.Text) : 1;
    // Sixteen distinct units are kept. From the seventeenth on, the answer goes into the single
    // unitInfo_, which the next such call overwrites, so the returned reference is to be used at
    // once.
    if (unitInfos_.size() < 16) return unitInfos_.emplace_back(std::move(info));
    unitInfo_ = std::move(info);
    return unitInfo_;
}

const TLumo4RecordCopy& TImportDataFromExcel::RowCopy(IKiroTable* target, IKiroTable* rows) {
    for (const TLumo4RecordCopy& copy : rowCopies_)
        if (copy.IsFor(target, rows)) return copy;
    return rowCopies_.emplace_back(target, rows, kLeaveLinks);
}

// The quantity as the row's text has it, cleaned (and the cleaned text put
// back into the row), times the factor of the row's unit. A plain number
// field whose value fifteen digits hold is taken by its value: its text
// would read back as that value.
void TImportDataFromExcel::ConvertQuantityByUnit(IKiroRecord* newRecord, IKiroRecord* row) {
    const TItemFields& fields = ItemFields(row);
    ComPtr<IKiroTable> items = newRecord->GetTable();
    if (items.Get() != fields.Items.Get()) {
        // Not an item of this run's item table: the fields by name.
        const std::string name = GetQuantityFieldName();
        ComPtr<IKiroField> to = newRecord->FindField(name);
        ComPtr<IKiroField> from = row->FindField(name);
        // Only an expression field takes a converted quantity; otherwise the row is left as it is,
        // uncleaned.
        if (!from || !to || to->GetFieldKind() != fkExpression) return;
        return ConvertQuantityText(to.Get(), from.Get(), row->FindField("Unit").Get());
    }
    ConvertItemQuantity(newRecord, row, fields);
}

void TImportDataFromExcel::ConvertItemQuantity(IKiroRecord* newRecord, IKiroRecord* row, const TItemFields& fields) {
    if (fields.RowQuantity < 0 || fields.Quantity < 0) return;
    // Without a unit, or with a quantity that is not a plain number field, there is no value to
    // scale directly, so the text is cleaned and converted by ConvertQuantityText.
    if (fields.RowUnit < 0 || !fields.RowQuantityIsNumber) {
        ComPtr<IKiroField> unit = fields.RowUnit < 0 ? ComPtr<IKiroField>() : row->GetField(fields.RowUnit);
        return ConvertQuantityText(newRecord->GetField(fields.Quantity).Get(), row->GetField(fields.RowQuantity).Get(),
                                   unit.Get());
    }
    // A null or zero value reads "0" once cleaned, as every zero does.
    const bool null = row->IsNullAt(fields.RowQuantity);
    const double stored = null ? 0.0 : row->GetAsFloatAt(fields.RowQuantity);
    // Negative zero compares equal to 0 and becomes plain 0 here; the bit comparison below is what
    // still tells the two apart, so that the row is rewritten.
    const double value = stored == 0 ? 0.0 : stored;
    // A value that needs more than fifteen digits may change when written as text and read back,
    // so it goes through the text to give the same result as a quantity held as text.
    if (!HoldsInFifteenDigits(value)) {
        return ConvertQuantityText(newRecord->GetField(fields.Quantity).Get(), row->GetField(fields.RowQuantity).Get(),
                                   row->GetField(fields.RowUnit).Get());
    }
    // The cleaned text reads back as the value the row holds already,
    // unless it held none or the zero with a sign.
    if (null || std::bit_cast<std::uint64_t>(stored) != std::bit_cast<std::uint64_t>(value))
        row->SetAsFloatAt(fields.RowQuantity, value);
    const std::string_view unitText = TextOfField(row, fields.RowUnit, fields.RowUnitType, unitText_);
    // A stored 2.5 with a unit factor of 100 makes 250, and the item's expression becomes that
    // number's text. RequireFinite stops an overflow before it is stored.
    const double quantity = value * UnitFactor(unitText);
    RequireFinite(quantity, [&] {
        return FormatImportText(kMsgQuantityByUnit,
                                {CleanNumberText(row->GetAsStringAt(fields.RowQuantity)), std::string(unitText)});
    });
    newRecord->SetExpressionAt(fields.Quantity, FloatToStr(quantity));
}

void TImportDataFromExcel::ConvertQuantityText(IKiroField* to, IKiroField* from, IKiroField* unit) {
    // The member function never gives an empty text, so StrToFloat below has a number to read; a
    // cell that cannot be cleaned counts as 0. The cleaned text also replaces the row's own.
    const std::string clean = CleanNumberText(from->GetAsString());
    from->SetAsString(clean);
    // Without a unit the text itself becomes the expression, with no detour through a double that
    // might round it.
    if (!unit) return to->SetExpression(clean);
    const std::string unitText = unit->GetAsString();
    const double quantity = StrToFloat(clean) * UnitFactorOf(unitText);
    RequireFinite(quantity, [&] { return FormatImportText(kMsgQuantityByUnit, {clean, unitText}); });
    to->SetExpression(FloatToStr(quantity));
}

void TImportDataFromExcel::AssignQuantity(IKiroRecord* newRecord, IKiroRecord* row) {
    ComPtr<IKiroField> from = row->FindField("QuantityExpr");
    ComPtr<IKiroField> to = newRecord->FindField("Quantity");
    if (!from || !to) return;
    const std::string text = from->GetAsString();
    // Only a numeric text is taken, and only for a plain float field; in other cases Quantity
    // stays as the copy made it.
    if (!IsNumeric(text) || to->GetFieldKind() != fkValue || to->GetDataType() != dtFloat) return;
    to->SetAsFloat(StrToFloat(text));
}

std::string TImportDataFromExcel::CleanNumberText(const std::string& text) {
    std::string clean = text;
    // The scope operator reaches the library's function, which edits the text in place and returns
    // whether it succeeded; without it the name would mean this member function.
    if (!::CleanNumberText(clean) || clean.empty()) return "0";
    return clean;
}

std::string TImportDataFromExcel::GetQuantityFieldName() { return KindInfo().QuantityFieldName; }
std::string TImportDataFromExcel::GetAmountFieldName() { return KindInfo().AmountFieldName; }
TFieldNameList TImportDataFromExcel::GetFieldNames() { return KindInfo().FieldNames; }
TFieldNameList TImportDataFromExcel::GetCheckFieldNames() { return KindInfo().CheckFieldNames; }
int TImportDataFromExcel::GetUniqueFieldIndex() { return KindInfo().UniqueFieldIndex; }
// Zero passes here, but CheckRecordFields reports it for the log.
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
    // A value of exactly MaxBytes passes. The measure is AnsiByteLength, not the size of the
    // string held here, and 0 as the result means that no limit was exceeded.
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
    // Asked about a text within its limits, the message still needs a number and names 20.
    if (limit == 0) limit = 20;
    return FormatImportText(kMsgFieldTooLong, {GetFieldCaption(fieldName), value, std::to_string(limit)});
}

// ---------------------------------------------------------------- row checks

bool TImportDataFromExcel::IsAmountField(const std::string& fieldName) {
    return fieldName == "Amount" || fieldName == GetAmountFieldName();
}

const std::vector<TImportDataFromExcel::TFieldCheck>& TImportDataFromExcel::FieldChecks() {
    // Built at first use and then fixed. The order is that of GetCheckFieldNames, and
    // checkColumns_ and the Fields of TRecordChecks run parallel to it by index.
    if (fieldChecksKnown_) return fieldChecks_;
    for (const char* name : GetCheckFieldNames()) {
        TFieldCheck check;
        check.Name = name;
        check.Amount = IsAmountField(check.Name);
        check.Unit = KindInfo().UnitScalesQuantity && KiroSameText(check.Name, "Unit");
        for (const TFieldLengthLimit& limit : KindInfo().LengthLimits)
            check.HasLimit = check.HasLimit || KiroSameText(check.Name, limit.FieldName);
        fieldChecks_.push_back(std::move(check));
    }
    fieldChecksKnown_ = true;
    return fieldChecks_;
}

const std::vector<int>& TImportDataFromExcel::CheckColumns(const TVelaExcelGrid& grid) {
    // The columns hold for one grid and one version of its code index; another grid or a changed
    // version makes the positions be looked up anew.
    if (checkColumnsGrid_ == &grid && checkColumnsVersion_ == grid.CodeIndexVersion()) return checkColumns_;
    checkColumns_.clear();
    for (const TFieldCheck& check : FieldChecks()) checkColumns_.push_back(grid.FindCodeColumn(check.Name));
    checkColumnsGrid_ = &grid;
    checkColumnsVersion_ = grid.CodeIndexVersion();
    return checkColumns_;
}

bool TImportDataFromExcel::FindRowError(IVEGRecord* row, std::string* msg) {
    // The grid's own records are read where the grid keeps their texts.
    const auto* gridRecord = dynamic_cast<const TVEGRecord*>(row);
    std::string typeText;
    // A grid record may give a null pointer, which counts as no type; any other row is asked by
    // value and its answer kept in typeText, which outlives the call below.
    const std::string* type = gridRecord ? gridRecord->FindRecordTypeCode() : &(typeText = row->GetRecordTypeCode());
    return FindRowErrorOfType(row, gridRecord, type, msg);
}

bool TImportDataFromExcel::FindRowErrorOfType(IVEGRecord* row, const TVEGRecord* gridRecord, const std::string* type,
                                              std::string* msg, TKiroCheckedNumber* number) {
    if (msg) msg->clear();
    // A row without a usable type is an error without a text: IsRowInvalid says true while
    // GetRowError leaves the message empty.
    if (!type || type->empty() || *type == "None") return true;
    auto invalid = [&](std::string why) {
        if (msg) *msg = std::move(why);
        return true;
    };
    bool first = true;
    std::string text;
    const std::vector<TFieldCheck>& checks = FieldChecks();
    const std::vector<int>* columns = gridRecord ? &CheckColumns(gridRecord->Grid) : nullptr;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const TFieldCheck& check = checks[i];
        const std::string& name = check.Name;
        // A field that no check tests is not read.
        if (!first && !check.Amount && !check.Unit && !check.HasLimit) continue;
        const int col = columns ? (*columns)[i] : -1;
        // The grid's text is read in place (nothing changes the grid during
        // the checks); a copy is made only where a check needs one.
        std::string_view value;
        if (col >= 0) {
            value = gridRecord->ValueAt(col);
        } else {
            text = row->GetValue(name);
            value = text;
        }
        // Makes text hold the value, for checks that need a string or change it. Comparing address
        // and length spots a view that already is the whole of text and needs no copy.
        const auto own = [&] {
            if (value.data() != text.data() || value.size() != text.size()) text.assign(value);
            value = text;
        };
        // Only the first check field is compulsory here; the others may be empty.
        // CheckRecordFields is stricter and demands each one.
        if (first && value.empty()) return invalid(FormatImportText(kMsgValueMissing, {GetFieldCaption(name)}));
        first = false;
        if (check.Amount) {
            if (value.empty()) continue;
            own();
            // As CleanNumberText, in place.
            const bool clean = ::CleanNumberText(text) && !text.empty();
            // What cannot be cleaned counts as 0 in the test below, but clean stays false, so the
            // number is not handed to the caller.
            if (!clean) text = "0";
            const double quantity = StrToFloat(text);
            if (!IsQuantityValid(quantity))
                return invalid(FormatImportText(kMsgQuantityNegative, {GetFieldCaption(name)}));
            // Hands the caller the first amount that was read from a grid column and cleaned; a
            // GridCol of 0 or more marks it as filled, so a second amount field does not replace
            // it.
            if (number && clean && col >= 0 && number->GridCol < 0) {
                number->GridCol = col;
                number->Text = text;
                number->Value = quantity;
            }
            // The text was changed in place, so the view taken before may have a stale length or
            // address.
            value = text;
        }
        if (check.Unit && !TrimmedView(value).empty() && !UnitInfo(value).Measure)
            return invalid(FormatImportText(kMsgNotAUnit, {GetFieldCaption(name), std::string(value)}));
        if (check.HasLimit) {
            own();
            if (IsTooLong(name, text)) return invalid(GetTooLongMessage(name, text));
        }
    }
    return false;
}

bool TImportDataFromExcel::IsRowInvalid(IVEGRecord* row) { return FindRowError(row, nullptr); }

void TImportDataFromExcel::GetRowError(IVEGRecord* row, std::string& msg) { FindRowError(row, &msg); }

void TImportDataFromExcel::GetGridRowError(TVEGRecord& row, const std::string* typeCode, std::string& msg,
                                           TKiroCheckedNumber* number) {
    FindRowErrorOfType(&row, &row, typeCode, &msg, number);
}

const TImportDataFromExcel::TRecordChecks& TImportDataFromExcel::RecordChecks(IKiroRecord* rec) {
    ComPtr<IKiroTable> table = rec->GetTable();
    ComPtr<IKiroFieldSchemas> schemas = table ? table->GetSchemas() : ComPtr<IKiroFieldSchemas>();
    const int fieldCount = schemas ? schemas->GetCount() : -1;
    // The found fields are reused while the table, the number of its fields and the number of
    // checks are the same; a table that gained a field is searched again. A record without a table
    // counts as having -1 fields and is treated as lacking each checked one.
    if (recordChecks_.Fields.size() == FieldChecks().size() && recordChecks_.Table.Get() == table.Get() &&
        recordChecks_.FieldCount == fieldCount)
        return recordChecks_;
    const auto find = [&](const std::string& name) {
        TRecordCheckField field;
        ComPtr<IKiroFieldSchema> schema = schemas ? schemas->Find(name) : ComPtr<IKiroFieldSchema>();
        if (!schema) return field;
        field.Index = schema->GetIndex();
        field.Type = schema->GetDataType();
        field.PlainNumber = schema->GetFieldKind() == fkValue && field.Type == dtFloat;
        return field;
    };
    TRecordChecks checks;
    checks.Table = table;
    checks.FieldCount = fieldCount;
    checks.RecordType = find(kRecordTypeField);
    checks.Description = find("Description");
    for (const TFieldCheck& check : FieldChecks()) checks.Fields.push_back(find(check.Name));
    recordChecks_ = std::move(checks);
    return recordChecks_;
}

template <class Repeated>
void TImportDataFromExcel::CheckRecordFields(IKiroRecord* rec, const TKiroRecord* own, const TRecordChecks& fields,
                                             std::string_view type, std::string& msg, Repeated&& repeated) {
    msg.clear();
    if (KiroSameText(type, kTitleType)) {
        const TRecordCheckField& description = fields.Description;
        // A title needs nothing but its description, and only if the table has that field.
        if (description.Index >= 0 && IsMissingAt(rec, own, description.Index, description.Type))
            msg = FormatImportText(kMsgValueMissing, {GetFieldCaption("Description")});
        return;
    }
    // Looser than the title test: the item type need only occur within the text. A row of neither
    // type is left with an empty message.
    if (type.find(kItemType) == std::string_view::npos) return;
    const std::vector<TFieldCheck>& names = FieldChecks();
    const int unique = GetUniqueFieldIndex();
    // Stops at the first problem, so a record gets one message. A missing value is tested before
    // repetition, so the repetition test is never asked about one.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i].Name;
        const TRecordCheckField& field = fields.Fields[i];
        if (field.Index < 0 || IsMissingAt(rec, own, field.Index, field.Type)) {
            const bool number = field.Index >= 0 && field.Type == dtFloat;
            msg = FormatImportText(number ? kMsgNumberMissing : kMsgValueMissing, {GetFieldCaption(name)});
            return;
        }
        if (static_cast<int>(i) == unique && repeated(name, field.Index)) {
            msg = FormatImportText(kMsgValueRepeated, {GetFieldCaption(name)});
            return;
        }
        if (names[i].Amount) {
            // A number field's text reads back as its value when fifteen
            // digits hold it.
            const double value = field.PlainNumber ? rec->GetAsFloatAt(field.Index) : 0;
            const double x = field.PlainNumber && HoldsInFifteenDigits(value)
                                 ? value
                                 : StrToFloat(CleanNumberText(rec->GetAsStringAt(field.Index)));
            // Stricter than IsQuantityValid: both zero and negative amounts are reported, whatever
            // the kind.
            if (x == 0) msg = FormatImportText(kMsgAmountZero, {GetFieldCaption(name)});
            if (x < 0) msg = FormatImportText(kMsgAmountNegative, {GetFieldCaption(name)});
            if (!msg.empty()) return;
        }
    }
}

void TImportDataFromExcel::CheckRecord(std::string& firstFieldName, IKiroRecord* rec, std::string& msg) {
    const std::vector<TFieldCheck>& names = FieldChecks();
    firstFieldName = names.empty() ? std::string() : names.front().Name;
    const TRecordChecks& fields = RecordChecks(rec);
    const std::string type = fields.RecordType.Index < 0 ? std::string() : rec->GetAsStringAt(fields.RecordType.Index);
    // Records come one at a time here, so repetition is answered from valueCounts_, which lives on
    // between calls.
    CheckRecordFields(rec, nullptr, fields, type, msg,
                      [&](const std::string& name, int index) { return IsDuplicateValue(rec, name, index); });
}

// The walk of CheckRecord over a whole table, with the fields found once and
// the texts of the unique field counted once: each record's answer then is
// that of its slot, without hashing its text again. The platform's own
// records are read in place: their texts are not copied out.
void TImportDataFromExcel::CheckRecordsForLog(IKiroTable* table, const TRecordFinding& found) {
    const int count = table->GetRecordCount();
    if (count == 0) return;
    const std::vector<TFieldCheck>& names = FieldChecks();
    const std::string firstFieldName = names.empty() ? std::string() : names.front().Name;
    // Every record of a table has the table's fields.
    const TRecordChecks fields = RecordChecks(table->GetRecord(0).Get());
    TValueCounts counts{table, std::string(), count, {}};
    std::vector<std::int32_t> slotOf;
    bool counted = false;
    const auto repeatedAt = [&](int row, int index, TKiroDataType type) {
        // The counting waits for the first record that gets as far as the unique field; a table
        // whose kind has none is never counted.
        if (!counted) {
            CountValues(counts, table, index, &slotOf, IsTextType(type));
            counted = true;
        }
        // A slot of -1 marks a null value, which is never repeated.
        const std::int32_t slot = slotOf[static_cast<std::size_t>(row)];
        return slot >= 0 && counts.Slots[static_cast<std::size_t>(slot)].Repeated;
    };
    // A negative index turns into a huge unsigned number, fails the bounds test and leaves
    // dtString, which is then not used.
    const auto unique = static_cast<std::size_t>(GetUniqueFieldIndex());
    const TKiroDataType uniqueType = unique < fields.Fields.size() ? fields.Fields[unique].Type : dtString;
    const bool typeIsText = fields.RecordType.Index >= 0 && IsTextType(fields.RecordType.Type);
    std::string msg;
    std::string typeText;
    for (int i = 0; i < count; ++i) {
        ComPtr<IKiroRecord> rec = table->GetRecord(i);
        const TKiroRecord* own = TKiroRecord::Own(rec.Get());
        // A table without the field fails on its first record, as a look-up
        // by name does.
        std::string_view type;
        // The type is a view, so its text must live in typeText or in the record for as long as
        // this row is checked.
        if (typeIsText) type = TextAt(rec.Get(), own, fields.RecordType.Index, typeText);
        else type = typeText = fields.RecordType.Index >= 0 ? rec->GetAsStringAt(fields.RecordType.Index)
                                                            : rec->GetAsString(kRecordTypeField);
        // Titles are passed over before the check, so a missing description is not reported here,
        // though CheckRecord does report it.
        if (SameTextAscii(type, kTitleType)) continue;
        CheckRecordFields(rec.Get(), own, fields, type, msg,
                          [&](const std::string&, int index) { return repeatedAt(i, index, uniqueType); });
        if (!msg.empty()) found(i, rec.Get(), firstFieldName, msg);
    }
}

namespace {

std::uint32_t ValueHash(std::string_view text) {
    const std::size_t hash = std::hash<std::string_view>{}(text);
    // Folds the upper 32 bits into the lower, so that both halves count in the stored value.
    // Different texts can still share a hash, which is why FindValue compares texts as well.
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

}  // namespace

// A record that is its slot's first record holds its text without a look at
// it. With `inPlace` the platform's own records are read where they keep
// their texts (a text field's).
TImportDataFromExcel::TValueSlot* TImportDataFromExcel::FindValue(TValueCounts& counts, IKiroTable* table, int index,
                                                                  IKiroRecord* rec, std::string_view text,
                                                                  std::uint32_t hash, bool inPlace) {
    // The number of slots is a power of two, so the mask replaces a remainder: with 32 slots a
    // hash of 37 starts at 37 & 31 = 5 and goes on to 6, 7 and so on, wrapping to 0. The loop ends
    // because CountValues keeps at least half of the slots empty.
    const std::size_t mask = counts.Slots.size() - 1;
    std::string buffer;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        TValueSlot& slot = counts.Slots[i];
        // An empty slot means that the text has not been counted; CountValues then fills it.
        if (slot.First < 0) return &slot;
        if (slot.Hash != hash) continue;
        ComPtr<IKiroRecord> first = table->GetRecord(slot.First);
        if (first.Get() == rec) return &slot;
        const TKiroRecord* own = inPlace ? TKiroRecord::Own(first.Get()) : nullptr;
        if (TextAt(first.Get(), own, index, buffer) == text) return &slot;
    }
}

void TImportDataFromExcel::CountValues(TValueCounts& counts, IKiroTable* table, int index,
                                       std::vector<std::int32_t>* slotOf, bool inPlace) {
    // Grows to the least power of two, from 16 up, that is at least twice the record count: 100
    // records need 200 and get 256.
    std::size_t size = 16;
    while (size < 2 * static_cast<std::size_t>(counts.RecordCount)) size *= 2;
    counts.Slots.assign(size, TValueSlot{});
    if (slotOf) slotOf->assign(static_cast<std::size_t>(counts.RecordCount), -1);
    std::string buffer;
    for (int i = 0; i < counts.RecordCount; ++i) {
        ComPtr<IKiroRecord> other = table->GetRecord(i);
        const TKiroRecord* own = inPlace ? TKiroRecord::Own(other.Get()) : nullptr;
        // Null values are not counted, so two records without a value do not repeat each other;
        // their slotOf entry stays -1.
        if (own ? own->CellIsNull(index) : other->IsNullAt(index)) continue;
        const std::string_view text = TextAt(other.Get(), own, index, buffer);
        const std::uint32_t hash = ValueHash(text);
        TValueSlot& slot = *FindValue(counts, table, index, other.Get(), text, hash, inPlace);
        if (slotOf) (*slotOf)[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(&slot - counts.Slots.data());
        if (slot.First < 0) {
            slot.Hash = hash;
            slot.First = i;
        } else {
            // The mark is on the slot that all equal texts share, so the first record reads as
            // repeated as well as the later ones.
            slot.Repeated = true;
        }
    }
}

bool TImportDataFromExcel::IsDuplicateValue(IKiroRecord* rec, const std::string& fieldName, int index) {
    ComPtr<IKiroTable> table = rec->GetTable();
    if (!table) return false;
    TValueCounts* counts = nullptr;
    for (TValueCounts& c : valueCounts_)
        if (c.Table.Get() == table.Get() && c.FieldName == fieldName) counts = &c;
    if (!counts) {
        // The count of -1 differs from any real one and so forces the counting below. The pointer
        // is taken after the new entry is in place, since adding it may move the others.
        valueCounts_.push_back(TValueCounts{table, fieldName, -1, {}});
        counts = &valueCounts_.back();
    }
    // Counted again when the number of records changes, not when a value does; the values must
    // stay as they are between calls.
    if (counts->RecordCount != table->GetRecordCount()) {
        counts->RecordCount = table->GetRecordCount();
        CountValues(*counts, table.Get(), index);
    }
    const std::string text = rec->GetAsStringAt(index);
    return FindValue(*counts, table.Get(), index, rec, text, ValueHash(text), false)->Repeated;
}

void TImportDataFromExcel::GetKindCaption(std::string& caption) { caption = KindInfo().KindCaption; }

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
            // An unknown kind gives an empty pointer, not an error, and the factories below pass
            // it on.
            return {};
    }
}

}  // namespace

ComPtr<TImportDataFromExcel> CreateImportStrategy(IPavoExtension* ext, IKiroModel* projectModel,
                                                  IKiroModel* excelModel, std::uint8_t kind,
                                                  const TLumo4BuildPolicy& policy) {
    // The policy decides how many kinds, counted from 0, can be imported: with 5, kinds 0 to 4 get
    // a strategy.
    if (kind >= policy.ExcelStrategyKinds) return {};
    return CreateStrategy(ext, projectModel, excelModel, kind, policy);
}

ComPtr<IImportDataFromExcel> CreateImportDataPart(IPavoExtension* ext, IKiroModel* projectModel,
                                                  IKiroModel* excelModel, std::uint8_t kind,
                                                  const TLumo4BuildPolicy& policy) {
    ComPtr<TImportDataFromExcel> strategy = CreateImportStrategy(ext, projectModel, excelModel, kind, policy);
    return ComPtr<IImportDataFromExcel>(strategy.Get());
}

ComPtr<IExcelRowChecker> CreateRowChecker(IPavoExtension* ext, std::uint8_t kind, const TLumo4BuildPolicy& policy) {
    // Bounded by the known kinds rather than by the policy, so rows of a kind that cannot be
    // imported under it can still be checked. The checker gets no models and is meant for row
    // checks only.
    if (kind >= kImportKindCount) return {};
    ComPtr<TImportDataFromExcel> checker = CreateStrategy(ext, nullptr, nullptr, kind, policy);
    return ComPtr<IExcelRowChecker>(checker.Get());
}
