#include "KiroModel.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "KiroExpression.h"
#include "KiroFilter.h"

namespace {

// The largest identifier a record may hold: a table numbers its new records
// on from its largest identifier, which must leave room for one more.
constexpr std::int64_t kLargestRecordId = std::numeric_limits<std::int64_t>::max() - 1;

bool TryParseFloat(std::string_view text, double& out) {
    std::string t = TrimText(text);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    if (t.empty()) return false;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && p == t.data() + t.size() && std::isfinite(out);
}

bool TryParseInteger(std::string_view text, std::int64_t& out) {
    std::string t = TrimText(text);
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    if (t.empty()) return false;
    const auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (ec == std::errc() && p == t.data() + t.size()) return true;
    double d = 0;
    if (TryParseFloat(t, d) && d == std::floor(d) && std::fabs(d) < 9.2e18) {
        out = static_cast<std::int64_t>(d);
        return true;
    }
    return false;
}

bool TryParseBoolean(std::string_view text, bool& out) {
    const std::string t = TrimText(text);
    for (const char* s : {"true", "t", "yes", "y", "1"})
        if (KiroSameText(t, s)) { out = true; return true; }
    for (const char* s : {"false", "f", "no", "n", "0"})
        if (KiroSameText(t, s)) { out = false; return true; }
    return false;
}

[[noreturn]] void BadValue(const std::string& text, const char* what, const std::string& field) {
    throw EKiroError("\"" + text + "\" is not a valid " + what + " value for field \"" + field + "\"");
}

[[noreturn]] void KiroConsistencyFailure(const char* what, const char* file, int line) {
    throw EKiroError(std::string("Internal error: ") + what + " (" + file + ", line " + std::to_string(line) + ")");
}

}  // namespace

void TKiroText::AssignOnHeap(std::string_view text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("A cell text is too long");
    char* heap = new char[text.size()];
    std::memcpy(heap, text.data(), text.size());
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(bytes_, &heap, sizeof heap);
    std::memcpy(bytes_ + sizeof heap, &length, sizeof length);
    bytes_[kTagByte] = kOnHeap;
}

static_assert(sizeof(TKiroCell) == 24, "a cell takes 24 bytes");

std::string KiroFormatFloat(double value) {
    if (value == 0) return "0";
    // A whole number of at most 15 digits is printed as its digits by
    // "%.15g": the integer's own text, without the slow general form.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) return std::to_string(static_cast<std::int64_t>(value));
    char buffer[64];
    if (!std::isfinite(value)) {
        std::snprintf(buffer, sizeof buffer, "%.15g", value);
        return buffer;
    }
    // The text printf's "%.15g" gives, without its multi-precision digits.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

// ---------------------------------------------------------------- schemas

TKiroFieldSchema::TKiroFieldSchema(TKiroTable* table, int index, TKiroFieldKind kind, std::string name)
    : table_(table), index_(index), kind_(kind), name_(std::move(name)) {
    switch (kind) {
        case fkKey:
        case fkLink: type_ = dtInteger; break;
        case fkExpression: type_ = dtFloat; break;
        default: type_ = dtString; break;
    }
}

void TKiroFieldSchema::SetName(const std::string& name) {
    if (name.empty()) throw EKiroError("A field needs a name");
    name_ = name;
    if (table_) table_->FieldRenamed();
}

void TKiroFieldSchema::SetDataType(TKiroDataType type) {
    if (type == type_) return;
    switch (type) {
        case dtString: case dtBoolean: case dtInteger: case dtFloat: case dtMemo: break;
        default: throw EKiroError("Unknown data type " + std::to_string(static_cast<int>(type)) + " for field \"" + name_ + "\"");
    }
    if ((kind_ == fkKey || kind_ == fkLink) && type != dtInteger)
        throw EKiroError("The key or link field \"" + name_ + "\" holds integers");
    if (kind_ == fkExpression && type != dtFloat)
        throw EKiroError("The expression field \"" + name_ + "\" holds floats");
    if (table_ && table_->GetRecordCount() > 0)
        throw EKiroError("The type of field \"" + name_ + "\" cannot change while its table holds records");
    type_ = type;
    if (table_) table_->FieldRetyped();
}

// ---------------------------------------------------------------- layouts

TKiroLayout::TSlot TKiroLayout::SlotOf(const TKiroFieldSchema& field) {
    if (field.Kind() == fkKey) return slNone;
    if (field.Kind() == fkExpression) return slExpression;
    switch (field.Type()) {
        case dtInteger:
        case dtBoolean: return slInteger;
        case dtFloat: return slFloat;
        default: return slText;
    }
}

namespace {

// Texts sit in blocks as TKiroText objects; an expression's text follows its value.
constexpr std::uint32_t kExpressionText = TKiroStoredValue::kExpressionText;

TKiroText& TextIn(std::byte* slot) { return *std::launder(reinterpret_cast<TKiroText*>(slot)); }
const TKiroText& TextIn(const std::byte* slot) { return *std::launder(reinterpret_cast<const TKiroText*>(slot)); }

template <class T>
T NumberIn(const std::byte* slot) {
    T value;
    std::memcpy(&value, slot, sizeof value);
    return value;
}

template <class T>
void PutNumber(std::byte* slot, T value) {
    std::memcpy(slot, &value, sizeof value);
}

}  // namespace

TKiroLayout::TKiroLayout(const std::vector<ComPtr<TKiroFieldSchema>>& fields) {
    slots_.reserve(fields.size());
    for (const auto& f : fields) {
        slots_.push_back(SlotOf(*f));
        holdsTexts_ |= slots_.back() == slText || slots_.back() == slExpression;
    }
    fieldBytes_ = (fields.size() + 7) / 8;
    bitBytes_ = static_cast<std::uint32_t>((fields.size() + 63) / 64 * 8);
    // The units of a byte of bits are those of the byte without its lowest
    // bit, and that bit's field's.
    units_.assign(fieldBytes_ * 256, 0);
    for (std::size_t k = 0; k < fieldBytes_; ++k)
        for (unsigned bits = 1; bits < 256; ++bits) {
            const std::size_t field = k * 8 + static_cast<std::size_t>(std::countr_zero(bits));
            const std::uint32_t lowest = field < slots_.size() ? SizeOf(slots_[field]) / 8 : 0;
            units_[k * 256 + bits] = static_cast<std::uint8_t>(units_[k * 256 + (bits & (bits - 1))] + lowest);
        }
}

namespace {

bool BitOf(const std::byte* block, int index) {
    return (std::to_integer<unsigned>(block[index >> 3]) >> (index & 7)) & 1u;
}

void SetBit(std::byte* block, int index, bool on) {
    const std::byte bit{static_cast<unsigned char>(1u << (index & 7))};
    if (on) block[index >> 3] |= bit;
    else block[index >> 3] &= ~bit;
}

// A block of `layout` without values.
void InitBlock(std::byte* block, const TKiroLayout& layout) { std::memset(block, 0, layout.BitBytes()); }

// Ends the text objects of the values a block holds.
void DestroyBlock(std::byte* block, const TKiroLayout& layout) {
    if (!layout.HoldsTexts()) return;
    layout.ForEachValue(block, [block](int, TKiroLayout::TSlot slot, std::uint32_t offset) {
        if (slot == TKiroLayout::slText) TextIn(block + offset).~TKiroText();
        else if (slot == TKiroLayout::slExpression) TextIn(block + offset + kExpressionText).~TKiroText();
    });
}

std::uint32_t RoundedBlock(std::uint32_t bytes) { return (bytes + 7) / 8 * 8; }

// A layout of no fields, for records of no table.
const TKiroLayout& EmptyLayout() {
    static const TKiroLayout* layout = [] {
        auto* made = new TKiroLayout(std::vector<ComPtr<TKiroFieldSchema>>{});
        made->AddRef();  // never released
        return made;
    }();
    return *layout;
}

}  // namespace

// ---------------------------------------------------------------- records

ComPtr<TKiroRecord> TKiroRecord::Make(TKiroTable* table, std::int64_t id) {
    const TKiroLayout* layout = table ? table->Layout() : &EmptyLayout();
    const std::uint32_t capacity = RoundedBlock(std::max(layout->BitBytes(), table ? table->BlockEstimate() : 0));
    void* memory = ::operator new(sizeof(TKiroRecord) + capacity);
    auto* block = static_cast<std::byte*>(memory) + sizeof(TKiroRecord);
    InitBlock(block, *layout);
    return ComPtr<TKiroRecord>(new (memory) TKiroRecord(table, id, layout, block, capacity));
}

TKiroRecord::TKiroRecord(TKiroTable* table, std::int64_t id, const TKiroLayout* layout, std::byte* block,
                         std::uint32_t capacity)
    : capacity_(capacity), table_(table), id_(id), layout_(layout), data_(block) {
    static_assert(sizeof(TKiroRecord) % alignof(std::int64_t) == 0, "the block follows the record aligned");
    static_assert(sizeof(TKiroRecord) <= 64, "a record's own fields fit in 64 bytes");
    layout_->AddRef();
}

TKiroRecord::~TKiroRecord() {
    EndTexts();
    if (data_ != Trailing()) ::operator delete(data_);
    layout_->Release();
}

ComPtr<IKiroTable> TKiroRecord::GetTable() { return ComPtr<IKiroTable>(table_); }

int TKiroRecord::GetFieldCount() { return table_ ? table_->FieldCount() : 0; }

namespace {

// A field object mostly lives for one expression of its caller: its memory
// goes into a small store of the thread for the next one, instead of back
// to the heap. Blocks are plain heap blocks of one size, so that one made
// on a thread may end on another.
class TFieldMemory {
public:
    TFieldMemory() = default;
    TFieldMemory(const TFieldMemory&) = delete;
    TFieldMemory& operator=(const TFieldMemory&) = delete;
    ~TFieldMemory() {
        while (count_ > 0) ::operator delete(blocks_[--count_]);
        closed_ = true;
    }
    void* Take(std::size_t size) { return count_ > 0 ? blocks_[--count_] : ::operator new(size); }
    void Give(void* block) {
        if (!closed_ && count_ < kKept) blocks_[count_++] = block;
        else ::operator delete(block);
    }

private:
    static constexpr int kKept = 16;
    void* blocks_[kKept] = {};
    int count_ = 0;
    bool closed_ = false;
};

thread_local TFieldMemory fieldMemory;

class TKiroField final : public ComObject<IKiroField> {
public:
    TKiroField(ComPtr<TKiroRecord> record, int index) : record_(std::move(record)), index_(index) {}
    static void* operator new(std::size_t size) { return fieldMemory.Take(size); }
    static void operator delete(void* block) { fieldMemory.Give(block); }
    std::string GetName() override { return Schema().Name(); }
    TKiroFieldKind GetFieldKind() override { return Schema().Kind(); }
    TKiroDataType GetDataType() override { return Schema().Type(); }
    ComPtr<IKiroFieldSchema> GetSchema() override { return ComPtr<IKiroFieldSchema>(&Schema()); }
    ComPtr<IKiroRecord> GetRecord() override { return ComPtr<IKiroRecord>(record_.Get()); }
    bool IsNull() override { return record_->CellIsNull(index_); }
    bool IsEmpty() override { return record_->CellIsNull(index_) || record_->ReadString(index_).empty(); }
    void SetNull() override { record_->WriteNull(index_); }
    std::string GetAsString() override { return record_->ReadString(index_); }
    void SetAsString(const std::string& text) override { record_->WriteString(index_, text); }
    std::int64_t GetAsInteger() override { return record_->ReadInteger(index_); }
    void SetAsInteger(std::int64_t v) override { record_->WriteInteger(index_, v); }
    double GetAsFloat() override { return record_->ReadFloat(index_); }
    void SetAsFloat(double v) override { record_->WriteFloat(index_, v); }
    bool GetAsBoolean() override { return record_->ReadBoolean(index_); }
    void SetAsBoolean(bool v) override { record_->WriteBoolean(index_, v); }
    std::string GetExpression() override { return record_->ReadExpression(index_); }
    void SetExpression(const std::string& text) override { record_->WriteExpression(index_, text); }

private:
    TKiroFieldSchema& Schema() {
        TKiroTable* table = record_->Table();
        if (!table || index_ >= table->FieldCount()) throw EKiroError("The field's table is gone");
        return table->Field(index_);
    }
    ComPtr<TKiroRecord> record_;
    int index_;
};

}  // namespace

ComPtr<IKiroField> TKiroRecord::GetField(int index) {
    if (!table_ || index < 0 || index >= table_->FieldCount())
        throw EKiroError("Field index " + std::to_string(index) + " is out of range");
    return MakeCom<TKiroField>(ComPtr<TKiroRecord>(this), index);
}

ComPtr<IKiroField> TKiroRecord::FindField(const std::string& name) {
    const int index = table_ ? table_->FieldIndex(name) : -1;
    if (index < 0) return {};
    return MakeCom<TKiroField>(ComPtr<TKiroRecord>(this), index);
}

ComPtr<IKiroField> TKiroRecord::FieldByName(const std::string& name) { return GetField(IndexOf(name)); }

int TKiroRecord::IndexOf(const std::string& name) const {
    if (!table_) throw EKiroError("The record's table is gone");
    const int index = table_->FieldIndex(name);
    if (index < 0) throw EKiroError("Field \"" + name + "\" not found in table \"" + table_->Name() + "\"");
    return index;
}

ComPtr<IKiroRecord> TKiroRecord::GetLinkRecord(const std::string& linkName) {
    TKiroRecord* record = this;
    std::size_t start = 0;
    while (record) {
        const std::size_t dot = linkName.find('.', start);
        std::string step = linkName.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!step.empty() && step[0] == '~') step.erase(0, 1);
        const int index = record->IndexOf(step);
        if (record->Schema(index).Kind() != fkLink)
            throw EKiroError("Field \"" + step + "\" of table \"" + record->table_->Name() + "\" is no link");
        record = record->FollowLink(index);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return ComPtr<IKiroRecord>(record);
}

TKiroRecord* TKiroRecord::FollowLink(int index) const {
    if (CellIsNull(index)) return nullptr;
    TKiroTable* linked = table_ ? table_->LinkedTable(index) : nullptr;
    return linked ? linked->RecordById(StoredInteger(index)) : nullptr;
}

void TKiroRecord::Delete() {
    if (appended_ && table_) table_->Remove(this);
}

void TKiroRecord::NoSuchField(int index) const {
    if (!table_) throw EKiroError("The record's table is gone");
    throw EKiroError("Field index " + std::to_string(index) + " is out of range");
}

bool TKiroRecord::HasOlderSlot(int index) const {
    return index < table_->FieldCount() && layout_->Slot(index) == TKiroLayout::SlotOf(table_->Field(index));
}

std::int64_t TKiroRecord::StoredInteger(int index) const {
    const std::byte* slot = Place(index);
    return slot && layout_->Slot(index) == TKiroLayout::slInteger ? NumberIn<std::int64_t>(slot) : 0;
}

double TKiroRecord::StoredFloat(int index) const {
    const std::byte* slot = Place(index);
    if (!slot) return 0;
    const TKiroLayout::TSlot kind = layout_->Slot(index);
    return kind == TKiroLayout::slFloat || kind == TKiroLayout::slExpression ? NumberIn<double>(slot) : 0;
}

std::string_view TKiroRecord::StoredText(int index) const {
    const std::byte* slot = Place(index);
    if (!slot) return {};
    switch (layout_->Slot(index)) {
        case TKiroLayout::slText: return TextIn(slot).View();
        case TKiroLayout::slExpression: return TextIn(slot + kExpressionText).View();
        default: return {};
    }
}

TKiroCell TKiroRecord::Cell(int index) const {
    TKiroCell c;
    const std::byte* slot = Place(index);
    if (!slot) return c;
    c.null = false;
    switch (layout_->Slot(index)) {
        case TKiroLayout::slInteger: c.SetInteger(NumberIn<std::int64_t>(slot)); break;
        case TKiroLayout::slFloat: c.SetFloat(NumberIn<double>(slot)); break;
        case TKiroLayout::slText: c.text = TextIn(slot); break;
        case TKiroLayout::slExpression:
            c.SetFloat(NumberIn<double>(slot));
            c.text = TextIn(slot + kExpressionText);
            break;
        case TKiroLayout::slNone: c.null = true; break;
    }
    return c;
}

void TKiroRecord::Conform() {
    const TKiroLayout* to = table_->Layout();
    std::vector<TKiroCell> kept;
    const int shared = std::min(layout_->Count(), to->Count());
    kept.reserve(static_cast<std::size_t>(shared));
    for (int i = 0; i < shared; ++i) kept.push_back(to->Slot(i) == layout_->Slot(i) ? Cell(i) : TKiroCell{});
    const std::uint32_t capacity = RoundedBlock(std::max(to->BitBytes(), table_->BlockEstimate()));
    auto* block = static_cast<std::byte*>(::operator new(capacity));
    InitBlock(block, *to);
    EndTexts();
    if (data_ != Trailing()) ::operator delete(data_);
    to->AddRef();
    layout_->Release();
    layout_ = to;
    data_ = block;
    capacity_ = capacity;
    usedUnits_ = 0;
    heapTexts_ = false;
    for (int i = 0; i < shared; ++i) PutCell(i, std::move(kept[static_cast<std::size_t>(i)]));
}

void TKiroRecord::Regrow(std::uint32_t needed) {
    const std::uint32_t capacity = RoundedBlock(std::max(needed, capacity_ + capacity_ / 2));
    auto* block = static_cast<std::byte*>(::operator new(capacity));
    // Text objects move with their bytes: they keep no pointer into themselves.
    std::memcpy(block, data_, BlockUsed());
    if (data_ != Trailing()) ::operator delete(data_);
    data_ = block;
    capacity_ = capacity;
}

namespace {

// A new slot's value: zero, or an empty text.
void InitSlot(std::byte* slot, TKiroLayout::TSlot kind) {
    switch (kind) {
        case TKiroLayout::slText: new (slot) TKiroText(); break;
        case TKiroLayout::slExpression:
            PutNumber<double>(slot, 0);
            new (slot + kExpressionText) TKiroText();
            break;
        case TKiroLayout::slInteger:
        case TKiroLayout::slFloat: PutNumber<std::int64_t>(slot, 0); break;
        case TKiroLayout::slNone: break;
    }
}

}  // namespace

// The usual write of a new record, a field after the last one that holds a
// value into a block with room left, takes its slot at the end here; every
// other claim goes the whole way.
inline std::byte* TKiroRecord::Claim(int index) {
    if (usedUnits_ != kUsedUnknown && layout_->NoValueFrom(data_, index)) {
        const TKiroLayout::TSlot kind = layout_->Slot(index);
        const std::uint32_t used = layout_->BitBytes() + usedUnits_ * 8u;
        const std::uint32_t size = TKiroLayout::SizeOf(kind);
        if (used + size <= capacity_) {
            SetBit(data_, index, true);
            SetBlockUsed(used + size);
            std::byte* slot = data_ + used;
            InitSlot(slot, kind);
            return slot;
        }
    }
    return ClaimAnywhere(index);
}

std::byte* TKiroRecord::ClaimAnywhere(int index) {
    if (BitOf(data_, index)) return data_ + layout_->OffsetIn(data_, index);
    const std::uint32_t used = BlockUsed();
    // Values set in field order land at the end, with nothing to move.
    const std::uint32_t at = layout_->NoValueAfter(data_, index) ? used : layout_->OffsetIn(data_, index);
    const TKiroLayout::TSlot kind = layout_->Slot(index);
    const std::uint32_t size = TKiroLayout::SizeOf(kind);
    if (used + size > capacity_) Regrow(used + size);
    if (used > at) std::memmove(data_ + at + size, data_ + at, used - at);
    SetBit(data_, index, true);
    SetBlockUsed(used + size);
    std::byte* slot = data_ + at;
    InitSlot(slot, kind);
    return slot;
}

void TKiroRecord::Drop(int index) {
    if (!BitOf(data_, index)) return;
    const std::uint32_t used = BlockUsed();
    const std::uint32_t at = layout_->OffsetIn(data_, index);
    const TKiroLayout::TSlot kind = layout_->Slot(index);
    const std::uint32_t size = TKiroLayout::SizeOf(kind);
    if (kind == TKiroLayout::slText) TextIn(data_ + at).~TKiroText();
    else if (kind == TKiroLayout::slExpression) TextIn(data_ + at + kExpressionText).~TKiroText();
    std::memmove(data_ + at, data_ + at + size, used - at - size);
    SetBit(data_, index, false);
    SetBlockUsed(used - size);
}

void TKiroRecord::PutCell(int index, TKiroCell&& cell) {
    if (index < 0 || index >= layout_->Count()) return;
    const TKiroLayout::TSlot kind = layout_->Slot(index);
    if (cell.null || kind == TKiroLayout::slNone) return Drop(index);
    const double number = cell.kind == TKiroCell::vkInteger ? static_cast<double>(cell.i) : cell.d;
    switch (kind) {
        case TKiroLayout::slInteger:
            return PutInteger(index, cell.kind == TKiroCell::vkFloat ? static_cast<std::int64_t>(cell.d) : cell.i);
        case TKiroLayout::slFloat: return PutFloat(index, number);
        case TKiroLayout::slText: {
            TKiroText text = std::move(cell.text);
            PlaceText(Claim(index), std::move(text));
            return;
        }
        case TKiroLayout::slExpression: {
            TKiroText text = std::move(cell.text);
            std::byte* slot = Claim(index);
            PutNumber<double>(slot, number);
            PlaceText(slot + kExpressionText, std::move(text));
            return;
        }
        case TKiroLayout::slNone: return;
    }
}

void TKiroRecord::PutNull(int index) { Drop(index); }

void TKiroRecord::PutInteger(int index, std::int64_t value) { PutNumber<std::int64_t>(Claim(index), value); }

void TKiroRecord::PutFloat(int index, double value) { PutNumber<double>(Claim(index), value); }

// The new text is made before room is claimed: `text` may lie in this block.
void TKiroRecord::PutText(int index, std::string_view text) {
    TKiroText fresh(text);
    PlaceText(Claim(index), std::move(fresh));
}

void TKiroRecord::PutExpression(int index, double value, std::string_view text) {
    TKiroText fresh(text);
    std::byte* slot = Claim(index);
    PutNumber<double>(slot, value);
    PlaceText(slot + kExpressionText, std::move(fresh));
}

void TKiroRecord::PlaceText(std::byte* slot, TKiroText&& text) {
    heapTexts_ = heapTexts_ || text.OnHeap();
    TextIn(slot) = std::move(text);
}

void TKiroRecord::EndTexts() {
    if (heapTexts_) DestroyBlock(data_, *layout_);
}

void TKiroRecord::ClearCells() {
    EndTexts();
    InitBlock(data_, *layout_);
    usedUnits_ = 0;
    heapTexts_ = false;
}

// Logged whether or not the record is in its table: a removed record comes
// back on rollback, and a new one may be appended later. A record out of its
// table is logged whole, once per transaction. A record whose whole state
// was logged in this transaction (one made or removed in it) needs no
// further entry: the rollback restores that state anyway.
void TKiroRecord::LogWrite(TKiroModel& model, int index) {
    if (!appended_) return LogSnapshot();
    TKiroCell old = Cell(index);
    TKiroUndoEntry& entry = model.LogNew(TKiroUndoEntry::CellWrite, table_, ComPtr<TKiroRecord>(this));
    entry.index = index;
    entry.oldCell = std::move(old);
}

template <class Put>
void TKiroRecord::Change(TKiroModel* model, int index, Put&& put) {
    pristine_ = false;
    const auto conformAndPut = [&] {
        if (table_ && layout_ != table_->Layout()) Conform();
        if (index >= 0 && index < layout_->Count()) put();
    };
    // Only a field that Locate indexes needs its old text.
    if (appended_ && table_ && table_->IndexesField(index)) {
        const std::string oldText = ReadString(index);
        conformAndPut();
        table_->ReindexCell(*this, index, oldText);
    } else {
        conformAndPut();
    }
    if (model) model->ValueChanged();
    if (appended_ && table_) table_->RecordChanged(*this);
}

template <class Put>
void TKiroRecord::Write(int index, Put&& put) {
    TKiroModel* model = table_ ? table_->Model() : nullptr;
    if (model && model->Logging() && snapshotSerial_ != model->TransactionSerial()) LogWrite(*model, index);
    Change(model, index, std::forward<Put>(put));
}

void TKiroRecord::StoreCell(int index, TKiroCell cell) {
    Write(index, [&] { PutCell(index, std::move(cell)); });
}

void TKiroRecord::CopyValueAnywhere(int index, const TKiroRecord& from, int fromIndex) {
    Write(index, [&] {
        const std::byte* source = from.Place(fromIndex);
        if (!source) return PutNull(index);
        const TKiroLayout::TSlot kind = layout_->Slot(index);
        if (kind != from.layout_->Slot(fromIndex)) return PutCell(index, from.Cell(fromIndex));
        switch (kind) {
            case TKiroLayout::slInteger: return PutInteger(index, NumberIn<std::int64_t>(source));
            case TKiroLayout::slFloat: return PutFloat(index, NumberIn<double>(source));
            case TKiroLayout::slText: return PutText(index, TextIn(source).View());
            case TKiroLayout::slExpression:
                return PutExpression(index, NumberIn<double>(source), TextIn(source + kExpressionText).View());
            case TKiroLayout::slNone: return PutNull(index);
        }
    });
}

bool TKiroRecord::FillStored(int index, TKiroStoredValue value) {
    std::byte* slot = ClaimAtEnd(index, value.slot);
    if (!slot) return false;
    switch (value.slot) {
        case TKiroLayout::slInteger:
        case TKiroLayout::slFloat: std::memcpy(slot, value.place, 8); break;
        case TKiroLayout::slText:
            new (slot) TKiroText();
            PlaceText(slot, TKiroText(value.Text()));
            break;
        case TKiroLayout::slExpression:
            std::memcpy(slot, value.place, 8);
            new (slot + kExpressionText) TKiroText();
            PlaceText(slot + kExpressionText, TKiroText(value.Text()));
            break;
        case TKiroLayout::slNone: break;
    }
    return true;
}

bool TKiroRecord::FillInteger(int index, std::int64_t value) {
    // Integers and links alone: a Boolean field keeps 0 or 1, the key its identifier.
    if (!table_ || index < 0 || index >= table_->FieldCount()) return false;
    const TKiroFieldSchema& f = table_->Field(index);
    if (f.Kind() == fkKey || f.Kind() == fkExpression || f.Type() != dtInteger) return false;
    std::byte* slot = ClaimAtEnd(index, TKiroLayout::slInteger);
    if (!slot) return false;
    PutNumber<std::int64_t>(slot, value);
    return true;
}

// For the data transfer: a new record filled at once.
bool TKiroRecord::FillEmpty(const TKiroFillValue* values, std::size_t count) {
    if (appended_ || !table_ || layout_ != table_->Layout() || usedUnits_ != 0) return false;
    const TKiroLayout& layout = *layout_;
    const int fields = layout.Count();
    std::uint32_t size = 0;
    int last = -1;
    for (const TKiroFillValue* value = values; value != values + count; ++value) {
        const int index = value->index;
        if (index <= last || index >= fields || value->value.slot == TKiroLayout::slNone ||
            layout.Slot(index) != value->value.slot)
            return false;
        last = index;
        size += TKiroLayout::SizeOf(value->value.slot);
    }
    if (count == 0) return true;
    TKiroModel* model = table_->Model();
    // As Write logs and Change notes a write into a record out of its table.
    if (model && model->Logging() && snapshotSerial_ != model->TransactionSerial()) LogSnapshot();
    pristine_ = false;
    const std::uint32_t bitBytes = layout.BitBytes();
    if (bitBytes + size > capacity_) Regrow(bitBytes + size);
    // The values with empty texts first, which cannot fail; then the texts,
    // each made in its place (one that cannot be made leaves an empty one,
    // as FillStored does).
    bool texts = false;
    std::byte* slot = data_ + bitBytes;
    for (const TKiroFillValue* value = values; value != values + count; ++value) {
        SetBit(data_, value->index, true);
        switch (value->value.slot) {
            case TKiroLayout::slInteger:
            case TKiroLayout::slFloat: std::memcpy(slot, value->value.place, 8); break;
            case TKiroLayout::slText:
                new (slot) TKiroText();
                texts = true;
                break;
            case TKiroLayout::slExpression:
                std::memcpy(slot, value->value.place, 8);
                new (slot + kExpressionText) TKiroText();
                texts = true;
                break;
            case TKiroLayout::slNone: break;
        }
        slot += TKiroLayout::SizeOf(value->value.slot);
    }
    SetBlockUsed(bitBytes + size);
    if (texts) {
        slot = data_ + bitBytes;
        for (const TKiroFillValue* value = values; value != values + count; ++value) {
            const TKiroLayout::TSlot kind = value->value.slot;
            if (kind == TKiroLayout::slText || kind == TKiroLayout::slExpression) {
                const std::string_view text = value->value.Text();
                if (!text.empty()) PlaceText(kind == TKiroLayout::slText ? slot : slot + kExpressionText, TKiroText(text));
            }
            slot += TKiroLayout::SizeOf(kind);
        }
    }
    if (model) model->ValueChanged();
    return true;
}

void TKiroRecord::RestoreCell(int index, TKiroCell cell) {
    Change(table_ ? table_->Model() : nullptr, index, [&] { PutCell(index, std::move(cell)); });
}

void TKiroRecord::LoadCell(int index, TKiroCell cell) {
    pristine_ = false;
    if (appended_ && table_) table_->DropValueIndexes();
    if (table_ && layout_ != table_->Layout()) Conform();
    PutCell(index, std::move(cell));
}

bool TKiroRecord::CellIsNullAnywhere(int index) const {
    if (Schema(index).Kind() == fkKey) return false;
    return !Place(index);
}

// The reads below find the slot the field's schema wants (Place checks it),
// so that its data type says what the slot holds.

std::string TKiroRecord::ReadString(int index) const {
    const TKiroFieldSchema& f = Schema(index);
    if (f.Kind() == fkKey) return std::to_string(id_);
    const std::byte* slot = Place(index);
    if (!slot) return {};
    if (f.Kind() == fkExpression) return TextIn(slot + kExpressionText).Str();
    switch (f.Type()) {
        case dtInteger: return std::to_string(NumberIn<std::int64_t>(slot));
        case dtFloat: return KiroFormatFloat(NumberIn<double>(slot));
        case dtBoolean: return NumberIn<std::int64_t>(slot) ? "True" : "False";
        default: return TextIn(slot).Str();
    }
}

bool TKiroRecord::IsEmptyAt(int index) {
    if (CellIsNull(index)) return true;
    // As ReadString's text: identifiers and numbers always give one.
    const TKiroFieldSchema& f = Schema(index);
    if (f.Kind() == fkKey) return false;
    const std::byte* slot = Place(index);
    if (!slot) return true;
    if (f.Kind() == fkExpression) return TextIn(slot + kExpressionText).View().empty();
    switch (f.Type()) {
        case dtInteger:
        case dtFloat:
        case dtBoolean: return false;
        default: return TextIn(slot).View().empty();
    }
}

std::int64_t TKiroRecord::ReadIntegerAnywhere(int index) const {
    if (InCurrentLayout(index)) {
        // The slot says what the schema holds, but for texts, which need parsing.
        const TKiroLayout::TSlot kind = layout_->Slot(index);
        if (kind == TKiroLayout::slNone) return id_;
        if (kind != TKiroLayout::slText) {
            if (!BitOf(data_, index)) return 0;
            const std::byte* slot = data_ + layout_->OffsetIn(data_, index);
            return kind == TKiroLayout::slInteger ? NumberIn<std::int64_t>(slot)
                                                  : static_cast<std::int64_t>(std::llround(NumberIn<double>(slot)));
        }
    }
    const TKiroFieldSchema& f = Schema(index);
    if (f.Kind() == fkKey) return id_;
    const std::byte* slot = Place(index);
    if (!slot) return 0;
    switch (f.Type()) {
        case dtInteger:
        case dtBoolean: return NumberIn<std::int64_t>(slot);
        case dtFloat: return static_cast<std::int64_t>(std::llround(NumberIn<double>(slot)));
        default: {
            const std::string_view text = TextIn(slot).View();
            std::int64_t v = 0;
            if (!TryParseInteger(text, v)) BadValue(std::string(text), "integer", f.Name());
            return v;
        }
    }
}

double TKiroRecord::ReadFloat(int index) const {
    if (InCurrentLayout(index)) {
        const TKiroLayout::TSlot kind = layout_->Slot(index);
        if (kind == TKiroLayout::slNone) return static_cast<double>(id_);
        if (kind != TKiroLayout::slText) {
            if (!BitOf(data_, index)) return 0;
            const std::byte* slot = data_ + layout_->OffsetIn(data_, index);
            return kind == TKiroLayout::slInteger ? static_cast<double>(NumberIn<std::int64_t>(slot)) : NumberIn<double>(slot);
        }
    }
    const TKiroFieldSchema& f = Schema(index);
    if (f.Kind() == fkKey) return static_cast<double>(id_);
    const std::byte* slot = Place(index);
    if (!slot) return 0;
    switch (f.Type()) {
        case dtInteger:
        case dtBoolean: return static_cast<double>(NumberIn<std::int64_t>(slot));
        case dtFloat: return NumberIn<double>(slot);
        default: {
            const std::string_view text = TextIn(slot).View();
            double v = 0;
            if (!TryParseFloat(text, v)) BadValue(std::string(text), "floating point", f.Name());
            return v;
        }
    }
}

bool TKiroRecord::ReadBoolean(int index) const {
    const TKiroFieldSchema& f = Schema(index);
    if (f.Kind() == fkKey) return id_ != 0;
    const std::byte* slot = Place(index);
    if (!slot) return false;
    switch (f.Type()) {
        case dtInteger:
        case dtBoolean: return NumberIn<std::int64_t>(slot) != 0;
        case dtFloat: return NumberIn<double>(slot) != 0;
        default: {
            const std::string_view text = TextIn(slot).View();
            bool v = false;
            if (TrimmedView(text).empty()) return false;
            if (!TryParseBoolean(text, v)) BadValue(std::string(text), "Boolean", f.Name());
            return v;
        }
    }
}

std::string TKiroRecord::ReadExpression(int index) const { return ReadString(index); }

// The writes below find the slot the field's schema wants once Change has
// moved the record to its table's layout. A new record filled in field
// order takes each value after the last one without Write's round (see
// FitsQuickly): the same value, undo entry and notice.

bool TKiroRecord::FillExpressionValue(int index, double value, std::string_view text) {
    TKiroModel* model = nullptr;
    if (!FitsQuickly(index, TKiroLayout::slExpression, model)) return false;
    TKiroText fresh(text);
    std::byte* slot = TakeQuickly(index, TKiroLayout::slExpression, model);
    PutNumber<double>(slot, value);
    PlaceNewText(slot + kExpressionText, std::move(fresh));
    return true;
}

void TKiroRecord::WriteNull(int index) {
    if (InCurrentLayout(index) && layout_->Slot(index) != TKiroLayout::slNone) return Write(index, [&] { PutNull(index); });
    const TKiroFieldSchema& f = Schema(index);
    if (f.Kind() == fkKey) throw EKiroError("The key field \"" + f.Name() + "\" cannot be null");
    Write(index, [&] { PutNull(index); });
}

void TKiroRecord::WriteStringAnywhere(int index, const std::string& text) {
    const TKiroFieldSchema& f = Schema(index);
    if (f.Kind() == fkExpression) return WriteExpression(index, text);
    if (f.Kind() == fkKey) {
        std::int64_t v = 0;
        if (!TryParseInteger(text, v)) BadValue(text, "integer", f.Name());
        return SetID(v);
    }
    switch (f.Type()) {
        case dtString:
        case dtMemo: return Write(index, [&] { PutText(index, text); });
        default: break;
    }
    if (TrimmedView(text).empty()) return Write(index, [&] { PutNull(index); });
    switch (f.Type()) {
        case dtInteger: {
            std::int64_t v = 0;
            if (!TryParseInteger(text, v)) BadValue(text, "integer", f.Name());
            return Write(index, [&] { PutInteger(index, v); });
        }
        case dtFloat: {
            double v = 0;
            if (!TryParseFloat(text, v)) BadValue(text, "floating point", f.Name());
            return Write(index, [&] { PutFloat(index, v); });
        }
        default: {
            bool v = false;
            if (!TryParseBoolean(text, v)) BadValue(text, "Boolean", f.Name());
            return Write(index, [&] { PutInteger(index, v ? 1 : 0); });
        }
    }
}

void TKiroRecord::WriteTextAnywhere(int index, std::string_view text) {
    // A text field takes the text as it is; any other reads it as WriteString does.
    if (InCurrentLayout(index) && layout_->Slot(index) == TKiroLayout::slText)
        return Write(index, [&] { PutText(index, text); });
    WriteStringAnywhere(index, std::string(text));
}

void TKiroRecord::WriteIntegerAnywhere(int index, std::int64_t value) {
    const TKiroFieldSchema& f = Schema(index);
    if (f.Kind() == fkKey) return SetID(value);
    if (f.Kind() == fkExpression) {
        const std::string text = std::to_string(value);
        return Write(index, [&] { PutExpression(index, static_cast<double>(value), text); });
    }
    switch (f.Type()) {
        case dtInteger: return Write(index, [&] { PutInteger(index, value); });
        case dtBoolean: return Write(index, [&] { PutInteger(index, value != 0 ? 1 : 0); });
        case dtFloat: return Write(index, [&] { PutFloat(index, static_cast<double>(value)); });
        default: {
            const std::string text = std::to_string(value);
            return Write(index, [&] { PutText(index, text); });
        }
    }
}

void TKiroRecord::WriteFloatAnywhere(int index, double value) {
    const TKiroFieldSchema& f = Schema(index);
    if (!std::isfinite(value)) throw EKiroError("Field \"" + f.Name() + "\" cannot take a value that is not finite");
    if (f.Kind() == fkKey) {
        if (value != std::floor(value)) throw EKiroError("The key field \"" + f.Name() + "\" holds integers");
        // Beyond this the conversion to an integer has no result.
        if (std::fabs(value) >= 9.2e18) BadValue(KiroFormatFloat(value), "identifier", f.Name());
        return SetID(static_cast<std::int64_t>(value));
    }
    if (f.Kind() == fkExpression) {
        const std::string text = KiroFormatFloat(value);
        return Write(index, [&] { PutExpression(index, value, text); });
    }
    switch (f.Type()) {
        case dtInteger: {
            const auto rounded = static_cast<std::int64_t>(std::llround(value));
            return Write(index, [&] { PutInteger(index, rounded); });
        }
        case dtBoolean: return Write(index, [&] { PutInteger(index, value != 0 ? 1 : 0); });
        case dtFloat: return Write(index, [&] { PutFloat(index, value); });
        default: {
            const std::string text = KiroFormatFloat(value);
            return Write(index, [&] { PutText(index, text); });
        }
    }
}

void TKiroRecord::WriteBooleanAnywhere(int index, bool value) {
    const TKiroFieldSchema& f = Schema(index);
    if (f.Kind() == fkKey) throw EKiroError("The key field \"" + f.Name() + "\" holds integers");
    if (f.Kind() == fkExpression) return WriteInteger(index, value ? 1 : 0);
    switch (f.Type()) {
        case dtInteger:
        case dtBoolean: return Write(index, [&] { PutInteger(index, value ? 1 : 0); });
        case dtFloat: return Write(index, [&] { PutFloat(index, value ? 1 : 0); });
        default: return Write(index, [&] { PutText(index, value ? "True" : "False"); });
    }
}

void TKiroRecord::WriteExpression(int index, const std::string& text) {
    const TKiroFieldSchema& f = Schema(index);
    if (f.Kind() != fkExpression) return WriteString(index, text);
    if (TrimmedView(text).empty()) return Write(index, [&] { PutNull(index); });
    TKiroModel* model = table_ ? table_->Model() : nullptr;
    const double value = model ? model->ExpressionValues().Evaluate(text) : EvaluateKiroExpression(text);
    if (FillExpressionValue(index, value, text)) return;
    Write(index, [&] { PutExpression(index, value, text); });
}

void TKiroRecord::SetID(std::int64_t id) {
    if (table_) table_->CheckRecordId(id);
    if (appended_ && table_) {
        if (id != id_) table_->ChangeRecordId(*this, id);
    } else {
        LogSnapshot();
        id_ = id;
    }
    idChosen_ = true;
}

void TKiroRecord::RestoreId(std::int64_t id, bool chosen) {
    id_ = id;
    idChosen_ = chosen;
}

void TKiroRecord::LogSnapshot() {
    TKiroModel* model = table_ ? table_->Model() : nullptr;
    if (!model || !model->Logging() || snapshotSerial_ == model->TransactionSerial()) return;
    if (pristine_) {  // a new record's empty cells need no copy
        TKiroUndoEntry& entry = model->LogNew(TKiroUndoEntry::Snapshot, table_, ComPtr<TKiroRecord>(this));
        entry.oldId = id_;
        entry.oldIdChosen = idChosen_;
        entry.pristine = true;
        snapshotSerial_ = model->TransactionSerial();
        return;
    }
    auto more = std::make_unique<TKiroUndoEntry::TMore>();
    more->cells.reserve(static_cast<std::size_t>(layout_->Count()));
    for (int i = 0; i < layout_->Count(); ++i) more->cells.push_back(Cell(i));
    TKiroUndoEntry& entry = model->LogNew(TKiroUndoEntry::Snapshot, table_, ComPtr<TKiroRecord>(this));
    entry.oldId = id_;
    entry.oldIdChosen = idChosen_;
    entry.pristine = false;
    entry.more = std::move(more);
    snapshotSerial_ = model->TransactionSerial();
}

void TKiroRecord::RestoreSnapshot(TKiroUndoEntry& entry) {
    id_ = entry.oldId;
    idChosen_ = entry.oldIdChosen;
    pristine_ = entry.pristine;
    ClearCells();
    if (!entry.pristine && entry.more) {
        std::vector<TKiroCell>& cells = entry.more->cells;
        for (std::size_t i = 0; i < cells.size(); ++i) PutCell(static_cast<int>(i), std::move(cells[i]));
    }
    snapshotSerial_ = 0;
}

// ---------------------------------------------------------------- tables

TKiroTable::TKiroTable(TKiroDatabase* db, std::string name, bool isPropTable)
    : db_(db), name_(std::move(name)), isProp_(isPropTable) {
    layout_ = MakeLayout();
    if (isProp_) {
        Add(fkKey, "ID");
        Add(fkValue, "Name");
        Add(fkValue, "DataType")->SetDataType(dtInteger);
        Add(fkValue, "Value")->SetDataType(dtMemo);
        Add(fkValue, "Definition")->SetDataType(dtMemo);
    }
}

TKiroTable::~TKiroTable() { Detach(); }

void TKiroTable::RecordEntered(const TKiroRecord& record) {
    if (record.BlockLayout() == layout_.get()) blockEstimate_ = std::max(blockEstimate_, record.BlockUsed());
}

TKiroTable::TLayoutHolder TKiroTable::MakeLayout() const {
    auto* layout = new TKiroLayout(fields_);
    layout->AddRef();
    return TLayoutHolder(layout);
}

// ---------------------------------------------------------------- identifiers

std::size_t TKiroIdIndex::Home(std::int64_t id) const {
    std::uint64_t hash = static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 31;
    return static_cast<std::size_t>(hash) & (slots_.size() - 1);
}

TKiroRecord* TKiroIdIndex::FindScattered(std::int64_t id) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = Home(id);; slot = (slot + 1) & mask) {
        const TSlot& at = slots_[slot];
        if (!at.record || at.id == id) return at.record;
    }
}

void TKiroIdIndex::Grow() {
    std::vector<TSlot> old(std::max<std::size_t>(16, slots_.size() * 2), TSlot{0, nullptr});
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const TSlot& entry : old) {
        if (!entry.record) continue;
        std::size_t slot = Home(entry.id);
        while (slots_[slot].record) slot = (slot + 1) & mask;
        slots_[slot] = entry;
    }
}

bool TKiroIdIndex::RunCovers(std::int64_t id) {
    if (run_.empty()) runStart_ = id;
    const std::uint64_t size = RunSize();
    const std::uint64_t offset = RunOffset(id);
    if (offset < size) return true;
    const std::uint64_t limit = RunLimit();
    if (id >= runStart_) {
        if (offset >= limit) return false;
        if (offset == size) run_.push_back(nullptr);
        else run_.resize(front_ + offset + 1, nullptr);
        TakeOverHashed(size, offset + 1);
        return true;
    }
    const std::uint64_t below = static_cast<std::uint64_t>(runStart_) - static_cast<std::uint64_t>(id);
    if (size >= limit || below > limit - size) return false;
    if (below > front_) {
        // As much room again as the run will cover, so that a run growing
        // downward one identifier at a time moves its slots seldom.
        const std::uint64_t room = below + size;
        run_.insert(run_.begin(), room, nullptr);
        front_ += room;
    }
    front_ -= below;
    runStart_ = id;
    TakeOverHashed(0, below);
    return true;
}

void TKiroIdIndex::TakeOverHashed(std::uint64_t fromOffset, std::uint64_t toOffset) {
    for (std::uint64_t offset = fromOffset; count_ && offset < toOffset; ++offset) {
        const auto id = static_cast<std::int64_t>(static_cast<std::uint64_t>(runStart_) + offset);
        if (id < scatteredMin_ || id > scatteredMax_) continue;
        if (TKiroRecord* record = EraseScattered(id)) {
            run_[front_ + offset] = record;
            ++runCount_;
        }
    }
}

void TKiroIdIndex::Insert(TKiroRecord* record) {
    const std::int64_t id = record->GetID();
    if (RunCovers(id)) {
        run_[front_ + RunOffset(id)] = record;
        ++runCount_;
        return;
    }
    InsertScattered(record);
}

// The identifier is not hashed yet (Insert's promise), so the record goes in.
void TKiroIdIndex::InsertScattered(TKiroRecord* record) { InsertScatteredIfAbsent(record); }

bool TKiroIdIndex::InsertScatteredIfAbsent(TKiroRecord* record) {
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow();  // at most three quarters full
    const std::size_t mask = slots_.size() - 1;
    const std::int64_t id = record->GetID();
    std::size_t slot = Home(id);
    for (; slots_[slot].record; slot = (slot + 1) & mask)
        if (slots_[slot].id == id) return false;
    slots_[slot] = TSlot{id, record};
    if (count_ == 0) scatteredMin_ = scatteredMax_ = id;
    scatteredMin_ = std::min(scatteredMin_, id);
    scatteredMax_ = std::max(scatteredMax_, id);
    ++count_;
    return true;
}

// One look at the run or one probe of the hash, which then takes the record.
bool TKiroIdIndex::InsertIfAbsent(TKiroRecord* record) {
    const std::int64_t id = record->GetID();
    if (run_.empty()) {
        if (Contains(id)) return false;
        Insert(record);
        return true;
    }
    // The usual append: the identifier after the run's last, not hashed.
    const std::uint64_t offset = RunOffset(id);
    if (offset == RunSize() && offset < RunLimit() && (count_ == 0 || id < scatteredMin_ || id > scatteredMax_)) {
        run_.push_back(record);
        ++runCount_;
        return true;
    }
    // A run made longer takes over the hashed identifiers it then covers.
    if (!RunCovers(id)) return InsertScatteredIfAbsent(record);
    TKiroRecord*& slot = run_[front_ + RunOffset(id)];
    if (slot) return false;
    slot = record;
    ++runCount_;
    return true;
}

void TKiroIdIndex::Erase(std::int64_t id) {
    const std::uint64_t offset = RunOffset(id);
    if (offset >= RunSize()) {
        EraseScattered(id);
        return;
    }
    TKiroRecord*& slot = run_[front_ + offset];
    if (!slot) return;
    slot = nullptr;
    --runCount_;
    // A run ends at its last record, so that an emptied run starts afresh.
    while (run_.size() > front_ && !run_.back()) run_.pop_back();
    if (run_.size() == front_) {
        run_.clear();
        front_ = 0;
    }
}

TKiroRecord* TKiroIdIndex::EraseScattered(std::int64_t id) {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = Home(id);
    while (slots_[hole].record && slots_[hole].id != id) hole = (hole + 1) & mask;
    TKiroRecord* erased = slots_[hole].record;
    if (!erased) return nullptr;
    slots_[hole] = TSlot{0, nullptr};
    --count_;
    // Moves back the records after the hole that could not sit in it, so
    // that every search still meets its record before a free slot.
    for (std::size_t slot = (hole + 1) & mask; slots_[slot].record; slot = (slot + 1) & mask) {
        const std::size_t home = Home(slots_[slot].id);
        const bool between = hole <= slot ? (hole < home && home <= slot) : (hole < home || home <= slot);
        if (between) continue;
        slots_[hole] = slots_[slot];
        slots_[slot] = TSlot{0, nullptr};
        hole = slot;
    }
    return erased;
}

void TKiroIdIndex::Clear() {
    run_.clear();
    front_ = 0;
    runCount_ = 0;
    std::fill(slots_.begin(), slots_.end(), TSlot{0, nullptr});
    count_ = 0;
}

// For the data transfer: room made at once for the records it adds, which
// take identifiers on from the table's others: the room goes to the run.
void TKiroIdIndex::Reserve(std::size_t count) { run_.reserve(front_ + count); }

void TKiroTable::ReserveRecords(std::size_t more) {
    records_.reserve(records_.size() + more);
    byId_.Reserve(records_.size() + more);
}

void TKiroTable::Detach() {
    valueIndexes_.clear();
    for (auto& r : records_) r->Detach();
    for (auto& f : fields_) f->Detach();
    db_ = nullptr;
}

HRESULT TKiroTable::QueryInterface(const GUID& iid, void** object) {
    if (iid == IKiroPropTable::IID && !isProp_) {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(iid, object);
}

void TKiroTable::SetName(const std::string& name) {
    if (name.empty()) throw EKiroError("A table needs a name");
    if (db_) {
        TKiroTable* other = db_->TableNamed(name);
        if (other && other != this) throw EKiroError("Database \"" + db_->GetName() + "\" already has a table \"" + name + "\"");
    }
    name_ = name;
}

std::string TKiroTable::GetGroupName() {
    const std::size_t colon = name_.find(':');
    return colon == std::string::npos ? std::string() : name_.substr(0, colon);
}

std::string TKiroTable::GetLocalName() {
    const std::size_t colon = name_.find(':');
    return colon == std::string::npos ? name_ : name_.substr(colon + 1);
}

std::string TKiroTable::GetDetailFieldName(int index) {
    if (!db_) return {};
    int found = 0;
    for (const auto& table : db_->Tables()) {
        if (table.Get() == this) continue;
        for (int i = 0; i < table->FieldCount(); ++i) {
            const TKiroFieldSchema& f = table->Field(i);
            if (f.Kind() == fkLink && KiroSameText(f.LinkTable(), name_)) {
                if (found == index) return f.Name();
                ++found;
            }
        }
    }
    return {};
}

ComPtr<IKiroModel> TKiroTable::GetModel() { return ComPtr<IKiroModel>(Model()); }
ComPtr<IKiroDatabase> TKiroTable::GetDatabase() { return ComPtr<IKiroDatabase>(db_); }

ComPtr<IKiroRecord> TKiroTable::GetRecord(int index) {
    if (index < 0 || index >= GetRecordCount())
        throw EKiroError("Record index " + std::to_string(index) + " is out of range: table \"" + name_ + "\" holds " +
                         std::to_string(GetRecordCount()) + " records");
    return ComPtr<IKiroRecord>(records_[static_cast<std::size_t>(index)].Get());
}

TKiroRecord* TKiroTable::RecordById(std::int64_t id) const {
    return byId_.Find(id);
}

ComPtr<IKiroRecord> TKiroTable::FindRecord(std::int64_t id) { return ComPtr<IKiroRecord>(RecordById(id)); }

ComPtr<IKiroRecord> TKiroTable::Locate(const std::string& fieldNames, const std::vector<std::string>& values) {
    std::vector<int> indexes;
    std::size_t start = 0;
    for (;;) {
        const std::size_t semi = fieldNames.find(';', start);
        const std::string name = TrimText(fieldNames.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        const int index = FieldIndex(name);
        if (index < 0) throw EKiroError("Field \"" + name + "\" not found in table \"" + name_ + "\"");
        indexes.push_back(index);
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    if (indexes.size() != values.size())
        throw EKiroError("Locate in \"" + name_ + "\": " + std::to_string(indexes.size()) + " fields but " +
                         std::to_string(values.size()) + " values");
    // The first field's index gives the candidates; the first of them in
    // table order whose other fields match too is the record.
    const TKiroValueIndex& index = ValueIndex(indexes[0]);
    const auto found = index.find(values[0]);
    if (found == index.end()) return {};
    std::vector<TKiroRecord*> candidates = found->second;
    if (candidates.size() > 1) {
        EnsurePositions();
        std::sort(candidates.begin(), candidates.end(),
                  [](const TKiroRecord* a, const TKiroRecord* b) { return a->position < b->position; });
    }
    for (TKiroRecord* record : candidates) {
        bool all = true;
        for (std::size_t i = 1; i < indexes.size() && all; ++i) all = record->ReadString(indexes[i]) == values[i];
        if (all) return ComPtr<IKiroRecord>(record);
    }
    return {};
}

TKiroTable::TKiroValueIndex& TKiroTable::ValueIndex(int fieldIndex) {
    const auto [it, fresh] = valueIndexes_.try_emplace(fieldIndex);
    if (fresh) {
        it->second.reserve(records_.size());
        for (const auto& r : records_) it->second[r->ReadString(fieldIndex)].push_back(r.Get());
    }
    return it->second;
}

namespace {

void IndexAdd(std::unordered_map<std::string, std::vector<TKiroRecord*>>& index, const std::string& text,
              TKiroRecord* record) {
    index[text].push_back(record);
}

void IndexRemove(std::unordered_map<std::string, std::vector<TKiroRecord*>>& index, const std::string& text,
                 TKiroRecord* record) {
    const auto it = index.find(text);
    if (it == index.end()) return;
    std::vector<TKiroRecord*>& holders = it->second;
    const auto at = std::find(holders.begin(), holders.end(), record);
    if (at == holders.end()) return;
    *at = holders.back();
    holders.pop_back();
    if (holders.empty()) index.erase(it);
}

}  // namespace

void TKiroTable::IndexRecord(TKiroRecord& record) {
    for (auto& [field, index] : valueIndexes_) IndexAdd(index, record.ReadString(field), &record);
}

void TKiroTable::UnindexRecord(TKiroRecord& record) {
    for (auto& [field, index] : valueIndexes_) IndexRemove(index, record.ReadString(field), &record);
}

void TKiroTable::ReindexCell(TKiroRecord& record, int fieldIndex, const std::string& oldText) {
    const auto it = valueIndexes_.find(fieldIndex);
    if (it == valueIndexes_.end()) return;
    IndexRemove(it->second, oldText, &record);
    IndexAdd(it->second, record.ReadString(fieldIndex), &record);
}

void TKiroTable::ReindexId(TKiroRecord& record, std::int64_t oldId) {
    if (keyIndex_ >= 0 && IndexesField(keyIndex_)) ReindexCell(record, keyIndex_, std::to_string(oldId));
}


void TKiroTable::CheckRecordId(std::int64_t id) const {
    if (id > kLargestRecordId)
        throw EKiroError("Table \"" + name_ + "\" cannot hold the identifier " + std::to_string(id) +
                         ": identifiers go up to " + std::to_string(kLargestRecordId));
}

std::int64_t TKiroTable::TakeNextId() {
    if (nextId_ > kLargestRecordId)
        throw EKiroError("Table \"" + name_ + "\" has no identifier left for a new record");
    return nextId_++;
}

ComPtr<IKiroRecord> TKiroTable::NewRecord() { return TKiroRecord::Make(this, TakeNextId()); }

TKiroRecord* TKiroTable::OwnRecord(IKiroRecord* record) const {
    if (!record) throw EKiroError("No record given to table \"" + name_ + "\"");
    auto* own = TKiroRecord::Own(record);
    if (!own || own->Table() != this) throw EKiroError("The record was not made by table \"" + name_ + "\"");
    if (own->IsAppended()) throw EKiroError("The record is already in table \"" + name_ + "\"");
    return own;
}

void TKiroTable::Append(IKiroRecord* record) { InsertAt(GetRecordCount(), OwnRecord(record)); }

void TKiroTable::Insert(int index, IKiroRecord* record) {
    if (index < 0 || index > GetRecordCount())
        throw EKiroError("Insert position " + std::to_string(index) + " is out of range in table \"" + name_ + "\"");
    InsertAt(index, OwnRecord(record));
}

void TKiroTable::InsertAt(int index, TKiroRecord* record) {
    // The identifier is looked up and taken in one probe.
    if (!byId_.InsertIfAbsent(record)) {
        if (record->IdChosen())
            throw EKiroError("Table \"" + name_ + "\" already holds a record with the identifier " + std::to_string(record->GetID()));
        while (byId_.Contains(nextId_)) ++nextId_;
        const std::int64_t id = TakeNextId();
        record->LogSnapshot();
        record->SetIdRaw(id);
        byId_.Insert(record);
    }
    try {
        if (index == GetRecordCount()) records_.push_back(ComPtr<TKiroRecord>(record));
        else records_.insert(records_.begin() + index, ComPtr<TKiroRecord>(record));
    } catch (...) {
        byId_.Erase(record->GetID());
        throw;
    }
    nextId_ = std::max(nextId_, record->GetID() + 1);
    RecordEntered(*record);
    record->SetAppended(true);
    if (!valueIndexes_.empty()) IndexRecord(*record);
    StructChanged();
    if (TKiroModel* model = Model()) {
        if (model->Logging()) {
            // A new record was snapshotted at its first value just before:
            // one entry undoes both.
            if (TKiroUndoEntry* snapshot = model->LastSnapshotOf(record)) snapshot->kind = TKiroUndoEntry::InsertedSnapshot;
            else model->LogNew(TKiroUndoEntry::Inserted, this, ComPtr<TKiroRecord>(record));
        }
        model->ValueChanged();
    }
}

void TKiroTable::LoadRecord(ComPtr<TKiroRecord> record) {
    CheckRecordId(record->GetID());
    if (byId_.Contains(record->GetID()))
        throw EKiroError("Table \"" + name_ + "\" holds the identifier " + std::to_string(record->GetID()) + " twice");
    nextId_ = std::max(nextId_, record->GetID() + 1);
    byId_.Insert(record.Get());
    record->SetAppended(true);
    IndexRecord(*record);
    RecordEntered(*record);
    records_.push_back(std::move(record));
    StructChanged();
}

void TKiroTable::Delete(int index) {
    if (index < 0 || index >= GetRecordCount())
        throw EKiroError("Record index " + std::to_string(index) + " is out of range: table \"" + name_ + "\" holds " +
                         std::to_string(GetRecordCount()) + " records");
    ComPtr<TKiroRecord> record = records_[static_cast<std::size_t>(index)];
    UnindexRecord(*record);
    records_.erase(records_.begin() + index);
    byId_.Erase(record->GetID());
    record->SetAppended(false);
    StructChanged();
    if (TKiroModel* model = Model()) {
        if (model->Logging()) {
            TKiroUndoEntry entry{TKiroUndoEntry::Removed, this, record};
            entry.index = index;
            model->Log(std::move(entry));
        }
        model->ValueChanged();
    }
}

void TKiroTable::Remove(IKiroRecord* record) {
    auto* own = TKiroRecord::Own(record);
    if (!own || own->Table() != this || !own->IsAppended()) return;
    EnsurePositions();
    Delete(own->position);
}

void TKiroTable::Clear() {
    if (records_.empty()) return;
    std::vector<ComPtr<TKiroRecord>> old;
    old.swap(records_);
    for (auto& r : old) r->SetAppended(false);
    byId_.Clear();
    for (auto& [field, index] : valueIndexes_) index.clear();
    StructChanged();
    if (TKiroModel* model = Model()) {
        if (model->Logging()) {
            TKiroUndoEntry entry{TKiroUndoEntry::Cleared, this};
            entry.More().records = std::move(old);
            model->Log(std::move(entry));
        }
        model->ValueChanged();
    }
}

TKiroTableKind TKiroTable::GetTableKind() {
    if (isProp_) return tkProperty;
    return GetLocalName().find('.') != std::string::npos ? tkValueList : tkData;
}

void TKiroTable::ClearWithDetails() {
    std::vector<std::int64_t> ids;
    ids.reserve(records_.size());
    for (const auto& r : records_) ids.push_back(r->GetID());
    DeleteWithDetails(ids);
}

void TKiroTable::DeleteWithDetails(const std::vector<std::int64_t>& ids) {
    if (!db_) {
        for (std::int64_t id : ids)
            if (TKiroRecord* r = RecordById(id)) Remove(r);
        return;
    }
    // The identifiers to remove, per table, found until no further record
    // links to one of them.
    std::unordered_map<TKiroTable*, std::unordered_set<std::int64_t>> removed;
    std::vector<TKiroTable*> pending{this};
    for (std::int64_t id : ids)
        if (RecordById(id)) removed[this].insert(id);
    while (!pending.empty()) {
        TKiroTable* master = pending.back();
        pending.pop_back();
        for (const auto& table : db_->Tables()) {
            TKiroTable* detail = table.Get();
            for (int f = 0; f < detail->FieldCount(); ++f) {
                if (detail->Field(f).Kind() != fkLink || detail->LinkedTable(f) != master) continue;
                const auto& masterIds = removed[master];
                auto& gone = removed[detail];
                bool grew = false;
                for (const auto& r : detail->records_) {
                    if (r->CellIsNull(f) || !masterIds.count(r->StoredInteger(f))) continue;
                    grew |= gone.insert(r->GetID()).second;
                }
                if (grew) pending.push_back(detail);
            }
        }
    }
    for (auto& [table, ids] : removed) {
        if (ids.empty()) continue;
        if (ids.size() == table->records_.size()) {
            table->Clear();
            continue;
        }
        // From the last position to the first, so positions stay valid.
        for (int i = table->GetRecordCount() - 1; i >= 0; --i)
            if (ids.count(table->records_[static_cast<std::size_t>(i)]->GetID())) table->Delete(i);
    }
}

ComPtr<IKiroView> TKiroTable::CreateView(const std::string& filter, int, int) {
    std::unique_ptr<TKiroFilter> compiled;
    if (!TrimmedView(filter).empty()) compiled = TKiroFilter::Compile(*this, filter);
    return MakeCom<TKiroView>(this, filter, std::move(compiled));
}

ComPtr<IKiroFieldSchema> TKiroTable::GetItem(int index) {
    if (index < 0 || index >= FieldCount()) throw EKiroError("Field index " + std::to_string(index) + " is out of range");
    return ComPtr<IKiroFieldSchema>(fields_[static_cast<std::size_t>(index)].Get());
}

ComPtr<IKiroFieldSchema> TKiroTable::Find(const std::string& name) {
    const int index = FieldIndex(name);
    return index < 0 ? ComPtr<IKiroFieldSchema>() : GetItem(index);
}

ComPtr<IKiroFieldSchema> TKiroTable::Add(TKiroFieldKind kind, const std::string& name) {
    if (name.empty()) throw EKiroError("A field of table \"" + name_ + "\" needs a name");
    if (kind < fkKey || kind > fkExpression) throw EKiroError("Unknown field kind " + std::to_string(static_cast<int>(kind)));
    if (kind == fkKey && keyIndex_ >= 0) throw EKiroError("Table \"" + name_ + "\" already has a key field");
    auto schema = MakeCom<TKiroFieldSchema>(this, FieldCount(), kind, name);
    if (kind == fkKey) keyIndex_ = FieldCount();
    fields_.push_back(schema);
    nameSlots_.clear();
    FieldRetyped();
    return ComPtr<IKiroFieldSchema>(schema.Get());
}

namespace {

// A hash of a name that agrees with KiroSameText: the case bit of every byte
// is set before mixing (which also joins a few other pairs of bytes: the
// comparison tells them apart), eight bytes at a time.
std::uint64_t NameHash(std::string_view name) {
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ name.size();
    std::size_t i = 0;
    auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ (word | 0x2020202020202020ull)) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 29;
    };
    for (; i + 8 <= name.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, name.data() + i, 8);
        mix(word);
    }
    if (i < name.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + i, name.size() - i);
        mix(word);
    }
    return hash ^ (hash >> 32);
}

// The exact spelling first: callers mostly write names as the schema does.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (std::memcmp(a.data(), b.data(), a.size()) == 0 || KiroSameText(a, b));
}

}  // namespace

int TKiroTable::FieldIndex(std::string_view name) const {
    if (fields_.empty()) return -1;
    if (nameSlots_.empty()) {
        std::size_t size = 8;
        while (size < fields_.size() * 2) size *= 2;
        nameSlots_.assign(size, -1);
        for (int i = 0; i < FieldCount(); ++i) {
            const std::string& fieldName = fields_[static_cast<std::size_t>(i)]->Name();
            std::size_t slot = NameHash(fieldName) & (size - 1);
            bool taken = false;
            while (nameSlots_[slot] >= 0 && !taken) {
                taken = SameName(fields_[static_cast<std::size_t>(nameSlots_[slot])]->Name(), fieldName);
                if (!taken) slot = (slot + 1) & (size - 1);
            }
            if (!taken) nameSlots_[slot] = i;  // the first field of a name keeps it
        }
    }
    const std::size_t mask = nameSlots_.size() - 1;
    for (std::size_t slot = NameHash(name) & mask;; slot = (slot + 1) & mask) {
        const int field = nameSlots_[slot];
        if (field < 0) return -1;
        if (SameName(fields_[static_cast<std::size_t>(field)]->Name(), name)) return field;
    }
}

TKiroTable* TKiroTable::LinkedTable(int fieldIndex) const {
    const std::string& name = Field(fieldIndex).LinkTable();
    if (name.empty() || !db_) return nullptr;
    if (TKiroTable* t = db_->TableNamed(name)) return t;
    if (TKiroModel* model = db_->Model())
        for (const auto& db : model->Databases())
            if (TKiroTable* t = db->TableNamed(name)) return t;
    return nullptr;
}

void TKiroTable::ChangeRecordId(TKiroRecord& record, std::int64_t newId) {
    if (byId_.Contains(newId))
        throw EKiroError("Table \"" + name_ + "\" already holds a record with the identifier " + std::to_string(newId));
    const std::int64_t oldId = record.GetID();
    if (TKiroModel* model = Model(); model && model->Logging()) {
        TKiroUndoEntry entry{TKiroUndoEntry::IdChange, this, ComPtr<TKiroRecord>(&record)};
        entry.oldId = oldId;
        entry.oldIdChosen = record.IdChosen();
        model->Log(std::move(entry));
    }
    byId_.Erase(oldId);
    record.SetIdRaw(newId);
    byId_.Insert(&record);
    ReindexId(record, oldId);
    nextId_ = std::max(nextId_, newId + 1);
    if (TKiroModel* model = Model()) model->ValueChanged();
    RecordChanged(record);
}

void TKiroTable::UndoIdChange(TKiroRecord& record, std::int64_t id, bool chosen) {
    if (!record.IsAppended()) return record.RestoreId(id, chosen);
    if (TKiroRecord* holder = RecordById(id); holder && holder != &record)
        KiroConsistencyFailure("an undone identifier change finds the identifier taken", __FILE__, __LINE__);
    const std::int64_t undoneId = record.GetID();
    byId_.Erase(undoneId);
    record.RestoreId(id, chosen);
    byId_.Insert(&record);
    ReindexId(record, undoneId);
    if (TKiroModel* model = Model()) model->ValueChanged();
    RecordChanged(record);
}

void TKiroTable::TellViews(TKiroRecord& record) {
    for (TKiroView* view : views_) view->RecordChanged(record);
}

void TKiroTable::EnsurePositions() {
    if (positionsValid_) return;
    for (std::size_t i = 0; i < records_.size(); ++i) records_[i]->position = static_cast<int>(i);
    positionsValid_ = true;
}

void TKiroTable::UnregisterView(TKiroView* view) {
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

void TKiroTable::UndoInsert(TKiroRecord* record) {
    if (!record->IsAppended()) return;
    UnindexRecord(*record);
    // Undone in reverse order, appended records are last: no renumbering.
    if (!records_.empty() && records_.back().Get() == record) {
        records_.pop_back();
    } else {
        EnsurePositions();
        records_.erase(records_.begin() + record->position);
    }
    byId_.Erase(record->GetID());
    record->SetAppended(false);
    StructChanged();
}

void TKiroTable::UndoRemove(int index, ComPtr<TKiroRecord> record) {
    if (byId_.Contains(record->GetID()))
        KiroConsistencyFailure("an undone removal finds the record's identifier taken", __FILE__, __LINE__);
    if (index < 0 || index > GetRecordCount())
        KiroConsistencyFailure("an undone removal finds its position gone", __FILE__, __LINE__);
    byId_.Insert(record.Get());
    record->SetAppended(true);
    IndexRecord(*record);
    records_.insert(records_.begin() + index, std::move(record));
    StructChanged();
}

void TKiroTable::UndoClear(std::vector<ComPtr<TKiroRecord>> records) {
    if (!records_.empty()) KiroConsistencyFailure("an undone clearing finds records in the table", __FILE__, __LINE__);
    records_ = std::move(records);
    byId_.Clear();
    for (auto& r : records_) {
        r->SetAppended(true);
        byId_.Insert(r.Get());
        IndexRecord(*r);
    }
    StructChanged();
}

// Property tables: records with "Name", "DataType" and "Value" (text in the
// canonical form of the property's type).

namespace {
constexpr int kPropName = 1;
constexpr int kPropType = 2;
constexpr int kPropValue = 3;
constexpr int kPropDefinition = 4;

std::string CanonicalPropertyText(TKiroDataType type, const std::string& text, const std::string& name) {
    switch (type) {
        case dtInteger: {
            std::int64_t v = 0;
            if (!TryParseInteger(text, v)) BadValue(text, "integer", name);
            return std::to_string(v);
        }
        case dtFloat: {
            double v = 0;
            if (!TryParseFloat(text, v)) BadValue(text, "floating point", name);
            return KiroFormatFloat(v);
        }
        case dtBoolean: {
            bool v = false;
            if (!TryParseBoolean(text, v)) BadValue(text, "Boolean", name);
            return v ? "True" : "False";
        }
        default: return text;
    }
}
}  // namespace

TKiroRecord* TKiroTable::FindProperty(const std::string& name) const {
    for (const auto& r : records_)
        if (KiroSameText(r->StoredText(kPropName), name)) return r.Get();
    return nullptr;
}

TKiroRecord& TKiroTable::Property(const std::string& name) const {
    TKiroRecord* r = FindProperty(name);
    if (!r) throw EKiroError("Property \"" + name + "\" not found in \"" + name_ + "\"");
    return *r;
}

void TKiroTable::AddProperty(const std::string& name, TKiroDataType type) {
    if (name.empty()) throw EKiroError("A property needs a name");
    if (FindProperty(name)) return;
    ComPtr<IKiroRecord> r = NewRecord();
    auto* own = static_cast<TKiroRecord*>(r.Get());
    own->WriteString(kPropName, name);
    own->WriteInteger(kPropType, static_cast<int>(type));
    Append(own);
}

std::string TKiroTable::GetPropertyName(int index) {
    return static_cast<TKiroRecord*>(GetRecord(index).Get())->ReadString(kPropName);
}

TKiroDataType TKiroTable::GetPropertyType(const std::string& name) {
    return static_cast<TKiroDataType>(Property(name).ReadInteger(kPropType));
}

std::string TKiroTable::GetPropertyDefinition(const std::string& name) {
    TKiroRecord& r = Property(name);
    return FieldCount() > kPropDefinition ? r.ReadString(kPropDefinition) : std::string();
}

void TKiroTable::SetPropertyDefinition(const std::string& name, const std::string& text) {
    TKiroRecord& r = Property(name);
    if (FieldCount() <= kPropDefinition) throw EKiroError("Property table \"" + name_ + "\" keeps no definitions");
    r.WriteString(kPropDefinition, text);
}

bool TKiroTable::IsNull(const std::string& name) { return Property(name).CellIsNull(kPropValue); }
void TKiroTable::SetNull(const std::string& name) { Property(name).WriteNull(kPropValue); }

std::string TKiroTable::GetAsString(const std::string& name) { return Property(name).ReadString(kPropValue); }

void TKiroTable::SetAsString(const std::string& name, const std::string& value) {
    TKiroRecord& r = Property(name);
    const auto type = static_cast<TKiroDataType>(r.ReadInteger(kPropType));
    if (type != dtString && type != dtMemo && TrimmedView(value).empty()) return r.WriteNull(kPropValue);
    r.WriteString(kPropValue, CanonicalPropertyText(type, value, name));
}

std::int64_t TKiroTable::GetAsInteger(const std::string& name) {
    TKiroRecord& r = Property(name);
    if (r.CellIsNull(kPropValue)) return 0;
    const std::string text = r.ReadString(kPropValue);
    std::int64_t v = 0;
    if (TryParseInteger(text, v)) return v;
    bool b = false;
    if (TryParseBoolean(text, b)) return b ? 1 : 0;
    double d = 0;
    if (TryParseFloat(text, d)) return static_cast<std::int64_t>(std::llround(d));
    BadValue(text, "integer", name);
}

void TKiroTable::SetAsInteger(const std::string& name, std::int64_t value) {
    TKiroRecord& r = Property(name);
    const auto type = static_cast<TKiroDataType>(r.ReadInteger(kPropType));
    r.WriteString(kPropValue, type == dtBoolean ? (value ? "True" : "False") : std::to_string(value));
}

double TKiroTable::GetAsFloat(const std::string& name) {
    TKiroRecord& r = Property(name);
    if (r.CellIsNull(kPropValue)) return 0;
    const std::string text = r.ReadString(kPropValue);
    double d = 0;
    if (TryParseFloat(text, d)) return d;
    bool b = false;
    if (TryParseBoolean(text, b)) return b ? 1 : 0;
    BadValue(text, "floating point", name);
}

void TKiroTable::SetAsFloat(const std::string& name, double value) {
    TKiroRecord& r = Property(name);
    const auto type = static_cast<TKiroDataType>(r.ReadInteger(kPropType));
    if (type == dtInteger) return r.WriteString(kPropValue, std::to_string(std::llround(value)));
    if (type == dtBoolean) return r.WriteString(kPropValue, value != 0 ? "True" : "False");
    r.WriteString(kPropValue, KiroFormatFloat(value));
}

bool TKiroTable::GetAsBoolean(const std::string& name) {
    TKiroRecord& r = Property(name);
    if (r.CellIsNull(kPropValue)) return false;
    const std::string text = r.ReadString(kPropValue);
    bool b = false;
    if (TryParseBoolean(text, b)) return b;
    double d = 0;
    if (TryParseFloat(text, d)) return d != 0;
    if (TrimmedView(text).empty()) return false;
    BadValue(text, "Boolean", name);
}

void TKiroTable::SetAsBoolean(const std::string& name, bool value) {
    TKiroRecord& r = Property(name);
    const auto type = static_cast<TKiroDataType>(r.ReadInteger(kPropType));
    r.WriteString(kPropValue, (type == dtInteger || type == dtFloat) ? (value ? "1" : "0") : (value ? "True" : "False"));
}

// ---------------------------------------------------------------- databases

TKiroDatabase::TKiroDatabase(TKiroModel* model, std::string name) : model_(model), name_(std::move(name)) {}

TKiroDatabase::~TKiroDatabase() {
    for (auto& t : tables_) t->Detach();
}

ComPtr<IKiroTable> TKiroDatabase::GetTable(int index) {
    if (index < 0 || index >= GetTableCount())
        throw EKiroError("Table index " + std::to_string(index) + " is out of range in database \"" + name_ + "\"");
    return ComPtr<IKiroTable>(tables_[static_cast<std::size_t>(index)].Get());
}

TKiroTable* TKiroDatabase::TableNamed(const std::string& name) const {
    for (const auto& t : tables_)
        if (KiroSameText(t->Name(), name)) return t.Get();
    return nullptr;
}

ComPtr<IKiroTable> TKiroDatabase::FindTable(const std::string& name) { return ComPtr<IKiroTable>(TableNamed(name)); }

ComPtr<IKiroModel> TKiroDatabase::GetModel() { return ComPtr<IKiroModel>(model_); }

ComPtr<IKiroTable> TKiroDatabase::AddTable(const std::string& name, bool isProp) {
    if (name.empty()) throw EKiroError("A table needs a name");
    if (TableNamed(name)) throw EKiroError("Database \"" + name_ + "\" already has a table \"" + name + "\"");
    auto table = MakeCom<TKiroTable>(this, name, isProp);
    tables_.push_back(table);
    return ComPtr<IKiroTable>(table.Get());
}

// ---------------------------------------------------------------- models

TKiroModel::~TKiroModel() {
    undo_.clear();
    for (auto& db : databases_) db->Detach();
}

ComPtr<IKiroDatabase> TKiroModel::GetDatabase(int index) {
    if (index < 0 || index >= GetDatabaseCount())
        throw EKiroError("Database index " + std::to_string(index) + " is out of range");
    return ComPtr<IKiroDatabase>(databases_[static_cast<std::size_t>(index)].Get());
}

ComPtr<IKiroDatabase> TKiroModel::FindDatabase(const std::string& name) {
    for (const auto& db : databases_)
        if (KiroSameText(db->GetName(), name)) return ComPtr<IKiroDatabase>(db.Get());
    return {};
}

ComPtr<IKiroDatabase> TKiroModel::CreateDatabase(const std::string& name) {
    if (name.empty()) throw EKiroError("A database needs a name");
    if (FindDatabase(name)) throw EKiroError("The model already has a database \"" + name + "\"");
    auto db = MakeCom<TKiroDatabase>(this, name);
    databases_.push_back(db);
    return ComPtr<IKiroDatabase>(db.Get());
}

void TKiroModel::EndUpdate() {
    if (updateCount_ == 0) throw EKiroError("EndUpdate without BeginUpdate");
    --updateCount_;
}

void TKiroModel::EndBatch() {
    if (batchCount_ == 0) throw EKiroError("EndBatch without BeginBatch");
    --batchCount_;
}

void TKiroModel::Commit() {
    if (marks_.empty()) throw EKiroError("Commit without a transaction");
    ++transactionSerial_;
    marks_.pop_back();
    if (marks_.empty()) undo_.clear();
}

void TKiroModel::Rollback() {
    if (marks_.empty()) throw EKiroError("Rollback without a transaction");
    ++transactionSerial_;
    const std::size_t mark = marks_.back();
    marks_.pop_back();
    while (undo_.size() > mark) {
        TKiroUndoEntry entry = std::move(undo_.back());
        undo_.pop_back();
        switch (entry.kind) {
            case TKiroUndoEntry::CellWrite: entry.record->RestoreCell(entry.index, std::move(entry.oldCell)); break;
            case TKiroUndoEntry::IdChange: entry.table->UndoIdChange(*entry.record, entry.oldId, entry.oldIdChosen); break;
            case TKiroUndoEntry::Snapshot: entry.record->RestoreSnapshot(entry); break;
            case TKiroUndoEntry::Inserted: entry.table->UndoInsert(entry.record.Get()); break;
            case TKiroUndoEntry::Removed: entry.table->UndoRemove(entry.index, entry.record); break;
            case TKiroUndoEntry::Cleared: entry.table->UndoClear(std::move(entry.More().records)); break;
            case TKiroUndoEntry::InsertedSnapshot:
                entry.table->UndoInsert(entry.record.Get());
                entry.record->RestoreSnapshot(entry);
                break;
        }
    }
    ++valueVersion_;
}

// ---------------------------------------------------------------- views

TKiroView::TKiroView(TKiroTable* table, std::string filter, std::unique_ptr<TKiroFilter> compiled)
    : table_(table), filter_(std::move(filter)), compiled_(std::move(compiled)) {
    table_->RegisterView(this);
}

TKiroView::~TKiroView() { table_->UnregisterView(this); }

void TKiroView::Refresh() {
    TKiroModel* model = table_->Model();
    const std::uint64_t values = model ? model->ValueVersion() : 0;
    const bool stale = seenStruct_ != table_->StructVersion() || (compiled_ && compiled_->UsesLinks() && seenValues_ != values);
    if (!stale) return;
    rows_.clear();
    for (const auto& r : table_->Records())
        if (!compiled_ || compiled_->Matches(*r)) rows_.push_back(r.Get());
    seenStruct_ = table_->StructVersion();
    seenValues_ = values;
}

int TKiroView::GetRecordCount() {
    Refresh();
    return static_cast<int>(rows_.size());
}

ComPtr<IKiroRecord> TKiroView::GetRecord(int index) {
    Refresh();
    if (index < 0 || index >= static_cast<int>(rows_.size()))
        throw EKiroError("Record index " + std::to_string(index) + " is out of range in the view \"" + filter_ + "\"");
    return ComPtr<IKiroRecord>(rows_[static_cast<std::size_t>(index)]);
}

void TKiroView::RecordChanged(TKiroRecord& record) {
    if (!compiled_ || compiled_->UsesLinks() || seenStruct_ != table_->StructVersion()) return;
    const bool matches = compiled_->Matches(record);
    table_->EnsurePositions();
    auto it = std::lower_bound(rows_.begin(), rows_.end(), record.position,
                               [](const TKiroRecord* r, int position) { return r->position < position; });
    const bool present = it != rows_.end() && *it == &record;
    if (matches && !present) rows_.insert(it, &record);
    else if (!matches && present) rows_.erase(it);
}
