#pragma once
// The client data set: an in-memory table opened on a data packet, read row
// by row through typed fields.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DataPacket.h"

// A failure of a data set: a damaged packet, a missing field, a value that
// cannot be read as the type asked for, a data set that is not open.
class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TClientDataSet;

// One value of a row: null, or the member of the column's type; a text is
// its place in the table's text bytes.
struct TDataSetCell {
    union {
        std::int64_t integer = 0;
        double number;
        std::uint64_t textAt;
    };
    std::uint32_t textLength = 0;
    bool null = true;
    bool boolean = false;
};

// The rows of a data set, read once from a packet and shared, read only, by
// every data set opened on them: the cells row by row, the texts' bytes.
struct TDataSetTable {
    std::size_t columns = 0;
    std::size_t rows = 0;
    std::vector<TDataSetCell> cells;
    std::string texts;
};

// One column of a data set, read at its current row.
class TField {
public:
    const std::string& FieldName() const { return name_; }
    TDataPacketType DataType() const { return type_; }
    int Index() const { return index_; }

    bool IsNull() const { return Current().null; }
    // Null reads as "", 0, 0.0 and False. A text is read as a number or a
    // Boolean only when it is one ("12", "-3", "1.5e2", "True"/"False"
    // without case); anything else is an error naming the text and field.
    std::string AsString() const {
        const TDataSetCell& c = Current();
        if (type_ == TDataPacketType::Text) return c.null ? std::string() : std::string(Text(c));
        return ConvertedString(c);
    }
    // The text AsString gives, written into `text` over what it held, so
    // that a caller that reads value after value reuses one string's room.
    void AsStringTo(std::string& text) const;
    // An integer column read as an integer, a float as a float, is read in
    // place; the other types are converted out of line.
    std::int64_t AsInteger() const {
        const TDataSetCell& c = Current();
        if (type_ == TDataPacketType::Integer) return c.null ? 0 : c.integer;
        return ConvertedInteger(c);
    }
    double AsFloat() const {
        const TDataSetCell& c = Current();
        if (type_ == TDataPacketType::Float) return c.null ? 0 : c.number;
        return ConvertedFloat(c);
    }
    bool AsBoolean() const;
    // The value of a text column where the data set keeps it ("" when
    // null), without a copy; it lasts as long as the rows. Other columns
    // read as "".
    std::string_view TextInPlace() const {
        const TDataSetCell& c = Current();
        return c.null || type_ != TDataPacketType::Text ? std::string_view() : Text(c);
    }

private:
    friend class TClientDataSet;

    TField(TClientDataSet* owner, std::string name, TDataPacketType type, int index)
        : owner_(owner), name_(std::move(name)), type_(type), index_(index) {}
    // The cell at the data set's current row; read once per value, so it
    // is inline and only its refusal is not.
    inline const TDataSetCell& Current() const;
    [[noreturn]] void RefuseRead() const;
    std::string ConvertedString(const TDataSetCell& cell) const;
    std::int64_t ConvertedInteger(const TDataSetCell& cell) const;
    double ConvertedFloat(const TDataSetCell& cell) const;
    inline std::string_view Text(const TDataSetCell& cell) const;
    [[noreturn]] void Refuse(const std::string& text, const char* asWhat) const;

    TClientDataSet* owner_;
    std::string name_;
    TDataPacketType type_;
    int index_;
};

class TClientDataSet {
public:
    TClientDataSet();
    ~TClientDataSet();
    TClientDataSet(const TClientDataSet&) = delete;
    TClientDataSet& operator=(const TClientDataSet&) = delete;

    // Closes and empties the data set; unless `packet` is null, opens it on
    // a copy of the packet's table at its first row. The packet itself is
    // not kept. A damaged packet is refused (EDatabaseError) and leaves the
    // data set closed and empty.
    void SetData(const ComPtr<IDataPacket>& packet);
    // Closes and empties the data set; opens it, at its first row, on the
    // rows `source` holds (shared, not copied), with its own current row.
    // A closed source leaves it closed.
    void CloneCursor(const TClientDataSet& source);
    void Close();
    bool Active() const { return active_; }

    // True when the data set holds no row (also when it is closed).
    bool IsEmpty() const { return RowCount() == 0; }
    int RecordCount() const { return static_cast<int>(RowCount()); }
    void First() { row_ = 0; }
    void Next() {
        if (row_ < RowCount()) ++row_;
    }
    bool Eof() const { return row_ >= RowCount(); }
    // The current row, 0-based.
    int RecNo() const { return static_cast<int>(row_); }

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    const TField& Fields(int index) const;
    // The field of that name (without regard to case), or none.
    const TField* FindField(const std::string& name) const;
    // Like FindField; a missing field is an error naming it.
    const TField& FieldByName(const std::string& name) const;

    // Moves to the first row whose field `fieldName` reads as `value`
    // without regard to case; True when there is one. Without such a row the
    // current row stays.
    bool Locate(const std::string& fieldName, const std::string& value);

private:
    friend class TField;
    void ReadPacket(const std::uint8_t* data, std::size_t size);
    void AddField(std::string name, TDataPacketType type);
    std::size_t RowCount() const { return table_ ? table_->rows : 0; }

    bool active_ = false;
    std::vector<std::unique_ptr<TField>> fields_;
    std::shared_ptr<const TDataSetTable> table_;
    std::size_t row_ = 0;
};

inline const TDataSetCell& TField::Current() const {
    if (!owner_->active_ || owner_->Eof()) RefuseRead();
    const TDataSetTable& table = *owner_->table_;
    return table.cells[owner_->row_ * table.columns + static_cast<std::size_t>(index_)];
}

inline std::string_view TField::Text(const TDataSetCell& cell) const {
    return std::string_view(owner_->table_->texts).substr(cell.textAt, cell.textLength);
}
