#pragma once
// Data packets: a whole result table (typed, named columns and rows that may
// hold nulls) in one reference-counted byte buffer, as a data-set server
// hands it to a client data set.
//
// Layout (all numbers little-endian):
//   "LDP1"                        4 bytes
//   column count                  u32
//   per column: type              u8   1 text, 2 integer, 3 float, 4 Boolean
//               name length       u32, then the name (UTF-8, not empty)
//   row count                     u32
//   per row, per column: tag      u8   0 null, 1 a value follows
//               text              u32 length, then the bytes (UTF-8)
//               integer           i64
//               float             f64 (IEEE 754)
//               Boolean           u8   0 or 1
// Nothing follows the last row.
//
// This header is self-contained (no platform library needed), so a server
// library can write packets with it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ComObject.h"

struct IDataPacket : IUnknown {
    LUMO4_INTERFACE(IDataPacket, IUnknown, "{3C0F6A52-7E1B-4D49-9B3E-2A6D8C41F705}");
    virtual const std::uint8_t* GetData() = 0;
    virtual std::size_t GetSize() = 0;
};

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or code
// points past U+10FFFF). Packets hold only such texts.
inline bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

enum class TDataPacketType : std::uint8_t { Text = 1, Integer = 2, Float = 3, Boolean = 4 };

inline constexpr char kDataPacketMagic[4] = {'L', 'D', 'P', '1'};

// A packet holding the bytes it was given.
class TDataPacketBuffer final : public ComObject<IDataPacket> {
public:
    explicit TDataPacketBuffer(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    const std::uint8_t* GetData() override { return bytes_.data(); }
    std::size_t GetSize() override { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Writes a packet: the columns first, then the rows value by value, each
// value of its column's type or null. A misuse (a value of another type, a
// row of the wrong width) is a std::logic_error.
class TDataPacketWriter {
public:
    TDataPacketWriter() {
        for (char c : kDataPacketMagic) bytes_.push_back(static_cast<std::uint8_t>(c));
        PutU32(0);  // column count, set by the first row or by Finish
    }

    void AddColumn(std::string_view name, TDataPacketType type) {
        if (rowsStarted_) throw std::logic_error("data packet: a column after the first row");
        if (name.empty()) throw std::logic_error("data packet: a column without name");
        CheckUtf8(name);
        types_.push_back(type);
        bytes_.push_back(static_cast<std::uint8_t>(type));
        PutText(name);
    }

    void BeginRow() {
        StartRows();
        if (column_ != 0 && column_ != types_.size()) throw std::logic_error("data packet: a row left unfinished");
        column_ = 0;
        ++rows_;
    }
    void AddNull() {
        NextNull();
        bytes_.push_back(0);
    }
    void AddText(std::string_view text) {
        CheckUtf8(text);
        NextValue(TDataPacketType::Text);
        bytes_.push_back(1);
        PutText(text);
    }
    void AddInteger(std::int64_t value) {
        NextValue(TDataPacketType::Integer);
        PutTaggedU64(static_cast<std::uint64_t>(value));
    }
    void AddFloat(double value) {
        NextValue(TDataPacketType::Float);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, 8);
        PutTaggedU64(bits);
    }
    void AddBoolean(bool value) {
        NextValue(TDataPacketType::Boolean);
        const std::uint8_t tagged[2] = {1, static_cast<std::uint8_t>(value ? 1 : 0)};
        PutBytes(tagged, 2);
    }

    ComPtr<IDataPacket> Finish() {
        StartRows();
        if (rows_ > 0 && column_ != types_.size()) throw std::logic_error("data packet: the last row is unfinished");
        for (int i = 0; i < 4; ++i) bytes_[rowCountAt_ + i] = static_cast<std::uint8_t>(rows_ >> (8 * i));
        return MakeCom<TDataPacketBuffer>(std::move(bytes_));
    }

private:
    void StartRows() {
        if (rowsStarted_) return;
        rowsStarted_ = true;
        const std::uint32_t columns = static_cast<std::uint32_t>(types_.size());
        for (int i = 0; i < 4; ++i) bytes_[4 + i] = static_cast<std::uint8_t>(columns >> (8 * i));
        rowCountAt_ = bytes_.size();
        PutU32(0);
    }
    void CheckInRow() const {
        if (!rowsStarted_ || rows_ == 0 || column_ >= types_.size()) throw std::logic_error("data packet: a value outside a row");
    }
    void NextNull() {
        CheckInRow();
        ++column_;
    }
    // Checks the value's place; the caller writes its tag 1 and its bytes.
    void NextValue(TDataPacketType type) {
        CheckInRow();
        if (types_[column_] != type) throw std::logic_error("data packet: a value of another type than its column");
        ++column_;
    }
    // The tag of a value and its eight bytes, in one write.
    void PutTaggedU64(std::uint64_t value) {
        std::uint8_t out[9];
        out[0] = 1;
        for (int i = 0; i < 8; ++i) out[1 + i] = static_cast<std::uint8_t>(value >> (8 * i));
        PutBytes(out, 9);
    }
    void PutLittleEndian(std::uint64_t value, int bytes) {
        std::uint8_t out[8];
        for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
        PutBytes(out, static_cast<std::size_t>(bytes));
    }
    void PutU32(std::uint32_t value) { PutLittleEndian(value, 4); }
    static void CheckUtf8(std::string_view text) {
        if (!IsValidUtf8(text)) throw std::invalid_argument("data packet: a text that is not UTF-8");
    }
    void PutText(std::string_view text) {
        if (text.size() > 0xFFFFFFFFu) throw std::length_error("data packet: a text too long");
        PutU32(static_cast<std::uint32_t>(text.size()));
        PutBytes(text.data(), text.size());
    }
    void PutBytes(const void* p, std::size_t n) {
        if (n == 0) return;
        const std::size_t at = bytes_.size();
        // Grown by doubling, as push_back would, but written with one copy.
        if (bytes_.capacity() - at < n) bytes_.reserve(std::max(bytes_.capacity() * 2, at + n));
        bytes_.resize(at + n);
        std::memcpy(bytes_.data() + at, p, n);
    }

    std::vector<std::uint8_t> bytes_;
    std::vector<TDataPacketType> types_;
    bool rowsStarted_ = false;
    std::size_t rowCountAt_ = 0;
    std::uint32_t rows_ = 0;
    std::size_t column_ = 0;
};
