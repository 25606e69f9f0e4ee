#pragma once
// The grid's rows as records and the iterators over them. Records read and
// write the grid live and refer to it without holding it: no record or
// iterator may outlive the grid.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ComObject.h"
#include "VelaExcelGridIntf.h"

class TVelaExcelGrid;

// One grid row with the record type number SubIndex (from 0) of its
// comma-separated record-type cell.
class TVEGRecord : public ComObject<IVEGRecord> {
public:
    TVEGRecord(TVelaExcelGrid& grid, int row, int subIndex) : Grid(grid), Row(row), SubIndex(subIndex) {}

    std::int32_t GetRowNo() override;
    std::string GetRecordTypeCode() override;
    bool GetSelected() override;
    void SetSelected(bool selected) override;
    std::string GetRecordTypeName() override;
    void SetRecordTypeName(const std::string& name) override;
    std::int64_t GetID() override;
    std::string GetValue(const std::string& fieldCode) override;

    // The same without copies, for walks over many records: the texts are
    // viewed where the grid keeps them and stay valid until a cell of the
    // row changes. The type's name in the record-type cell, the code of the
    // last record type of that name (null when none), and the row's text in
    // a data column found once for the walk (FindCodeColumn).
    virtual std::string_view RecordTypeNameView() const;
    const std::string* FindRecordTypeCode() const;
    std::string_view ValueAt(int col) const;
    // The code of the grid's last record type named `name` (null when none).
    static const std::string* CodeOfTypeName(const TVelaExcelGrid& grid, std::string_view name);

    TVelaExcelGrid& Grid;
    const int Row;
    const int SubIndex;
};

// FindRecordTypeCode for the records of one walk, remembered for the type
// name asked about last (most rows of a bill share it). The grid's record
// types must not change while it is used.
class TVEGRecordTypeCodes {
public:
    const std::string* Of(const TVEGRecord& record) {
        const std::string_view name = record.RecordTypeNameView();
        if (!known_ || name != name_) {
            name_.assign(name);
            code_ = TVEGRecord::CodeOfTypeName(record.Grid, name);
            known_ = true;
        }
        return code_;
    }

private:
    bool known_ = false;
    std::string name_;
    const std::string* code_ = nullptr;
};

// One record per row: the whole record-type cell, the row number as identifier.
class TVEGOriginRecord : public TVEGRecord {
public:
    TVEGOriginRecord(TVelaExcelGrid& grid, int row) : TVEGRecord(grid, row, 0) {}
    std::string GetRecordTypeName() override;
    std::string_view RecordTypeNameView() const override;
    std::int64_t GetID() override;
    // The whole row's tick.
    bool GetSelected() override;
    void SetSelected(bool selected) override;
};

// A list of records built once, walked by index.
class TVEGIterator : public ComObject<IVEGRecordIterator> {
public:
    ComPtr<IVEGRecord> CurrentItem() override;
    bool IsDone() override;
    void First() override { Index = 0; }
    void Next() override { ++Index; }

    int Count() const { return static_cast<int>(Items.size()); }

protected:
    explicit TVEGIterator(TVelaExcelGrid& grid) : Grid(grid) {}
    virtual void Build() {}

    TVelaExcelGrid& Grid;
    std::vector<ComPtr<IVEGRecord>> Items;
    int Index = -1;
};

// The records to import: the rows below the header, one per record type.
class TVEGRecordIterator : public TVEGIterator {
public:
    static ComPtr<IVEGRecordIterator> Create(TVelaExcelGrid& grid);

    // The walk of the grid's GetRecords without an object made for each
    // record: the grid's code index is built, the records are found as
    // GetRecords finds them, and then each is lent to `visit(TVEGRecord&)`
    // in that order, for the call only (a reference taken to it must be
    // given back within the call).
    template <class Visit>
    static void ForEach(TVelaExcelGrid& grid, Visit&& visit);

protected:
    explicit TVEGRecordIterator(TVelaExcelGrid& grid) : TVEGIterator(grid) {}
    void Build() override;
    // The grid row and record-type number of each record, in walk order.
    struct TPlace {
        int Row;
        int SubIndex;
    };
    static std::vector<TPlace> Places(TVelaExcelGrid& grid);
    static void BuildCodeIndexOf(TVelaExcelGrid& grid);
    template <class T>
    static ComPtr<IVEGRecordIterator> Built(TVelaExcelGrid& grid);
};

template <class Visit>
void TVEGRecordIterator::ForEach(TVelaExcelGrid& grid, Visit&& visit) {
    BuildCodeIndexOf(grid);
    for (const TPlace& place : Places(grid)) {
        TVEGRecord record(grid, place.Row, place.SubIndex);
        // Held by the walk, so that a reference taken and given back never
        // ends it.
        record.AddRef();
        visit(record);
    }
}

// One record per data row, from the first data row down.
class TVEGOriginRecordIterator : public TVEGRecordIterator {
public:
    static ComPtr<IVEGRecordIterator> Create(TVelaExcelGrid& grid);
    // Whether `found(TVEGOriginRecord&)` holds for a record of the walk
    // Create gives, asked in its order until it does, each record lent for
    // the call only, without an object made for each (nor for the records
    // after the one found). `found` only reads.
    template <class Found>
    static bool Any(TVelaExcelGrid& grid, Found&& found);

protected:
    explicit TVEGOriginRecordIterator(TVelaExcelGrid& grid) : TVEGRecordIterator(grid) {}
    void Build() override;
    // The rows of the walk: from the first below the header up to the count.
    static int FirstOriginRow(const TVelaExcelGrid& grid);
    static int OriginRowCount(const TVelaExcelGrid& grid);
    friend class TVEGRecordIterator;
};

// A walk over the mapped fields with a cursor of its own; it is also the
// field under its cursor.
class TVEGFieldIterator : public ComObject<IVEGFieldIterator, IVEGField> {
public:
    static ComPtr<IVEGFieldIterator> Create(TVelaExcelGrid& grid);

    ComPtr<IVEGField> CurrentItem() override;
    bool IsDone() override;
    bool HasField(const std::string& name) override;
    void First() override;
    void Next() override;
    std::string GetCode() override;
    std::string GetName() override;
    std::uint8_t GetDataKind() override;

private:
    explicit TVEGFieldIterator(TVelaExcelGrid& grid);
    TVelaExcelGrid& grid_;
    int cursorCol_;
    int cursorIndex_ = -1;
};

template <class Found>
bool TVEGOriginRecordIterator::Any(TVelaExcelGrid& grid, Found&& found) {
    const int rowCount = OriginRowCount(grid);
    for (int row = FirstOriginRow(grid); row < rowCount; ++row) {
        TVEGOriginRecord record(grid, row);
        // Held by the walk, so that a reference taken and given back never
        // ends it.
        record.AddRef();
        if (found(record)) return true;
    }
    return false;
}
