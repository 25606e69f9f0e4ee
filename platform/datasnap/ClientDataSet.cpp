/*
 * Turns a data packet into an in-memory table and reads its cells as typed values. SetData closes
 * the data set, then parses the packet front to back into fields and one table of cells, and marks
 * the data set active only when the whole packet has been read. The table is shared read only, so
 * a clone takes the same rows but keeps its own fields and current row. A field holds no value
 * itself: it finds its cell through its owner's current row, then converts it or refuses with
 * EDatabaseError.
 */
#include "ClientDataSet.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KiroIntf.h"

namespace {

// Thrown from deep inside parsing; SetData catches it, empties the half-filled data set and lets
// it go on to the caller.
[[noreturn]] void Damaged(const std::string& why) { throw EDatabaseError("The data packet is damaged: " + why); }

// Reads a packet front to back; every read checks that the bytes are there.
class TPacketReader {
public:
    TPacketReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Cannot wrap below zero, because the position moves only after Need has found the bytes
    // there.
    std::size_t Left() const { return size_ - pos_; }
    // Compares with what is left rather than adding to the position, so a length near the top of
    // its range cannot overflow the test.
    void Need(std::size_t n, const char* what) const {
        if (Left() < n) Damaged(std::string("it ends inside ") + what);
    }
    // Takes at most 8 bytes. The value starts at zero, so after a copy of 4 bytes the upper half
    // is still zero: 05 01 00 00 reads as 261.
    std::uint64_t LittleEndian(int bytes, const char* what) {
        Need(static_cast<std::size_t>(bytes), what);
        std::uint64_t v = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&v, data_ + pos_, static_cast<std::size_t>(bytes));
        } else {
            for (int i = 0; i < bytes; ++i) v |= std::uint64_t(data_[pos_ + static_cast<std::size_t>(i)]) << (8 * i);
        }
        pos_ += static_cast<std::size_t>(bytes);
        return v;
    }
    std::uint8_t Byte(const char* what) {
        Need(1, what);
        return data_[pos_++];
    }
    std::uint32_t U32(const char* what) { return static_cast<std::uint32_t>(LittleEndian(4, what)); }
    // A text's bytes where they stand in the packet, checked as UTF-8.
    std::string_view TextView(const char* what) {
        // The length passes its own check before it is used. The view returned points into the
        // packet, so a caller that keeps the text must copy it.
        const std::uint32_t length = U32(what);
        Need(length, what);
        const std::string_view text(reinterpret_cast<const char*>(data_ + pos_), length);
        pos_ += length;
        if (!IsValidUtf8(text)) Damaged(std::string(what) + " is not UTF-8");
        return text;
    }
    // Compares at the start of the data and sets the position outright, so it has to be the first
    // read.
    void Magic() {
        Need(4, "its header");
        if (std::memcmp(data_, kDataPacketMagic, 4) != 0) Damaged("it does not start as a data packet");
        pos_ = 4;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Zero counts as one digit, which the exponent of a value such as 5 relies on.
int DigitCount(std::uint64_t n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// The text std::to_chars gives a value that is a decimal of at most six
// places and below a billion (most quantities and prices), found without
// its general search: the fewest places that give the value back are its
// shortest digits. False when the value is no such decimal, or when the
// exponent form would be shorter and to_chars would write that.
bool ShortDecimalText(double v, std::string& text) {
    // Each of these powers is exact as a double, so a product or quotient with one is rounded just
    // once. Both tables share the index `places`.
    static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    static constexpr std::uint64_t kIntegerPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    const double magnitude = std::fabs(v);
    if (!(magnitude >= 1e-6 && magnitude < 1e9)) return false;  // also zero, NaN and the infinities
    for (int places = 0; places <= 6; ++places) {
        // Below 2^53 the product rounds to the decimal's digits, and their
        // quotient by an exact power of ten is the decimal read back.
        const double scaled = std::nearbyint(magnitude * kPowers[places]);
        // For 0.25, no places gives 0 and one place gives 0.2, which both fail; two places give
        // 25, and 25 / 100 is the value again.
        if (scaled / kPowers[places] != magnitude) continue;
        // Below 1e9 times 1e6, so the digits stay under 1e15 and fit with room to spare.
        const auto digits = static_cast<std::uint64_t>(scaled);
        const int count = DigitCount(digits);
        std::uint64_t significant = digits;
        int significantCount = count;
        // Ends because the digits are not zero here: a scaled value of 0 could not have given back
        // a magnitude of at least 1e-6.
        while (significant % 10 == 0) {
            significant /= 10;
            --significantCount;
        }
        // The power of ten of the first digit: 0.25 has 2 digits at 2 places, so 2 - 1 - 2 = -1,
        // as in 2.5e-01.
        const int exponent = count - 1 - places;
        const int exponentDigits = std::max(2, DigitCount(static_cast<std::uint64_t>(std::abs(exponent))));
        // The digits, a point if there is more than one, the "e" with its sign, and at least two
        // exponent digits. The minus sign of the value would lengthen both forms alike and is left
        // out of both.
        const int exponentForm = significantCount + (significantCount > 1 ? 1 : 0) + 2 + exponentDigits;
        const std::uint64_t power = kIntegerPowers[places];
        // A whole number needs its digits, a value of 1 or more also a point, and a smaller one
        // "0." before its places. So 100000 takes 6 characters against 5 for 1e+05 and is left to
        // to_chars, while 10000 ties at 5 and stays plain, as to_chars prefers on a tie.
        const int plainForm = places == 0 ? count : digits >= power ? count + 1 : places + 2;
        if (plainForm > exponentForm) return false;
        // Written in place: the sign, the whole part, the places with their
        // leading zeros.
        char buffer[32];
        char* end = buffer;
        if (v < 0) *end++ = '-';
        end = std::to_chars(end, buffer + sizeof buffer, digits / power).ptr;
        if (places > 0) {
            *end++ = '.';
            std::uint64_t fraction = digits % power;
            // Filled from the right so that leading zeros appear: 1.05 has the digits 105, the
            // fraction 5 and two places, which gives "05".
            for (int k = places - 1; k >= 0; --k) {
                end[k] = static_cast<char>('0' + fraction % 10);
                fraction /= 10;
            }
            end += places;
        }
        text.assign(buffer, end);
        return true;
    }
    return false;
}

// The general to_chars writes the shortest text that reads back as the same double, at most 24
// characters, so its result needs no check for room. Both ways must give the same text, since
// callers cannot tell which one ran.
void AssignFloatText(double v, std::string& text) {
    if (ShortDecimalText(v, text)) return;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    text.assign(buffer, result.ptr);
}

std::string FloatText(double v) {
    std::string text;
    AssignFloatText(v, text);
    return text;
}

}  // namespace

TClientDataSet::TClientDataSet() = default;
TClientDataSet::~TClientDataSet() = default;

// Destroys the fields, so references and pointers to them end here. The table is only let go: a
// clone that shares it keeps its rows.
void TClientDataSet::Close() {
    active_ = false;
    fields_.clear();
    table_.reset();
    row_ = 0;
}

// A null packet just closes the data set. The active flag is set last, after a complete read.
void TClientDataSet::SetData(const ComPtr<IDataPacket>& packet) {
    Close();
    if (!packet) return;
    try {
        ReadPacket(packet->GetData(), packet->GetSize());
    } catch (...) {
        // Columns read before the damage are already in the field list and have to go.
        Close();
        throw;
    }
    active_ = true;
}

void TClientDataSet::CloneCursor(const TClientDataSet& source) {
    // Closing first would drop the very rows to be shared, so a data set cloned from itself is
    // only moved to its first row.
    if (&source == this) {
        row_ = 0;
        return;
    }
    Close();
    if (!source.active_) return;
    // The fields are made anew rather than shared, because each one reads at the current row of
    // the data set that owns it.
    for (const auto& f : source.fields_) AddField(f->FieldName(), f->DataType());
    table_ = source.table_;
    active_ = true;
}

void TClientDataSet::AddField(std::string name, TDataPacketType type) {
    const int index = static_cast<int>(fields_.size());
    // The field's constructor is private and open to this class as a friend, which
    // std::make_unique is not, hence the plain new. The index is also the column's offset within a
    // row of cells.
    fields_.push_back(std::unique_ptr<TField>(new TField(this, std::move(name), type, index)));
}

// Expects the field list to be empty, as Close leaves it. On damage it throws with some fields
// added and the table not yet set; the caller cleans up.
void TClientDataSet::ReadPacket(const std::uint8_t* data, std::size_t size) {
    if (!data && size) Damaged("it has no bytes");
    TPacketReader in(data, size);
    in.Magic();
    const std::uint32_t columns = in.U32("its column count");
    // Each column takes at least five bytes, so a count beyond the packet's
    // size is damage, found before anything is allocated for it.
    if (columns > in.Left() / 5) Damaged("it names more columns than it holds");
    for (std::uint32_t c = 0; c < columns; ++c) {
        const std::uint8_t type = in.Byte("a column's type");
        // Checked before the cast, so the switches over the type meet only the four known values.
        if (type < 1 || type > 4) Damaged("a column has the unknown type " + std::to_string(type));
        std::string name(in.TextView("a column's name"));
        if (name.empty()) Damaged("a column has no name");
        // The search ignores case, as lookups by name do; of two columns "ID" and "id" the second
        // could never be found by name.
        if (FindField(name)) Damaged("the column \"" + name + "\" appears twice");
        AddField(std::move(name), static_cast<TDataPacketType>(type));
    }
    const std::uint32_t rows = in.U32("its row count");
    // A value takes at least its tag byte, so a row takes at least one byte per column: with 100
    // bytes left and 3 columns, 33 rows are the most. This bounds the allocation of the cells
    // below.
    if (columns > 0 && rows > in.Left() / columns) Damaged("it names more rows than it holds");
    // Rows without columns take no bytes, so the packet's size could not bound their count.
    if (columns == 0 && rows > 0) Damaged("it has rows but no columns");
    auto table = std::make_shared<TDataSetTable>();
    table->columns = columns;
    table->rows = rows;
    table->cells.resize(std::size_t(rows) * columns);
    // The texts' bytes one after another, each cell its place and length;
    // the rows are kept as long as a data set is open on them, so they hold
    // no more than the texts.
    std::vector<TDataPacketType> types;
    types.reserve(columns);
    for (const auto& f : fields_) types.push_back(f->DataType());
    TDataSetCell* cell = table->cells.data();
    for (std::uint32_t r = 0; r < rows; ++r) {
        // The cell advances in the loop header, so the `continue` for a null still moves on to the
        // next one.
        for (std::uint32_t c = 0; c < columns; ++c, ++cell) {
            const std::uint8_t tag = in.Byte("a value");
            // The cells were created as null, so a null value needs no writing.
            if (tag == 0) continue;
            if (tag != 1) Damaged("a value has the unknown tag " + std::to_string(tag));
            cell->null = false;
            switch (types[c]) {
                case TDataPacketType::Text: {
                    const std::string_view text = in.TextView("a text value");
                    // An offset and not a pointer, because the text bytes may move as they grow.
                    // The texts "ab" and "cde" lie at 0 and 2 with lengths 2 and 3.
                    cell->textAt = table->texts.size();
                    table->texts.append(text);
                    cell->textLength = static_cast<std::uint32_t>(text.size());
                    break;
                }
                case TDataPacketType::Integer:
                    cell->integer = static_cast<std::int64_t>(in.LittleEndian(8, "an integer value"));
                    break;
                case TDataPacketType::Float: {
                    const std::uint64_t bits = in.LittleEndian(8, "a float value");
                    // Copies the bit pattern as it stands, so NaN and the infinities are kept too.
                    std::memcpy(&cell->number, &bits, 8);
                    break;
                }
                case TDataPacketType::Boolean: {
                    const std::uint8_t b = in.Byte("a Boolean value");
                    if (b > 1) Damaged("a Boolean value is " + std::to_string(b));
                    cell->boolean = b == 1;
                    break;
                }
            }
        }
    }
    if (in.Left() != 0) Damaged("bytes follow its last row");
    table->texts.shrink_to_fit();
    // Handed over only when complete; from here on the table is read only.
    table_ = std::move(table);
}

const TField& TClientDataSet::Fields(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError("Field index out of range: " + std::to_string(index));
    return *fields_[static_cast<std::size_t>(index)];
}

const TField* TClientDataSet::FindField(const std::string& name) const {
    for (const auto& f : fields_)
        if (SameTextAscii(f->FieldName(), name)) return f.get();
    return nullptr;
}

const TField& TClientDataSet::FieldByName(const std::string& name) const {
    if (const TField* f = FindField(name)) return *f;
    throw EDatabaseError("Field '" + name + "' not found");
}

// Walks the data set's own current row, since the field reads there. A null never matches, so a
// search for "" finds an empty text but not a null.
bool TClientDataSet::Locate(const std::string& fieldName, const std::string& value) {
    const TField& field = FieldByName(fieldName);
    const std::size_t keep = row_;
    // A text is compared where it stands; another type as its text.
    const bool text = field.DataType() == TDataPacketType::Text;
    for (row_ = 0; row_ < RowCount(); ++row_) {
        const TDataSetCell& cell = field.Current();
        if (cell.null) continue;
        // Values that are not texts match in the form AsString writes: a float 1.5 is found by
        // "1.5" but not by "1.50".
        if (text ? SameTextAscii(field.Text(cell), value) : SameTextAscii(field.AsString(), value)) return true;
    }
    row_ = keep;
    return false;
}

// Reached when a read finds no cell: the data set is closed, holds no rows, or has moved past its
// last row.
void TField::RefuseRead() const {
    if (!owner_->active_) throw EDatabaseError("Cannot read field '" + name_ + "': the data set is not open");
    throw EDatabaseError("Cannot read field '" + name_ + "': the data set has no current row");
}

void TField::Refuse(const std::string& text, const char* asWhat) const {
    throw EDatabaseError("'" + text + "' is not a valid " + asWhat + " value for field '" + name_ + "'");
}


std::string TField::ConvertedString(const TDataSetCell& c) const {
    if (c.null) return "";
    switch (type_) {
        case TDataPacketType::Text: return std::string(Text(c));
        case TDataPacketType::Integer: return std::to_string(c.integer);
        case TDataPacketType::Float: return FloatText(c.number);
        case TDataPacketType::Boolean: return c.boolean ? "True" : "False";
    }
    return "";
}

void TField::AsStringTo(std::string& text) const {
    const TDataSetCell& c = Current();
    if (c.null) {
        text.clear();
        return;
    }
    switch (type_) {
        case TDataPacketType::Text: text.assign(Text(c)); return;
        case TDataPacketType::Integer: {
            // The longest 64-bit integer takes 20 characters with its sign, so the conversion
            // always fits.
            char buffer[24];
            text.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, c.integer).ptr);
            return;
        }
        case TDataPacketType::Float: AssignFloatText(c.number, text); return;
        case TDataPacketType::Boolean: text.assign(c.boolean ? "True" : "False"); return;
    }
    text.clear();
}

std::int64_t TField::ConvertedInteger(const TDataSetCell& c) const {
    if (c.null) return 0;
    switch (type_) {
        case TDataPacketType::Integer: return c.integer;
        case TDataPacketType::Boolean: return c.boolean ? 1 : 0;
        case TDataPacketType::Float: {
            // Under the default rounding mode halves go to the even neighbour: 2.5 reads as 2 and
            // 3.5 as 4.
            const double r = std::nearbyint(c.number);
            // The limits lie just inside the 64-bit range, so the cast is defined. The test is
            // negated so that NaN, which fails both comparisons, is refused too.
            if (!(r >= -9.2e18 && r <= 9.2e18)) Refuse(FloatText(c.number), "integer");
            return static_cast<std::int64_t>(r);
        }
        case TDataPacketType::Text: {
            std::string_view t = Text(c);
            while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
            while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
            // std::from_chars does not accept a leading plus, so it is taken off first.
            if (!t.empty() && t.front() == '+') t.remove_prefix(1);
            std::int64_t v = 0;
            const auto result = std::from_chars(t.data(), t.data() + t.size(), v);
            // The whole text must be used up: "12a" stops at the "a" and "1.5" at the point, and
            // both are refused. An empty text is refused as well, whereas a null reads as 0. The
            // message shows the text with its spaces.
            if (t.empty() || result.ec != std::errc() || result.ptr != t.data() + t.size()) Refuse(std::string(Text(c)), "integer");
            return v;
        }
    }
    return 0;
}

double TField::ConvertedFloat(const TDataSetCell& c) const {
    if (c.null) return 0;
    switch (type_) {
        case TDataPacketType::Float: return c.number;
        // Integers beyond 2^53 may be rounded to the nearest double.
        case TDataPacketType::Integer: return static_cast<double>(c.integer);
        case TDataPacketType::Boolean: return c.boolean ? 1 : 0;
        case TDataPacketType::Text: {
            std::string_view t = Text(c);
            while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
            while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
            if (!t.empty() && t.front() == '+') t.remove_prefix(1);
            double v = 0;
            const auto result = std::from_chars(t.data(), t.data() + t.size(), v);
            // std::from_chars also reads "inf" and "nan", which the finite test refuses in a text;
            // a float column hands such values on unchanged.
            if (t.empty() || result.ec != std::errc() || result.ptr != t.data() + t.size() || !std::isfinite(v))
                Refuse(std::string(Text(c)), "floating point");
            return v;
        }
    }
    return 0;
}

bool TField::AsBoolean() const {
    const TDataSetCell& c = Current();
    if (c.null) return false;
    switch (type_) {
        case TDataPacketType::Boolean: return c.boolean;
        case TDataPacketType::Integer: return c.integer != 0;
        case TDataPacketType::Float: return c.number != 0;
        case TDataPacketType::Text:
            // Compared without trimming, unlike the numbers, so " True" with a space is refused,
            // as is "1".
            if (SameTextAscii(Text(c), "True")) return true;
            if (SameTextAscii(Text(c), "False")) return false;
            Refuse(std::string(Text(c)), "Boolean");
    }
    return false;
}
