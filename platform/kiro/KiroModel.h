#pragma once
// The in-memory model behind the data platform's interfaces.
//
// Layout: a table owns its field schemas and its records; a record is one
// allocation holding the values of its fields that have one, each sized by
// its field's type (see TKiroLayout), so a table of tens of thousands of
// records costs one allocation per record and a bit per null field. Field objects are
// made on demand as small handles. Every change of records goes through the
// model's undo log while a transaction is open.

#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "ComObject.h"
#include "KiroExpression.h"
#include "KiroIntf.h"

class TKiroModel;
class TKiroDatabase;
class TKiroTable;
class TKiroRecord;
class TKiroView;
class TKiroFilter;
struct TKiroUndoEntry;

// The text of a cell: up to 13 bytes in place, a longer one in a heap block
// of its own with its length beside the pointer. Fourteen bytes with no
// alignment, so that a cell takes 24 bytes.
class TKiroText {
public:
    TKiroText() noexcept { bytes_[kTagByte] = 0; }
    TKiroText(std::string_view text) { Assign(text); }  // NOLINT: a text is a text
    TKiroText(const std::string& text) { Assign(std::string_view(text)); }  // NOLINT
    TKiroText(const char* text) { Assign(std::string_view(text)); }  // NOLINT
    TKiroText(const TKiroText& other) { Assign(other.View()); }
    TKiroText(TKiroText&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[kTagByte] = 0;
    }
    TKiroText& operator=(const TKiroText& other) {
        if (this != &other) *this = TKiroText(other);
        return *this;
    }
    TKiroText& operator=(TKiroText&& other) noexcept {
        if (this == &other) return *this;
        Free();
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[kTagByte] = 0;
        return *this;
    }
    ~TKiroText() { Free(); }

    std::string_view View() const {
        if (bytes_[kTagByte] != kOnHeap)
            return std::string_view(reinterpret_cast<const char*>(bytes_), bytes_[kTagByte]);
        return std::string_view(HeapPointer(), HeapLength());
    }
    operator std::string_view() const { return View(); }  // NOLINT
    std::string Str() const { return std::string(View()); }
    bool empty() const { return bytes_[kTagByte] == 0; }
    // Whether the text has a heap block of its own, which its end frees.
    bool OnHeap() const { return bytes_[kTagByte] == kOnHeap; }
    friend bool operator==(const TKiroText& a, const TKiroText& b) { return a.View() == b.View(); }

private:
    static constexpr std::size_t kInPlace = 13;
    static constexpr std::size_t kTagByte = 13;  // the length in place, or kOnHeap
    static constexpr unsigned char kOnHeap = 0xFF;

    // A text in place is copied inline, in pieces of fixed size that may
    // overlap; a longer one gets its block out of line.
    void Assign(std::string_view text) {
        const std::size_t n = text.size();
        if (n > kInPlace) return AssignOnHeap(text);
        const char* from = text.data();
        if (n >= 8) {
            std::memcpy(bytes_, from, 8);
            std::memcpy(bytes_ + n - 8, from + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(bytes_, from, 4);
            std::memcpy(bytes_ + n - 4, from + n - 4, 4);
        } else if (n > 0) {
            bytes_[0] = static_cast<unsigned char>(from[0]);
            bytes_[n / 2] = static_cast<unsigned char>(from[n / 2]);
            bytes_[n - 1] = static_cast<unsigned char>(from[n - 1]);
        }
        bytes_[kTagByte] = static_cast<unsigned char>(n);
    }
    void AssignOnHeap(std::string_view text);
    void Free() noexcept {
        if (bytes_[kTagByte] == kOnHeap) delete[] HeapPointer();
        bytes_[kTagByte] = 0;
    }
    char* HeapPointer() const {
        char* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    std::uint32_t HeapLength() const {
        std::uint32_t n;
        std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
        return n;
    }

    unsigned char bytes_[14];
};

// One stored value. The schema's data type says which member is used:
// integers, links, keys and Booleans use `i`, floats and expressions `d`,
// strings and expression texts `text`. `kind` says which member of the
// union was written, so that a comparison never reads the other one.
struct TKiroCell {
    enum TValueKind : std::uint8_t { vkNone, vkInteger, vkFloat };
    bool null = true;
    TValueKind kind = vkNone;
    TKiroText text;
    union {
        std::int64_t i;
        double d;
    };
    TKiroCell() : i(0) {}
    void SetInteger(std::int64_t value) {
        kind = vkInteger;
        i = value;
    }
    void SetFloat(double value) {
        kind = vkFloat;
        d = value;
    }
    // Equal when both are null, or when both hold the same kind of value and
    // the same value (-0.0 equals 0.0) and the same text.
    friend bool operator==(const TKiroCell& a, const TKiroCell& b) {
        if (a.null || b.null) return a.null == b.null;
        if (a.kind != b.kind || a.text != b.text) return false;
        switch (a.kind) {
            case vkInteger: return a.i == b.i;
            case vkFloat: return a.d == b.d;
            default: return true;
        }
    }
};

// Hashing and equality of names as KiroSameText compares them, for indexes
// of names.
using TKiroNameHash = TAsciiNoCaseHash;
using TKiroNameEqual = TAsciiNoCaseEqual;
// The text form of a number: general format, 15 significant digits.
std::string KiroFormatFloat(double value);

class TKiroFieldSchema final : public ComObject<IKiroFieldSchema> {
public:
    TKiroFieldSchema(TKiroTable* table, int index, TKiroFieldKind kind, std::string name);
    std::string GetName() override { return name_; }
    void SetName(const std::string& name) override;
    std::string GetCaption() override { return caption_; }
    void SetCaption(const std::string& caption) override { caption_ = caption; }
    TKiroFieldKind GetFieldKind() override { return kind_; }
    TKiroDataType GetDataType() override { return type_; }
    void SetDataType(TKiroDataType type) override;
    std::string GetLinkTable() override { return linkTable_; }
    void SetLinkTable(const std::string& tableName) override { linkTable_ = tableName; }
    int GetLinkStyle() override { return linkStyle_; }
    void SetLinkStyle(int style) override { linkStyle_ = style; }
    std::string GetLinkFilter() override { return linkFilter_; }
    void SetLinkFilter(const std::string& filter) override { linkFilter_ = filter; }
    int GetIndex() override { return index_; }

    const std::string& Name() const { return name_; }
    TKiroFieldKind Kind() const { return kind_; }
    TKiroDataType Type() const { return type_; }
    const std::string& LinkTable() const { return linkTable_; }
    void Detach() { table_ = nullptr; }

private:
    TKiroTable* table_;
    int index_;
    TKiroFieldKind kind_;
    TKiroDataType type_;
    std::string name_;
    std::string caption_;
    std::string linkTable_;
    int linkStyle_ = 0;
    std::string linkFilter_;
};

// Where the records of a table keep their values: a block that starts with
// one bit per field (set when the field holds a value), then the values of
// the fields that hold one, in field order, each sized by what the field
// holds: eight bytes for an integer, a link, a Boolean or a float, sixteen
// for a text, twenty-four for an expression (its value and its text). A null
// field costs its bit; the key has no value (the record keeps its
// identifier itself). A schema change gives the table a new layout; a record
// made before keeps its own until its next write moves its values over.
class TKiroLayout {
public:
    enum TSlot : std::uint8_t { slNone, slInteger, slFloat, slText, slExpression };
    explicit TKiroLayout(const std::vector<ComPtr<TKiroFieldSchema>>& fields);
    TKiroLayout(const TKiroLayout&) = delete;
    TKiroLayout& operator=(const TKiroLayout&) = delete;

    static TSlot SlotOf(const TKiroFieldSchema& field);
    static std::uint32_t SizeOf(TSlot slot) { return slot == slNone ? 0 : slot == slText ? 16 : slot == slExpression ? 24 : 8; }
    int Count() const { return static_cast<int>(slots_.size()); }
    TSlot Slot(int index) const { return slots_[static_cast<std::size_t>(index)]; }
    std::uint32_t Size(int index) const { return SizeOf(Slot(index)); }
    // The bytes of the bits, in whole words.
    std::uint32_t BitBytes() const { return bitBytes_; }
    // Where the value of field `index` lies (or would lie) in `block`.
    std::uint32_t OffsetIn(const std::byte* block, int index) const {
        const auto whole = static_cast<std::size_t>(index >> 3);
        std::uint32_t units = 0;
        for (std::size_t k = 0; k < whole; ++k) units += UnitsOfByte(k, std::to_integer<unsigned>(block[k]));
        if (index & 7) units += UnitsOfByte(whole, std::to_integer<unsigned>(block[whole]) & ((1u << (index & 7)) - 1));
        return bitBytes_ + units * 8;
    }
    // Whether no field after `index` holds a value in `block`.
    bool NoValueAfter(const std::byte* block, int index) const {
        // All bits above the field's own; none when it is its word's last.
        return NoBitFrom(block, index, ~((std::uint64_t{2} << (index & 63)) - 1));
    }
    // Whether no field from `index` on holds a value in `block`: a value of
    // field `index` would go after the block's last one.
    bool NoValueFrom(const std::byte* block, int index) const {
        return NoBitFrom(block, index, ~((std::uint64_t{1} << (index & 63)) - 1));
    }
    // The bytes a block's bits and values take.
    std::uint32_t UsedIn(const std::byte* block) const {
        std::uint32_t units = 0;
        for (std::size_t k = 0; k < fieldBytes_; ++k) units += UnitsOfByte(k, std::to_integer<unsigned>(block[k]));
        return bitBytes_ + units * 8;
    }

    // Calls visit(index, slot, offset) for each field that holds a value in
    // `block`, in field order: a walk over the set bits alone.
    template <class Visit>
    void ForEachValue(const std::byte* block, Visit&& visit) const {
        std::uint32_t offset = bitBytes_;
        for (std::uint32_t word = 0; word * 8 < bitBytes_; ++word) {
            std::uint64_t bits = BitWord(block, word);
            while (bits) {
                const auto index = static_cast<int>(word * 64 + static_cast<std::uint32_t>(std::countr_zero(bits)));
                bits &= bits - 1;
                const TSlot slot = slots_[static_cast<std::size_t>(index)];
                visit(index, slot, offset);
                offset += SizeOf(slot);
            }
        }
    }
    // The bits of fields 64 * word to 64 * word + 63, field 64 * word lowest.
    static std::uint64_t BitWord(const std::byte* block, std::uint32_t word) {
        std::uint64_t bits;
        std::memcpy(&bits, block + word * 8, sizeof bits);
        if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
        return bits;
    }
    // Whether a block of this layout may hold a text, which then needs its end.
    bool HoldsTexts() const { return holdsTexts_; }

    void AddRef() const { ++refs_; }
    void Release() const {
        if (--refs_ == 0) delete this;
    }

private:
    ~TKiroLayout() = default;
    // The eight-byte units that the values of the eight fields of bit byte
    // `k` take when the byte is `bits`: a table per byte of bits.
    std::uint32_t UnitsOfByte(std::size_t k, unsigned bits) const { return units_[k * 256 + bits]; }
    // Whether none of the bits `mask` keeps of field `index`'s word, nor any
    // bit of a later word, is set in `block`.
    bool NoBitFrom(const std::byte* block, int index, std::uint64_t mask) const {
        const auto word = static_cast<std::uint32_t>(index) / 64;
        if (BitWord(block, word) & mask) return false;
        for (std::uint32_t w = word + 1; w * 8 < bitBytes_; ++w)
            if (BitWord(block, w)) return false;
        return true;
    }
    std::vector<TSlot> slots_;
    std::vector<std::uint8_t> units_;
    std::size_t fieldBytes_ = 0;  // the bytes of bits that hold fields
    std::uint32_t bitBytes_ = 0;
    bool holdsTexts_ = false;
    mutable std::atomic<int> refs_{0};
};

// A value in a record's block as its layout's slot holds it, for reading
// the values of many records without a search per field.
struct TKiroStoredValue {
    TKiroLayout::TSlot slot;
    const std::byte* place;
    // An expression's text follows its value.
    static constexpr std::uint32_t kExpressionText = 8;
    // slInteger
    std::int64_t Integer() const {
        std::int64_t value;
        std::memcpy(&value, place, sizeof value);
        return value;
    }
    // slFloat, slExpression
    double Float() const {
        double value;
        std::memcpy(&value, place, sizeof value);
        return value;
    }
    // slText, slExpression
    std::string_view Text() const {
        const std::byte* text = slot == TKiroLayout::slExpression ? place + kExpressionText : place;
        return std::launder(reinterpret_cast<const TKiroText*>(text))->View();
    }
};

// A value for field `index` of a new record, as its slot holds it.
struct TKiroFillValue {
    int index;
    TKiroStoredValue value;
};

class TKiroRecord final : public ComObject<IKiroRecord> {
public:
    // A record of `table` (none: a record of no table, without fields), in
    // one allocation with the block of the table's layout.
    static ComPtr<TKiroRecord> Make(TKiroTable* table, std::int64_t id);
    static void operator delete(void* p) { ::operator delete(p); }
    ~TKiroRecord() override;
    // The record behind the interface when this platform made it, else
    // none (as a dynamic_cast, without its search: the class is final).
    static TKiroRecord* Own(IKiroRecord* record) {
        return record && typeid(*record) == typeid(TKiroRecord) ? static_cast<TKiroRecord*>(record) : nullptr;
    }

    std::int64_t GetID() override { return id_; }
    void SetID(std::int64_t id) override;
    ComPtr<IKiroTable> GetTable() override;
    bool IsAppended() override { return appended_; }
    int GetFieldCount() override;
    ComPtr<IKiroField> GetField(int index) override;
    ComPtr<IKiroField> FindField(const std::string& name) override;
    ComPtr<IKiroField> FieldByName(const std::string& name) override;
    ComPtr<IKiroRecord> GetLinkRecord(const std::string& linkName) override;
    bool IsNull(const std::string& name) override { return CellIsNull(IndexOf(name)); }
    void SetNull(const std::string& name) override { WriteNull(IndexOf(name)); }
    std::string GetAsString(const std::string& name) override { return ReadString(IndexOf(name)); }
    void SetAsString(const std::string& name, const std::string& text) override { WriteString(IndexOf(name), text); }
    std::int64_t GetAsInteger(const std::string& name) override { return ReadInteger(IndexOf(name)); }
    void SetAsInteger(const std::string& name, std::int64_t v) override { WriteInteger(IndexOf(name), v); }
    double GetAsFloat(const std::string& name) override { return ReadFloat(IndexOf(name)); }
    void SetAsFloat(const std::string& name, double v) override { WriteFloat(IndexOf(name), v); }
    bool GetAsBoolean(const std::string& name) override { return ReadBoolean(IndexOf(name)); }
    void SetAsBoolean(const std::string& name, bool v) override { WriteBoolean(IndexOf(name), v); }
    std::string GetExpression(const std::string& name) override { return ReadExpression(IndexOf(name)); }
    void SetExpression(const std::string& name, const std::string& text) override { WriteExpression(IndexOf(name), text); }
    bool IsNullAt(int index) override { return CellIsNull(index); }
    bool IsEmptyAt(int index) override;
    void SetNullAt(int index) override { WriteNull(index); }
    std::string GetAsStringAt(int index) override { return ReadString(index); }
    void SetAsStringAt(int index, const std::string& text) override { WriteString(index, text); }
    void SetTextAt(int index, std::string_view text) override { WriteText(index, text); }
    std::int64_t GetAsIntegerAt(int index) override { return ReadInteger(index); }
    void SetAsIntegerAt(int index, std::int64_t value) override { WriteInteger(index, value); }
    double GetAsFloatAt(int index) override { return ReadFloat(index); }
    void SetAsFloatAt(int index, double value) override { WriteFloat(index, value); }
    std::string GetExpressionAt(int index) override { return ReadExpression(index); }
    void SetExpressionAt(int index, const std::string& text) override { WriteExpression(index, text); }
    void Delete() override;

    // Typed access by field position (the schema's data type converts).
    // A field of the record's present layout is read inline: by its bit,
    // and an integer slot's value where it lies.
    bool CellIsNull(int index) const;
    std::string ReadString(int index) const;
    std::int64_t ReadInteger(int index) const;
    double ReadFloat(int index) const;
    bool ReadBoolean(int index) const;
    std::string ReadExpression(int index) const;
    void WriteNull(int index);
    // A new record filled in field order (FitsQuickly) takes each value of
    // these after the last one, inline: the value, undo entry and notice
    // that the whole way (the ...Anywhere writes) gives.
    void WriteString(int index, const std::string& text) {
        if (!FillText(index, text)) WriteStringAnywhere(index, text);
    }
    // WriteString of a text held elsewhere.
    void WriteText(int index, std::string_view text) {
        if (!FillText(index, text)) WriteTextAnywhere(index, text);
    }
    void WriteInteger(int index, std::int64_t value) {
        if (!FillWhole(index, value)) WriteIntegerAnywhere(index, value);
    }
    void WriteFloat(int index, double value) {
        if (!FillFloat(index, value)) WriteFloatAnywhere(index, value);
    }
    void WriteBoolean(int index, bool value) {
        if (!FillWhole(index, value ? 1 : 0)) WriteBooleanAnywhere(index, value);
    }
    void WriteExpression(int index, const std::string& text);

    // The record a link field points to, or none.
    TKiroRecord* FollowLink(int index) const;
    // The position of the field, or an error naming it.
    int IndexOf(const std::string& name) const;

    // Raw cell access for files, the transfer and the undo log. A field the
    // record's block lacks reads as null.
    TKiroCell Cell(int index) const;
    bool HasValue(int index) const { return Place(index) != nullptr; }
    // The stored value of a field that holds one (HasValue), by its slot:
    // integers, links and Booleans; floats and expression values; texts and
    // expression texts.
    std::int64_t StoredInteger(int index) const;
    double StoredFloat(int index) const;
    std::string_view StoredText(int index) const;
    // Whether the record's block has its table's present layout, where each
    // field's slot holds what its schema says.
    bool HasTableLayout() const;
    // visit(index, TKiroStoredValue) for each field that holds a value, in
    // field order.
    template <class Visit>
    void ForEachStored(Visit&& visit) const {
        layout_->ForEachValue(data_, [&](int index, TKiroLayout::TSlot slot, std::uint32_t offset) {
            visit(index, TKiroStoredValue{slot, data_ + offset});
        });
    }
    void StoreCell(int index, TKiroCell cell);  // logged, notifies views
    // StoreCell of the other record's cell, without making one in between.
    // A value stored alike goes after a new record's last one (FillStored);
    // not from this record, as the room claimed may move the block the
    // value lies in.
    void CopyValue(int index, const TKiroRecord& from, int fromIndex) {
        TKiroStoredValue value;
        if (&from != this && from.StoredAt(fromIndex, value) && FillStored(index, value)) return;
        CopyValueAnywhere(index, from, fromIndex);
    }
    // For a record out of its table filled in ascending field order (a
    // copy being made): CopyValue of a stored value of the same slot, or
    // WriteInteger into an integer field, put after the last value the
    // block holds without a search for its place. False, writing nothing,
    // when the record is in its table, has another layout than its
    // table's, or holds a value at or after `index`: the writes serve then.
    bool FillStored(int index, TKiroStoredValue value);
    bool FillInteger(int index, std::int64_t value);
    void LoadCell(int index, TKiroCell cell);   // for loading files only
    void RestoreCell(int index, TKiroCell cell);  // undo: not logged, notifies views

    TKiroTable* Table() const { return table_; }
    void Detach() { table_ = nullptr; }
    void SetAppended(bool appended) { appended_ = appended; }
    void SetIdRaw(std::int64_t id) { id_ = id; }
    void RestoreId(std::int64_t id, bool chosen);  // undo of an identifier change
    // While the record is out of its table: its identifier and cells as
    // they are, logged at its first change in each transaction, and the
    // undo of that.
    void LogSnapshot();
    void RestoreSnapshot(TKiroUndoEntry& entry);
    bool IdChosen() const { return idChosen_; }
    // The layout the record's block has, and the bytes its bits and values take.
    const TKiroLayout* BlockLayout() const { return layout_; }
    std::uint32_t BlockUsed() const {
        return usedUnits_ != kUsedUnknown ? layout_->BitBytes() + usedUnits_ * 8u : layout_->UsedIn(data_);
    }
    int position = -1;  // kept by the table while appended

    // For the data transfer: reads in place for its record handlers, and
    // the fill of a new record at once.
    // The value field `index` holds, as ForEachStored gives it, or False
    // (leaving `value` as it was) when it holds none.
    bool StoredAt(int index, TKiroStoredValue& value) const;
    // The bits of fields 64 * word to 64 * word + 63 (field 64 * word
    // lowest), set where a field holds a value, for a record with its
    // table's layout and a word of that layout.
    std::uint64_t ValueBits(std::uint32_t word) const;
    // For a record out of its table with its table's layout that holds no
    // value yet (a copy being made): FillStored of each of `count` values,
    // for fields in ascending order, logged and noted once for all. False,
    // writing nothing, for any other record, or where a field's slot is not
    // its value's: the writes serve then.
    bool FillEmpty(const TKiroFillValue* values, std::size_t count);

private:
    TKiroRecord(TKiroTable* table, std::int64_t id, const TKiroLayout* layout, std::byte* block, std::uint32_t capacity);
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    const TKiroFieldSchema& Schema(int index) const;
    [[noreturn, gnu::cold]] void NoSuchField(int index) const;
    bool HasOlderSlot(int index) const;
    // Whether the record has its table's layout and `index` is a field of
    // it: then the slot alone says what the field holds.
    bool InCurrentLayout(int index) const;
    std::byte* Trailing() { return reinterpret_cast<std::byte*>(this) + sizeof(TKiroRecord); }
    // The slot of a field that holds a value, or none.
    const std::byte* Place(int index) const;
    // Whether the record's block has the slot the field's schema wants.
    bool HasSlot(int index) const;
    // Moves the values into a block of the table's present layout.
    void Conform();
    // Writes into the block of the table's layout, no logging, no notice.
    // Apart from PutCell, each expects the field's slot to hold what it writes.
    // Claim makes room for a value where the field holds none; Drop removes it.
    std::byte* Claim(int index);
    [[gnu::noinline]] std::byte* ClaimAnywhere(int index);
    // The room for a value of field `index` after the block's last one,
    // logged and noted as a write, or none where FillStored says False.
    std::byte* ClaimAtEnd(int index, TKiroLayout::TSlot slot) {
        return FitsAtEnd(index, slot) ? TakeAtEnd(index, slot) : nullptr;
    }
    // Whether ClaimAtEnd gives room: the record is out of its table with
    // its table's layout, the field's slot is `slot` and no field from
    // `index` on holds a value. TakeAtEnd is ClaimAtEnd once it does.
    bool FitsAtEnd(int index, TKiroLayout::TSlot slot) const;
    std::byte* TakeAtEnd(int index, TKiroLayout::TSlot slot);
    // The usual case of FitsAtEnd, which the writes take inline: nothing to
    // log (outside a transaction, or logged in this one) and room left in
    // the block. TakeQuickly is TakeAtEnd then, given the record's model.
    bool FitsQuickly(int index, TKiroLayout::TSlot slot, TKiroModel*& model) const;
    std::byte* TakeQuickly(int index, TKiroLayout::TSlot slot, TKiroModel* model);
    // A new text object at `slot`, which holds none.
    void PlaceNewText(std::byte* slot, TKiroText&& text);
    // The short paths of the writes, or False (nothing written) where
    // FitsQuickly does not hold: an integer or Boolean field (a Boolean keeps
    // 1 or 0), a float field (a finite value), a text field, an expression
    // field once its value is known.
    bool FillWhole(int index, std::int64_t value);
    bool FillFloat(int index, double value);
    bool FillText(int index, std::string_view text);
    bool FillExpressionValue(int index, double value, std::string_view text);
    void CopyValueAnywhere(int index, const TKiroRecord& from, int fromIndex);
    bool CellIsNullAnywhere(int index) const;
    std::int64_t ReadIntegerAnywhere(int index) const;
    void WriteStringAnywhere(int index, const std::string& text);
    void WriteTextAnywhere(int index, std::string_view text);
    void WriteIntegerAnywhere(int index, std::int64_t value);
    void WriteFloatAnywhere(int index, double value);
    void WriteBooleanAnywhere(int index, bool value);
    void Drop(int index);
    void Regrow(std::uint32_t needed);
    void SetBlockUsed(std::uint32_t bytes) {
        const std::uint32_t units = (bytes - layout_->BitBytes()) / 8;
        usedUnits_ = units < kUsedUnknown ? static_cast<std::uint16_t>(units) : kUsedUnknown;
    }
    void PutCell(int index, TKiroCell&& cell);
    void PutNull(int index);
    void PutInteger(int index, std::int64_t value);
    void PutFloat(int index, double value);
    void PutText(int index, std::string_view text);
    void PutExpression(int index, double value, std::string_view text);
    // Puts `text` into the text object at `slot`.
    void PlaceText(std::byte* slot, TKiroText&& text);
    // Ends the block's text objects, when one may hold a heap block.
    void EndTexts();
    void ClearCells();
    // A write of one field: logged while a transaction is open (Write), the
    // record moved to its table's layout, `put` run, indexes and views told.
    void LogWrite(TKiroModel& model, int index);
    template <class Put>
    void Change(TKiroModel* model, int index, Put&& put);
    template <class Put>
    void Write(int index, Put&& put);

    bool appended_ : 1 = false;
    bool idChosen_ : 1 = false;
    bool pristine_ : 1 = true;  // no cell written or loaded since it was made
    // Whether a text on the heap was put into the block since it was last
    // emptied: else its end need not walk its values to end their texts.
    bool heapTexts_ : 1 = false;
    // The eight-byte units the block's values take (after its bits), or
    // kUsedUnknown for a block too large to say it here, whose bits are then
    // counted: a value set after the last one needs no count of the bits.
    static constexpr std::uint16_t kUsedUnknown = 0xFFFF;
    std::uint16_t usedUnits_ = 0;
    std::uint32_t capacity_;  // the bytes of data_
    TKiroTable* table_;
    std::int64_t id_;
    std::uint64_t snapshotSerial_ = 0;  // the transaction serial of its last snapshot
    const TKiroLayout* layout_;
    std::byte* data_;  // the trailing block, or a block of its own once that is too small
};

// A table's records by identifier: open addressing over the records
// themselves (the identifier is read from the record), so that an entry
// costs one pointer.
class TKiroIdIndex {
public:
    TKiroRecord* Find(std::int64_t id) const {
        const std::uint64_t offset = RunOffset(id);
        if (offset < RunSize()) return run_[front_ + offset];
        return count_ && id >= scatteredMin_ && id <= scatteredMax_ ? FindScattered(id) : nullptr;
    }
    bool Contains(std::int64_t id) const { return Find(id) != nullptr; }
    // The record's identifier must not be in the index yet.
    void Insert(TKiroRecord* record);
    // Insert when no record holds the identifier yet; else False, nothing inserted.
    bool InsertIfAbsent(TKiroRecord* record);
    void Erase(std::int64_t id);
    void Clear();
    // Room for `count` records in all, made at once.
    void Reserve(std::size_t count);

private:
    // A table numbers its records on from one another, so most identifiers
    // of a table lie in one run: those sit in a vector by their offset from
    // the run's first, where a search is one read and records made one after
    // another are found side by side in memory. The run takes an identifier
    // beyond either of its ends too, while it stays at least half full, so
    // that rows copied in descending order, or in blocks, are kept by offset
    // as well; every other identifier is hashed. No identifier is in both.
    static constexpr std::uint64_t kRunGap = 64;
    std::uint64_t RunOffset(std::int64_t id) const {
        return static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(runStart_);
    }
    // The identifiers the run covers, from runStart_ on.
    std::uint64_t RunSize() const { return run_.size() - front_; }
    // The most identifiers the run may cover while at least half full.
    std::uint64_t RunLimit() const { return 2 * (runCount_ + 1) + kRunGap; }
    // Whether the run covers `id`, made longer at the end nearer to it when
    // it stays at least half full; a run made longer takes over the hashed
    // identifiers it then covers. An empty run starts at `id`.
    bool RunCovers(std::int64_t id);
    void TakeOverHashed(std::uint64_t fromOffset, std::uint64_t toOffset);

    // A slot keeps its record's identifier beside it, so that a search
    // compares identifiers without a visit to each record it passes.
    struct TSlot {
        std::int64_t id;
        TKiroRecord* record;  // null for a free slot
    };
    TKiroRecord* FindScattered(std::int64_t id) const;
    void InsertScattered(TKiroRecord* record);
    bool InsertScatteredIfAbsent(TKiroRecord* record);
    TKiroRecord* EraseScattered(std::int64_t id);
    std::size_t Home(std::int64_t id) const;
    void Grow();

    std::int64_t runStart_ = 0;
    // Room kept before the run, then the run: null where no record has the
    // identifier. The room makes growing downward as cheap as growing up.
    std::vector<TKiroRecord*> run_;
    std::size_t front_ = 0;     // the slots of room before the run; none when it is empty
    std::size_t runCount_ = 0;  // the records in the run
    std::vector<TSlot> slots_;  // a power of two in size, or empty
    std::size_t count_ = 0;     // the records hashed
    // Bounds of the identifiers hashed since the last clear.
    std::int64_t scatteredMin_ = 0;
    std::int64_t scatteredMax_ = 0;
};

class TKiroTable final : public ComObject<IKiroTable, IKiroPropTable, IKiroFieldSchemas> {
public:
    TKiroTable(TKiroDatabase* db, std::string name, bool isPropTable);
    ~TKiroTable() override;

    HRESULT QueryInterface(const GUID& iid, void** object) override;

    // IKiroTable
    std::string GetName() override { return name_; }
    void SetName(const std::string& name) override;
    std::string GetGroupName() override;
    std::string GetLocalName() override;
    std::string GetCaption() override { return caption_; }
    void SetCaption(const std::string& caption) override { caption_ = caption; }
    ComPtr<IKiroFieldSchemas> GetSchemas() override { return ComPtr<IKiroFieldSchemas>(this); }
    std::string GetDetailFieldName(int index) override;
    ComPtr<IKiroModel> GetModel() override;
    ComPtr<IKiroDatabase> GetDatabase() override;
    int GetRecordCount() override { return static_cast<int>(records_.size()); }
    ComPtr<IKiroRecord> GetRecord(int index) override;
    ComPtr<IKiroRecord> FindRecord(std::int64_t id) override;
    ComPtr<IKiroRecord> Locate(const std::string& fieldNames, const std::vector<std::string>& values) override;
    ComPtr<IKiroRecord> NewRecord() override;
    void Append(IKiroRecord* record) override;
    void Insert(int index, IKiroRecord* record) override;
    void Delete(int index) override;
    void Remove(IKiroRecord* record) override;
    void Clear() override;
    void ClearWithDetails() override;
    void DeleteWithDetails(const std::vector<std::int64_t>& ids) override;
    TKiroTableKind GetTableKind() override;
    ComPtr<IKiroView> CreateView(const std::string& filter, int option, int sortOption) override;
    bool IsPropTable() override { return isProp_; }
    std::string GetExtData() override { return extData_; }
    void SetExtData(const std::string& text) override { extData_ = text; }

    // IKiroFieldSchemas
    int GetCount() override { return static_cast<int>(fields_.size()); }
    ComPtr<IKiroFieldSchema> GetItem(int index) override;
    ComPtr<IKiroFieldSchema> Find(const std::string& name) override;
    ComPtr<IKiroFieldSchema> Add(TKiroFieldKind kind, const std::string& name) override;

    // IKiroPropTable
    bool HasProperty(const std::string& name) override { return FindProperty(name) != nullptr; }
    void AddProperty(const std::string& name, TKiroDataType type) override;
    int GetPropertyCount() override { return static_cast<int>(records_.size()); }
    std::string GetPropertyName(int index) override;
    TKiroDataType GetPropertyType(const std::string& name) override;
    std::string GetPropertyDefinition(const std::string& name) override;
    void SetPropertyDefinition(const std::string& name, const std::string& text) override;
    bool IsNull(const std::string& name) override;
    void SetNull(const std::string& name) override;
    std::string GetAsString(const std::string& name) override;
    void SetAsString(const std::string& name, const std::string& value) override;
    std::int64_t GetAsInteger(const std::string& name) override;
    void SetAsInteger(const std::string& name, std::int64_t value) override;
    double GetAsFloat(const std::string& name) override;
    void SetAsFloat(const std::string& name, double value) override;
    bool GetAsBoolean(const std::string& name) override;
    void SetAsBoolean(const std::string& name, bool value) override;

    // Internals shared with records, views, filters and files.
    const std::string& Name() const { return name_; }
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TKiroFieldSchema& Field(int index) const { return *fields_[static_cast<std::size_t>(index)]; }
    int FieldIndex(std::string_view name) const;  // -1 when absent
    void FieldRenamed() { nameSlots_.clear(); }
    // A field's data type changed: new records get a new layout.
    void FieldRetyped() {
        layout_ = MakeLayout();
        blockEstimate_ = 0;
    }
    // The layout of records made now.
    const TKiroLayout* Layout() const { return layout_.get(); }
    // The block a new record gets in its own allocation: as large as the
    // largest block of a record that entered the table with this layout,
    // since the records of a table mostly fill the same fields.
    std::uint32_t BlockEstimate() const { return blockEstimate_; }
    void RecordEntered(const TKiroRecord& record);
    int KeyIndex() const { return keyIndex_; }
    const std::vector<ComPtr<TKiroRecord>>& Records() const { return records_; }
    TKiroRecord* RecordById(std::int64_t id) const;
    TKiroModel* Model() const;
    TKiroDatabase* Database() const { return db_; }
    TKiroTable* LinkedTable(int fieldIndex) const;  // none when not found
    // Refuses an identifier the table's numbering cannot go on from.
    void CheckRecordId(std::int64_t id) const;
    void ChangeRecordId(TKiroRecord& record, std::int64_t newId);
    void RecordChanged(TKiroRecord& record) {
        if (!views_.empty()) TellViews(record);
    }
    void EnsurePositions();
    std::uint64_t StructVersion() const { return structVersion_; }
    void RegisterView(TKiroView* view) { views_.push_back(view); }
    void UnregisterView(TKiroView* view);
    void Detach();

    // Undo of logged changes (no logging).
    void UndoInsert(TKiroRecord* record);
    void UndoRemove(int index, ComPtr<TKiroRecord> record);
    void UndoClear(std::vector<ComPtr<TKiroRecord>> records);
    void UndoIdChange(TKiroRecord& record, std::int64_t oldId, bool oldIdChosen);

    // Locate's indexes, one per field it has searched: the table's records
    // by the field's text. Kept up to date through appends, removals, value
    // and identifier changes and their undo.
    bool IndexesField(int fieldIndex) const { return !valueIndexes_.empty() && valueIndexes_.count(fieldIndex) > 0; }
    // A record's indexed cell goes from `oldText` to what it holds now.
    void ReindexCell(TKiroRecord& record, int fieldIndex, const std::string& oldText);
    void DropValueIndexes() { valueIndexes_.clear(); }

    // Loading: appends a record with its stored identifier.
    void LoadRecord(ComPtr<TKiroRecord> record);
    // For the data transfer: room for `more` records, made at once.
    void ReserveRecords(std::size_t more);

private:
    void TellViews(TKiroRecord& record);
    TKiroRecord* FindProperty(const std::string& name) const;
    TKiroRecord& Property(const std::string& name) const;
    TKiroRecord* OwnRecord(IKiroRecord* record) const;
    // The identifier of the next new record; refused when none is left.
    std::int64_t TakeNextId();
    void InsertAt(int index, TKiroRecord* record);
    void StructChanged() { ++structVersion_; positionsValid_ = false; }
    using TKiroValueIndex = std::unordered_map<std::string, std::vector<TKiroRecord*>>;
    TKiroValueIndex& ValueIndex(int fieldIndex);
    void IndexRecord(TKiroRecord& record);
    void UnindexRecord(TKiroRecord& record);
    void ReindexId(TKiroRecord& record, std::int64_t oldId);

    TKiroDatabase* db_;
    std::string name_;
    std::string caption_;
    std::string extData_;
    bool isProp_;
    std::vector<ComPtr<TKiroFieldSchema>> fields_;
    int keyIndex_ = -1;
    std::vector<ComPtr<TKiroRecord>> records_;
    TKiroIdIndex byId_;
    std::int64_t nextId_ = 1;
    std::vector<TKiroView*> views_;
    // The fields by name (the first of each name): open addressing over
    // field positions, -1 free, built at the first look-up after a change.
    mutable std::vector<int> nameSlots_;
    struct TLayoutRelease {
        void operator()(const TKiroLayout* layout) const { layout->Release(); }
    };
    using TLayoutHolder = std::unique_ptr<const TKiroLayout, TLayoutRelease>;
    TLayoutHolder MakeLayout() const;
    TLayoutHolder layout_;
    std::uint32_t blockEstimate_ = 0;
    std::uint64_t structVersion_ = 0;
    bool positionsValid_ = true;
    std::unordered_map<int, TKiroValueIndex> valueIndexes_;  // field position -> index
};

class TKiroDatabase final : public ComObject<IKiroDatabase, IKiroTables> {
public:
    TKiroDatabase(TKiroModel* model, std::string name);
    ~TKiroDatabase() override;
    std::string GetName() override { return name_; }
    ComPtr<IKiroTables> GetTables() override { return ComPtr<IKiroTables>(this); }
    int GetTableCount() override { return static_cast<int>(tables_.size()); }
    ComPtr<IKiroTable> GetTable(int index) override;
    ComPtr<IKiroTable> FindTable(const std::string& name) override;
    ComPtr<IKiroModel> GetModel() override;
    int GetCount() override { return GetTableCount(); }
    ComPtr<IKiroTable> GetItem(int index) override { return GetTable(index); }
    ComPtr<IKiroTable> Find(const std::string& name) override { return FindTable(name); }
    ComPtr<IKiroTable> Add(const std::string& name) override { return AddTable(name, false); }
    ComPtr<IKiroTable> AddPropTable(const std::string& name) override { return AddTable(name, true); }

    TKiroModel* Model() const { return model_; }
    TKiroTable* TableNamed(const std::string& name) const;
    const std::vector<ComPtr<TKiroTable>>& Tables() const { return tables_; }
    void Detach() { model_ = nullptr; }

private:
    ComPtr<IKiroTable> AddTable(const std::string& name, bool isProp);
    TKiroModel* model_;
    std::string name_;
    std::vector<ComPtr<TKiroTable>> tables_;
};

inline TKiroModel* TKiroTable::Model() const { return db_ ? db_->Model() : nullptr; }

inline const TKiroFieldSchema& TKiroRecord::Schema(int index) const {
    if (!table_ || index < 0 || index >= table_->FieldCount()) NoSuchField(index);
    return table_->Field(index);
}

inline bool TKiroRecord::InCurrentLayout(int index) const {
    return table_ && layout_ == table_->Layout() && static_cast<unsigned>(index) < static_cast<unsigned>(layout_->Count());
}

inline bool TKiroRecord::HasTableLayout() const { return table_ && layout_ == table_->Layout(); }


inline bool TKiroRecord::CellIsNull(int index) const {
    // The key (no slot) is never null; its bit is never set.
    if (InCurrentLayout(index))
        return layout_->Slot(index) != TKiroLayout::slNone &&
               !((std::to_integer<unsigned>(data_[index >> 3]) >> (index & 7)) & 1u);
    return CellIsNullAnywhere(index);
}

inline std::int64_t TKiroRecord::ReadInteger(int index) const {
    if (InCurrentLayout(index) && layout_->Slot(index) == TKiroLayout::slInteger) {
        if (!((std::to_integer<unsigned>(data_[index >> 3]) >> (index & 7)) & 1u)) return 0;
        std::int64_t value;
        std::memcpy(&value, data_ + layout_->OffsetIn(data_, index), sizeof value);
        return value;
    }
    return ReadIntegerAnywhere(index);
}

inline bool TKiroRecord::HasSlot(int index) const {
    if (index < 0 || index >= layout_->Count()) return false;
    return !table_ || layout_ == table_->Layout() || HasOlderSlot(index);
}

inline const std::byte* TKiroRecord::Place(int index) const {
    if (!HasSlot(index)) return nullptr;
    const auto bits = std::to_integer<unsigned>(data_[index >> 3]);
    return (bits >> (index & 7)) & 1u ? data_ + layout_->OffsetIn(data_, index) : nullptr;
}

inline bool TKiroRecord::StoredAt(int index, TKiroStoredValue& value) const {
    const std::byte* place = Place(index);
    if (!place) return false;
    value = TKiroStoredValue{layout_->Slot(index), place};
    return true;
}

inline std::uint64_t TKiroRecord::ValueBits(std::uint32_t word) const { return TKiroLayout::BitWord(data_, word); }

// One undoable change, kept small: a long transaction logs one or two per
// record it writes.
struct TKiroUndoEntry {
    // InsertedSnapshot: a record out of its table was snapshotted and then
    // appended (the usual life of a new record), undone as both.
    enum Kind : std::uint8_t { CellWrite, IdChange, Inserted, Removed, Cleared, Snapshot, InsertedSnapshot };
    TKiroUndoEntry(Kind k, TKiroTable* t, ComPtr<TKiroRecord> r = {}) : kind(k), table(t), record(std::move(r)) {}
    Kind kind;
    bool oldIdChosen = false;  // IdChange, Snapshot
    bool pristine = false;     // Snapshot: the record's cells were all empty
    int index = 0;             // field index (CellWrite) or record position (Removed)
    // Tables live as long as their model, and the model empties its log
    // before it lets them go.
    TKiroTable* table;
    ComPtr<TKiroRecord> record;
    std::int64_t oldId = 0;
    TKiroCell oldCell;
    struct TMore {
        std::vector<TKiroCell> cells;              // Snapshot of a record with values
        std::vector<ComPtr<TKiroRecord>> records;  // Cleared
    };
    std::unique_ptr<TMore> more;
    TMore& More() {
        if (!more) more = std::make_unique<TMore>();
        return *more;
    }
};

// The undo log: entries in blocks of a fixed size, so that a long
// transaction's log grows by one block at a time, never copied whole into
// one twice as large.
class TKiroUndoLog {
public:
    std::size_t size() const { return size_; }
    void push_back(TKiroUndoEntry entry) {
        if (size_ == blocks_.size() * kBlockSize) {
            blocks_.emplace_back();
            blocks_.back().reserve(kBlockSize);
        }
        blocks_[size_ / kBlockSize].push_back(std::move(entry));
        ++size_;
    }
    // An entry made in its place in the log.
    template <class... Args>
    TKiroUndoEntry& emplace_back(Args&&... args) {
        if (size_ == blocks_.size() * kBlockSize) {
            blocks_.emplace_back();
            blocks_.back().reserve(kBlockSize);
        }
        TKiroUndoEntry& entry = blocks_[size_ / kBlockSize].emplace_back(std::forward<Args>(args)...);
        ++size_;
        return entry;
    }
    TKiroUndoEntry& back() { return blocks_[(size_ - 1) / kBlockSize].back(); }
    void pop_back() {
        --size_;
        blocks_[size_ / kBlockSize].pop_back();
        if (size_ % kBlockSize == 0) blocks_.pop_back();
    }
    void clear() {
        blocks_.clear();
        size_ = 0;
    }

private:
    static constexpr std::size_t kBlockSize = 4096;
    std::vector<std::vector<TKiroUndoEntry>> blocks_;
    std::size_t size_ = 0;
};

class TKiroModel final : public ComObject<IKiroModel> {
public:
    TKiroModel() = default;
    ~TKiroModel() override;
    int GetDatabaseCount() override { return static_cast<int>(databases_.size()); }
    ComPtr<IKiroDatabase> GetDatabase(int index) override;
    ComPtr<IKiroDatabase> FindDatabase(const std::string& name) override;
    ComPtr<IKiroDatabase> CreateDatabase(const std::string& name) override;
    int GetStatus() override { return status_; }
    void SetStatus(int status) override { status_ = status; }
    void BeginUpdate() override { ++updateCount_; }
    void EndUpdate() override;
    bool IsUpdating() override { return updateCount_ > 0; }
    void BeginBatch() override { ++batchCount_; }
    void EndBatch() override;
    bool IsInBatch() override { return batchCount_ > 0; }
    void StartTransaction() override {
        ++transactionSerial_;
        marks_.push_back(undo_.size());
    }
    void Commit() override;
    void Rollback() override;
    bool InTransaction() override { return !marks_.empty(); }

    bool Logging() const { return !marks_.empty(); }
    // Changes at every start, commit and rollback of a transaction.
    std::uint64_t TransactionSerial() const { return transactionSerial_; }
    void Log(TKiroUndoEntry entry) { undo_.push_back(std::move(entry)); }
    // Log of an entry made in its place, for its caller to fill.
    template <class... Args>
    TKiroUndoEntry& LogNew(Args&&... args) {
        return undo_.emplace_back(std::forward<Args>(args)...);
    }
    // The last entry, when it is the snapshot of `record` logged in the
    // innermost transaction; else none.
    TKiroUndoEntry* LastSnapshotOf(const TKiroRecord* record) {
        if (marks_.empty() || undo_.size() <= marks_.back()) return nullptr;
        TKiroUndoEntry& last = undo_.back();
        return last.kind == TKiroUndoEntry::Snapshot && last.record.Get() == record ? &last : nullptr;
    }
    void ValueChanged() { ++valueVersion_; }
    std::uint64_t ValueVersion() const { return valueVersion_; }
    TKiroExpressionValues& ExpressionValues() { return expressionValues_; }
    const std::vector<ComPtr<TKiroDatabase>>& Databases() const { return databases_; }

private:
    std::vector<ComPtr<TKiroDatabase>> databases_;
    int status_ = 0;
    int updateCount_ = 0;
    int batchCount_ = 0;
    std::vector<std::size_t> marks_;
    TKiroUndoLog undo_;
    std::uint64_t transactionSerial_ = 0;
    std::uint64_t valueVersion_ = 0;
    TKiroExpressionValues expressionValues_;
};

// The short path of a write into a new record filled in field order.

inline bool TKiroRecord::FitsAtEnd(int index, TKiroLayout::TSlot slot) const {
    return !appended_ && table_ && layout_ == table_->Layout() &&
           static_cast<unsigned>(index) < static_cast<unsigned>(layout_->Count()) && layout_->Slot(index) == slot &&
           usedUnits_ != kUsedUnknown && layout_->NoValueFrom(data_, index);
}

inline std::byte* TKiroRecord::TakeAtEnd(int index, TKiroLayout::TSlot slot) {
    TKiroModel* model = table_->Model();
    // As Write logs and Change notes a write into a record out of its table.
    if (model && model->Logging() && snapshotSerial_ != model->TransactionSerial()) LogSnapshot();
    pristine_ = false;
    const std::uint32_t used = layout_->BitBytes() + usedUnits_ * 8u;
    const std::uint32_t size = TKiroLayout::SizeOf(slot);
    if (used + size > capacity_) Regrow(used + size);
    data_[index >> 3] |= std::byte{static_cast<unsigned char>(1u << (index & 7))};
    SetBlockUsed(used + size);
    if (model) model->ValueChanged();
    return data_ + used;
}

inline bool TKiroRecord::FitsQuickly(int index, TKiroLayout::TSlot slot, TKiroModel*& model) const {
    if (!FitsAtEnd(index, slot)) return false;
    // Three units at most per value: the count stays below kUsedUnknown.
    if (usedUnits_ >= kUsedUnknown - 3 || layout_->BitBytes() + usedUnits_ * 8u + TKiroLayout::SizeOf(slot) > capacity_)
        return false;
    model = table_->Model();
    return !model || !model->Logging() || snapshotSerial_ == model->TransactionSerial();
}

inline std::byte* TKiroRecord::TakeQuickly(int index, TKiroLayout::TSlot slot, TKiroModel* model) {
    pristine_ = false;
    std::byte* place = data_ + layout_->BitBytes() + usedUnits_ * 8u;
    data_[index >> 3] |= std::byte{static_cast<unsigned char>(1u << (index & 7))};
    usedUnits_ = static_cast<std::uint16_t>(usedUnits_ + TKiroLayout::SizeOf(slot) / 8);
    if (model) model->ValueChanged();
    return place;
}

inline bool TKiroRecord::FillWhole(int index, std::int64_t value) {
    TKiroModel* model = nullptr;
    if (!FitsQuickly(index, TKiroLayout::slInteger, model)) return false;
    // The slot holds integers, links and Booleans.
    if (table_->Field(index).Type() == dtBoolean) value = value != 0 ? 1 : 0;
    std::memcpy(TakeQuickly(index, TKiroLayout::slInteger, model), &value, sizeof value);
    return true;
}

inline bool TKiroRecord::FillFloat(int index, double value) {
    TKiroModel* model = nullptr;
    // A value that is not finite is the write's error.
    if (!std::isfinite(value) || !FitsQuickly(index, TKiroLayout::slFloat, model)) return false;
    std::memcpy(TakeQuickly(index, TKiroLayout::slFloat, model), &value, sizeof value);
    return true;
}

inline bool TKiroRecord::FillText(int index, std::string_view text) {
    TKiroModel* model = nullptr;
    if (!FitsQuickly(index, TKiroLayout::slText, model)) return false;
    // A text slot of another type (one a file named) parses its texts.
    if (const TKiroDataType type = table_->Field(index).Type(); type != dtString && type != dtMemo) return false;
    // Made before the room is claimed, which then cannot fail.
    TKiroText fresh(text);
    PlaceNewText(TakeQuickly(index, TKiroLayout::slText, model), std::move(fresh));
    return true;
}

inline void TKiroRecord::PlaceNewText(std::byte* slot, TKiroText&& text) {
    heapTexts_ = heapTexts_ || text.OnHeap();
    new (slot) TKiroText(std::move(text));
}

class TKiroView final : public ComObject<IKiroView> {
public:
    TKiroView(TKiroTable* table, std::string filter, std::unique_ptr<TKiroFilter> compiled);
    ~TKiroView() override;
    std::string GetFilter() override { return filter_; }
    ComPtr<IKiroTable> GetTable() override { return ComPtr<IKiroTable>(table_.Get()); }
    int GetRecordCount() override;
    ComPtr<IKiroRecord> GetRecord(int index) override;

    // A record of the table changed its values: re-test it.
    void RecordChanged(TKiroRecord& record);
    void TableGone() { gone_ = true; }

private:
    void Refresh();
    ComPtr<TKiroTable> table_;
    std::string filter_;
    std::unique_ptr<TKiroFilter> compiled_;
    std::vector<TKiroRecord*> rows_;
    std::uint64_t seenStruct_ = ~0ull;
    std::uint64_t seenValues_ = ~0ull;
    bool gone_ = false;
};
