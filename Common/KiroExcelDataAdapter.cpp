#include "KiroExcelDataAdapter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "GridAssert.h"
#include "VelaText.h"
#include "KiroEngine.h"
#include "KiroModel.h"
#include "VEGRecords.h"
#include "VelaExcelGrid.h"
#include "VelaExcelGridIntf.h"
#include "VelaNumbers.h"

namespace {

constexpr const char* kDatabaseName = "DB";
constexpr const char* kTableName = "ExcelTable";
constexpr const char* kIdField = "_ID";
constexpr const char* kParentField = "_PID";
constexpr const char* kExcelRowNoField = "_ExcelRowNo";
constexpr const char* kRecordTypeField = "_RecordType";
constexpr int kIdIndex = 0;
constexpr int kParentIndex = 1;
constexpr int kExcelRowNoIndex = 2;
constexpr int kRecordTypeIndex = 3;

// Model status while it is built: table being defined, rows being copied,
// complete.
constexpr int kStatusDefining = 0;
constexpr int kStatusCopying = 1;
constexpr int kStatusComplete = 2;

TKiroDataType DataTypeOfKind(std::uint8_t dataKind) {
    VELA_GRID_ASSERT(dataKind == 0 || dataKind == 1, "KiroExcelDataAdapter: unknown data kind of a field");
    return dataKind == 0 ? dtMemo : dtFloat;
}

}  // namespace

// ---------------------------------------------------------------- levels

bool TExcelRecordLevel::AllowsParent(std::int32_t level) const {
    return std::find(ParentLevels.begin(), ParentLevels.end(), level) != ParentLevels.end();
}

const TExcelRecordLevel& TExcelRecordLevels::Items(int index) const {
    VELA_GRID_ASSERT(index >= 0 && index < Count(), "KiroExcelDataAdapter: level index out of range");
    return items_[static_cast<std::size_t>(index)];
}

const TExcelRecordLevel* TExcelRecordLevels::FindLevel(const std::string& name) const {
    for (const TExcelRecordLevel& level : items_)
        if (SameTextIgnoringCase(level.Name, name)) return &level;
    return nullptr;
}

// ---------------------------------------------------------------- table

ComPtr<IKiroTable> CreateExcelImportTable(IKiroModel* model, const std::vector<TExcelImportField>& fields) {
    ComPtr<IKiroDatabase> database = model->CreateDatabase(kDatabaseName);
    ComPtr<IKiroTable> table = database->GetTables()->Add(kTableName);
    ComPtr<IKiroFieldSchemas> schemas = table->GetSchemas();

    schemas->Add(fkKey, kIdField);
    ComPtr<IKiroFieldSchema> parent = schemas->Add(fkLink, kParentField);
    parent->SetLinkTable(table->GetName());
    parent->SetLinkStyle(0);
    parent->SetLinkFilter("");
    schemas->Add(fkValue, kExcelRowNoField)->SetDataType(dtInteger);
    schemas->Add(fkValue, kRecordTypeField)->SetDataType(dtString);
    for (const TExcelImportField& field : fields) {
        ComPtr<IKiroFieldSchema> schema = schemas->Add(fkValue, field.Code);
        schema->SetCaption(field.Caption);
        schema->SetDataType(field.DataType);
    }
    return table;
}

// ---------------------------------------------------------------- adapter

TKiroExcelDataAdapter::TKiroExcelDataAdapter(TVelaExcelGrid* grid, const TExcelRecordLevels* levels)
    : Grid(grid), Levels(levels) {
    VELA_GRID_ASSERT(grid, "KiroExcelDataAdapter: no grid");
}

ComPtr<IKiroModel> TKiroExcelDataAdapter::Execute() {
    convertErrors_.clear();
    ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
    std::vector<TFieldColumn> fields = BuildTable(model.Get());
    ComPtr<IKiroTable> table = model->GetDatabase(0)->GetTable(0);
    CopyRows(table.Get(), fields);
    if (Levels) LinkParents(table.Get());
    DoAfterCopy(table.Get());
    return model;
}

std::vector<TKiroExcelDataAdapter::TFieldColumn> TKiroExcelDataAdapter::BuildTable(IKiroModel* model) {
    model->SetStatus(kStatusDefining);
    std::vector<TFieldColumn> fields;
    std::vector<TExcelImportField> tableFields;
    ComPtr<IVEGFieldIterator> walk = Grid->GetFields();
    for (walk->First(); !walk->IsDone(); walk->Next()) {
        ComPtr<IVEGField> field = walk->CurrentItem();
        TFieldColumn column;
        column.Code = field->GetCode();
        column.Name = field->GetName();
        tableFields.push_back({column.Code, column.Name, DataTypeOfKind(field->GetDataKind())});
        fields.push_back(std::move(column));
    }
    ComPtr<IKiroFieldSchemas> schemas = CreateExcelImportTable(model, tableFields)->GetSchemas();
    // A value goes to the field its code names: with two fields of one code
    // that is the first of them, as a look-up by name finds it.
    for (TFieldColumn& column : fields) {
        ComPtr<IKiroFieldSchema> schema = schemas->Find(column.Code);
        VELA_GRID_ASSERT(schema, "KiroExcelDataAdapter: a mapped field has no table field");
        column.TableIndex = schema->GetIndex();
        column.IsNumber = schema->GetDataType() == dtFloat;
    }
    model->SetStatus(kStatusCopying);
    return fields;
}

void TKiroExcelDataAdapter::CopyRows(IKiroTable* table, std::vector<TFieldColumn>& fields) {
    // The check's own walk of the records would have built the index.
    if (OnCheckRecord) Grid->BuildCodeIndex();
    for (TFieldColumn& column : fields)
        if (column.IsNumber) column.Literals = Grid->NumberLiterals(Grid->FindCodeColumn(column.Code));
    std::string value;
    std::string cleaned;
    const std::string noType;
    bool columnsFound = false;
    // Without handlers of values nothing in the walk renames or drops a
    // record type, so that the code found for a type name holds for the
    // rows after it.
    const bool typesStay = !OnFieldValue && !OnConvertError;
    TVEGRecordTypeCodes typeCodes;
    TKiroCheckedNumber checked;
    const bool fixedFieldsFirst = std::none_of(fields.begin(), fields.end(), [](const TFieldColumn& column) {
        return column.TableIndex <= kRecordTypeIndex;
    });
    // Without a handler of values a text goes from the grid into the table
    // as it stands, without a copy in between.
    const bool valuesStay = !OnFieldValue;
    TVEGRecordIterator::ForEach(*Grid, [&](TVEGRecord& record) {
        // The walk reads each field's column as the index it built before
        // its first record has it; a code no column holds goes by the
        // record, which reports it.
        if (!columnsFound) {
            for (TFieldColumn& column : fields) column.GridCol = Grid->FindCodeColumn(column.Code);
            columnsFound = true;
        }
        if (!record.GetSelected()) return;
        const std::string* typeCodeOfGrid = typesStay ? typeCodes.Of(record) : record.FindRecordTypeCode();
        checked.GridCol = -1;
        if (OnCheckRecord && !OnCheckRecord(record, typeCodeOfGrid, checked)) return;
        const std::string& typeCode = typeCodeOfGrid ? *typeCodeOfGrid : noType;
        const std::int32_t excelRowNo = ExcelRowNoOf(*Grid, record);
        ComPtr<IKiroRecord> row = table->NewRecord();
        // The row number and the type come before the mapped fields in the
        // table: written first, each value goes at the end of the block. A
        // mapped field of a fixed field's name writes into that field, so
        // that the fixed values then are written last, over it.
        if (fixedFieldsFirst) WriteFixedFields(row.Get(), excelRowNo, typeCode);
        for (const TFieldColumn& column : fields) {
            // A number the check cleaned is the cell's text as cleaning it
            // here gives it, and its value; without handlers nothing has
            // changed the cell since.
            const bool known = typesStay && column.IsNumber && column.GridCol >= 0 &&
                               column.GridCol == checked.GridCol && column.Literals.empty();
            if (known && valuesStay) {
                if (checked.Text.empty()) row->SetNullAt(column.TableIndex);
                else row->SetAsFloatAt(column.TableIndex, checked.Value);
                continue;
            }
            if (known) {
                value = checked.Text;
                cleaned = value;
                DoFieldValue(column.Code, value);
                if (value != cleaned) row->SetAsStringAt(column.TableIndex, value);
                else if (value.empty()) row->SetNullAt(column.TableIndex);
                else row->SetAsFloatAt(column.TableIndex, checked.Value);
                continue;
            }
            if (!column.IsNumber && valuesStay && column.GridCol >= 0) {
                row->SetTextAt(column.TableIndex, record.ValueAt(column.GridCol));
                continue;
            }
            if (column.GridCol >= 0) value.assign(record.ValueAt(column.GridCol));
            else value = record.GetValue(column.Code);
            if (!column.IsNumber) {
                DoFieldValue(column.Code, value);
                row->SetAsStringAt(column.TableIndex, value);
                continue;
            }
            // A text that is no number stays as it was for the error.
            if (!CleanNumberText(value, column.Literals)) {
                std::uint8_t action = kActionDefault;
                const TKiroExcelDataAdapterContext context{typeCode, column.Name, excelRowNo};
                DoConvertError(kConvertNotANumber, action, context, value);
                if (action == kActionDefault) value.clear();
                else if (action == kActionAbort)
                    throw EKiroImportAbort("import cancelled at Excel row " + std::to_string(excelRowNo));
                else
                    throw EKiroExcelDataError("Excel第" + std::to_string(excelRowNo) + "行的\"" + column.Name +
                                              "\"不是数字(\"" + value + "\"), 数字字段不能保留原文");
            }
            cleaned = value;
            DoFieldValue(column.Code, value);
            // A cleaned number goes in as the value its text reads as; a
            // text a handler gave instead is read by the field.
            if (value != cleaned) row->SetAsStringAt(column.TableIndex, value);
            else if (value.empty()) row->SetNullAt(column.TableIndex);
            else row->SetAsFloatAt(column.TableIndex, StrToFloat(value));
        }
        if (!fixedFieldsFirst) WriteFixedFields(row.Get(), excelRowNo, typeCode);
        table->Append(row.Get());
    });
    table->GetModel()->SetStatus(kStatusComplete);
}

void TKiroExcelDataAdapter::WriteFixedFields(IKiroRecord* row, std::int32_t excelRowNo, const std::string& typeCode) {
    SetIntegerOfNewRecord(row, kExcelRowNoIndex, excelRowNo);
    row->SetAsStringAt(kRecordTypeIndex, typeCode);
}

void TKiroExcelDataAdapter::LinkParents(IKiroTable* table) {
    auto typeOf = [&](int index) { return table->GetRecord(index)->GetField(kRecordTypeIndex)->GetAsString(); };
    for (int i = table->GetRecordCount() - 1; i >= 0; --i) {
        const TExcelRecordLevel* level = Levels->FindLevel(typeOf(i));
        if (!level || level->Level == -1) table->Delete(i);
    }
    const int count = table->GetRecordCount();
    std::vector<const TExcelRecordLevel*> levelOf(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        levelOf[static_cast<std::size_t>(i)] = Levels->FindLevel(typeOf(i));
        VELA_GRID_ASSERT(levelOf[static_cast<std::size_t>(i)], "KiroExcelDataAdapter: a row without level");
    }
    for (int i = 0; i < count; ++i) {
        const TExcelRecordLevel& level = *levelOf[static_cast<std::size_t>(i)];
        if (level.Level == 0) continue;
        ComPtr<IKiroRecord> row = table->GetRecord(i);
        // The parent is a row above this one: a row is never its own parent,
        // even when its level may hold rows of its own level.
        bool found = false;
        for (int j = i - 1; j >= 0 && !found; --j) {
            if (!level.AllowsParent(levelOf[static_cast<std::size_t>(j)]->Level)) continue;
            row->GetField(kParentIndex)->SetAsInteger(table->GetRecord(j)->GetID());
            found = true;
        }
        if (found || !level.NeedsParent) continue;
        std::uint8_t action = kActionAbort;
        const TKiroExcelDataAdapterContext context{row->GetField(kRecordTypeIndex)->GetAsString(), std::string(),
                                                   static_cast<std::int32_t>(
                                                       row->GetField(kExcelRowNoIndex)->GetAsInteger())};
        DoConvertError(kConvertNoParent, action, context);
        if (action == kActionAbort)
            throw EKiroImportAbort("import cancelled at Excel row " + std::to_string(context.ExcelRowNo));
    }
}

void TKiroExcelDataAdapter::DoFieldValue(const std::string& fieldCode, std::string& value) {
    if (OnFieldValue) OnFieldValue(this, fieldCode, value);
}

void TKiroExcelDataAdapter::DoAfterCopy(IKiroTable*) {}

void TKiroExcelDataAdapter::DoConvertError(std::uint8_t kind, std::uint8_t& action,
                                           const TKiroExcelDataAdapterContext& context, const std::string& text) {
    if (OnConvertError) OnConvertError(this, kind, action, context);
    convertErrors_.push_back(TKiroExcelConvertError{kind, action, context, text});
}

std::int32_t ExcelRowNoOf(const TVelaExcelGrid& grid, IVEGRecord& record) {
    return grid.UsedRange.FirstRow + record.GetRowNo();
}

void SetIntegerOfNewRecord(IKiroRecord* record, int index, std::int64_t value) {
    if (TKiroRecord* own = TKiroRecord::Own(record); own && own->FillInteger(index, value)) return;
    record->SetAsIntegerAt(index, value);
}
