#pragma once
// Reads of records and tables through their interfaces that take the
// platform's own objects in place: for code that looks at every record of
// a large table, without a call through the interface, a reference taken
// or a text made in between. Any other implementation is read through its
// interface, as before.

#include <cstdint>
#include <string_view>
#include <typeinfo>

#include "KiroModel.h"

// The platform's own table behind the interface, or none.
inline TKiroTable* OwnKiroTable(IKiroTable* table) {
    return table && typeid(*table) == typeid(TKiroTable) ? static_cast<TKiroTable*>(table) : nullptr;
}

// The record of `table` with identifier `id`, or none; the platform's own
// table answers without a reference taken (the table holds the record).
inline IKiroRecord* KiroRecordIn(IKiroTable* table, std::int64_t id, ComPtr<IKiroRecord>& held) {
    if (TKiroTable* own = OwnKiroTable(table)) return own->RecordById(id);
    held = table->FindRecord(id);
    return held.Get();
}

// The record of `table` at `index`; the platform's own table answers
// without a reference taken.
inline IKiroRecord* KiroRecordAt(IKiroTable* table, TKiroTable* own, int index, ComPtr<IKiroRecord>& held) {
    if (own) return own->Records()[static_cast<std::size_t>(index)].Get();
    held = table->GetRecord(index);
    return held.Get();
}

// A record's fields by position.
class TKiroFieldsAt {
public:
    explicit TKiroFieldsAt(IKiroRecord* rec) : rec_(rec), own_(TKiroRecord::Own(rec)) {}
    [[gnu::always_inline]] bool IsNull(int index) const {
        return own_ ? own_->CellIsNull(index) : rec_->IsNullAt(index);
    }
    [[gnu::always_inline]] std::int64_t Integer(int index) const {
        return own_ ? own_->ReadInteger(index) : rec_->GetAsIntegerAt(index);
    }
    // An expression's value and text as the platform's own record keeps
    // them; False for a null field or another record.
    bool StoredExpression(int index, double& value, std::string_view& text) const {
        TKiroStoredValue stored{};
        if (!own_ || !own_->HasTableLayout() || !own_->StoredAt(index, stored) || stored.slot != TKiroLayout::slExpression)
            return false;
        value = stored.Float();
        text = stored.Text();
        return true;
    }
    // Whether the record is the platform's own with its table's layout:
    // then a field without a stored expression is null or not one.
    bool InPlace() const { return own_ && own_->HasTableLayout(); }
    // Whether none of the fields whose bits `mask` sets (of the first 64,
    // none the key) holds a value, told by the record's bits; False where
    // they cannot tell.
    bool HoldsNoneOf(std::uint64_t mask) const { return InPlace() && (own_->ValueBits(0) & mask) == 0; }

private:
    IKiroRecord* rec_;
    TKiroRecord* own_;
};
