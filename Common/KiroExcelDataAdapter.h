#pragma once
// Turns the ticked rows of the mapping grid into the import table that the
// import strategies read: a new model with database "DB" and table
// "ExcelTable" whose fields are
//
//   "_ID"          the record identifier
//   "_PID"         link to the parent row in "ExcelTable" (only with levels)
//   "_ExcelRowNo"  the row number the user sees in Excel (integer)
//   "_RecordType"  the code of the record's type (text)
//   <Code>         one per mapped field, captioned with its name; text or
//                  number by the field's data kind
//
// one record per ticked record of the grid (a row typed "A,B" gives two).
// CreateExcelImportTable makes that table; whoever writes an import table by
// hand (the tests, the benchmarks) makes it the same way.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KiroIntf.h"
#include "VelaGraphics.h"

class TVelaExcelGrid;
class TVEGRecord;
struct IVEGRecord;

// Ends an import the way a cancellation does: callers show no message.
class EKiroImportAbort : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends an import with a message for the user: a row the import table cannot
// take as the handler chose (a text kept in a number field).
class EKiroExcelDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TKiroExcelDataAdapterContext {
    std::string RecordType;     // the record type's code
    std::string FieldName;      // the field's caption; empty for a missing parent
    std::int32_t ExcelRowNo = 0;
};

// Kinds of conversion error and the actions a handler may choose.
constexpr std::uint8_t kConvertNotANumber = 0;  // a number field holds no number
constexpr std::uint8_t kConvertNoParent = 1;    // a row that needs a parent has none
constexpr std::uint8_t kActionDefault = 0;      // number: store it empty
constexpr std::uint8_t kActionAbort = 1;        // end the import (EKiroImportAbort)
// number: refused, since a number field cannot hold the text (the import
// ends with EKiroExcelDataError naming the Excel row and the field);
// parent: go on without a parent. Any other action acts as this one.
constexpr std::uint8_t kActionKeep = 2;

// One conversion error as it was met and the action that was taken on it.
struct TKiroExcelConvertError {
    std::uint8_t Kind = 0;
    std::uint8_t Action = 0;
    TKiroExcelDataAdapterContext Context;
    std::string Text;  // the rejected text of a number field
};

using TKiroConvertErrorEvent = std::function<void(TObject* sender, std::uint8_t kind, std::uint8_t& action,
                                                  const TKiroExcelDataAdapterContext& context)>;
using TKiroFieldValueEvent = std::function<void(TObject* sender, const std::string& fieldCode, std::string& value)>;
// A number cell of the record that its check has cleaned already, as the
// copy cleans a column whose number format has no literal texts: its grid
// column (-1: none), the number text and its value.
struct TKiroCheckedNumber {
    int GridCol = -1;
    std::string Text;
    double Value = 0;
};
using TKiroRecordCheckEvent =
    std::function<bool(TVEGRecord& record, const std::string* typeCode, TKiroCheckedNumber& number)>;

// A record type's place in a hierarchy of rows.
class TExcelRecordLevel {
public:
    std::int32_t Level = 0;  // 0 a top level, -1 rows to drop
    std::string Name;        // a record-type code
    std::vector<std::int32_t> ParentLevels;
    bool NeedsParent = false;

    bool AllowsParent(std::int32_t level) const;
};

class TExcelRecordLevels {
public:
    void Add(TExcelRecordLevel level) { items_.push_back(std::move(level)); }
    int Count() const { return static_cast<int>(items_.size()); }
    // Assertion outside 0 .. Count - 1.
    const TExcelRecordLevel& Items(int index) const;
    // The first level whose name equals `name` ignoring case; null if none.
    const TExcelRecordLevel* FindLevel(const std::string& name) const;

private:
    std::vector<TExcelRecordLevel> items_;
};

// A field of the import table after the fixed ones.
struct TExcelImportField {
    std::string Code;
    std::string Caption;
    TKiroDataType DataType = dtMemo;
};

// Creates database "DB" with table "ExcelTable" in `model`: the fixed fields
// "_ID", "_PID", "_ExcelRowNo", "_RecordType", then `fields` in their order
// (of two fields of one code the table holds both; a look-up by name finds
// the first). Returns the table.
ComPtr<IKiroTable> CreateExcelImportTable(IKiroModel* model, const std::vector<TExcelImportField>& fields);

class TKiroExcelDataAdapter : public TObject {
public:
    // The grid is required (assertion); neither it nor the levels are owned.
    explicit TKiroExcelDataAdapter(TVelaExcelGrid* grid, const TExcelRecordLevels* levels = nullptr);

    // Builds the import table. Errors of the platform reach the caller, and
    // a handler's abort raises EKiroImportAbort, and its keeping a text in a
    // number field EKiroExcelDataError; the partly built model is then
    // released.
    ComPtr<IKiroModel> Execute();

    // Every conversion error of the last Execute, in the order met, also
    // those that no handler saw: the caller can tell the user which cells
    // were stored empty.
    const std::vector<TKiroExcelConvertError>& ConvertErrors() const { return convertErrors_; }

    TVelaExcelGrid* const Grid;
    const TExcelRecordLevels* const Levels;
    TKiroConvertErrorEvent OnConvertError;
    TKiroFieldValueEvent OnFieldValue;
    // Asked by Execute for each ticked record, in the walk's order, before
    // it is copied, with the code of its record type (none when it has no
    // type): false leaves the record out. The check may untick the record
    // it is asked about, but no other record, and changes no record type.
    // A number it cleaned and gives in `number` is not cleaned again.
    // Execute then gives what a walk of the check over the ticked records
    // and then an Execute without it would: the grid's code index is built
    // before the copy reads the number formats of its columns.
    TKiroRecordCheckEvent OnCheckRecord;

protected:
    // OnFieldValue's call; the copy leaves it out where no handler is set.
    void DoFieldValue(const std::string& fieldCode, std::string& value);
    // Called last by Execute with the table "ExcelTable".
    virtual void DoAfterCopy(IKiroTable* table);
    void DoConvertError(std::uint8_t kind, std::uint8_t& action, const TKiroExcelDataAdapterContext& context,
                        const std::string& text = std::string());

private:
    struct TFieldColumn {
        std::string Code;
        std::string Name;
        bool IsNumber = false;
        int TableIndex = -1;  // position of its field in the table
        int GridCol = -1;     // the grid's data column of its code
        std::vector<std::string> Literals;  // of a number column's format
    };

    std::vector<TFieldColumn> BuildTable(IKiroModel* model);
    void CopyRows(IKiroTable* table, std::vector<TFieldColumn>& fields);
    void LinkParents(IKiroTable* table);
    // The record type and the Excel row number of a new import record.
    static void WriteFixedFields(IKiroRecord* row, std::int32_t excelRowNo, const std::string& typeCode);

    std::vector<TKiroExcelConvertError> convertErrors_;
};

// The row number the user sees in Excel for a record of the grid: the
// sheet's own row number (1 for the sheet's first row), not the data row
// number that counts from the first row of the used range.
std::int32_t ExcelRowNoOf(const TVelaExcelGrid& grid, IVEGRecord& record);

// SetAsIntegerAt of a record that is not yet in its table (NewRecord), put
// after the last value its block holds when no value lies at or after the
// field, as the data platform's fill of a new record does; else written as
// SetAsIntegerAt writes it. The record ends up the same either way.
void SetIntegerOfNewRecord(IKiroRecord* record, int index, std::int64_t value);
