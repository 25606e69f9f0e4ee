#pragma once
// Test fixtures: a BIFF record writer and a compound-file writer, so a test
// builds the few records it needs in a few lines.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using TBytes = std::vector<uint8_t>;

// Little-endian field builder.
class TFields {
public:
    TFields& U8(uint32_t v) { bytes_.push_back(static_cast<uint8_t>(v)); return *this; }
    TFields& U16(uint32_t v) { U8(v); return U8(v >> 8); }
    TFields& U32(uint32_t v) { U16(v); return U16(v >> 16); }
    TFields& F64(double v) {
        uint64_t bits;
        static_assert(sizeof bits == sizeof v);
        __builtin_memcpy(&bits, &v, sizeof v);
        U32(static_cast<uint32_t>(bits));
        return U32(static_cast<uint32_t>(bits >> 32));
    }
    TFields& Raw(std::string_view s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); return *this; }
    TFields& Raw(const TBytes& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); return *this; }
    TFields& Wide(std::u16string_view s) { for (char16_t c : s) U16(c); return *this; }
    TFields& Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); return *this; }
    operator TBytes() const { return bytes_; }
    const TBytes& Bytes() const { return bytes_; }

private:
    TBytes bytes_;
};

class TBiffWriter {
public:
    TBiffWriter& Record(uint16_t id, const TBytes& data) {
        TFields header;
        header.U16(id).U16(static_cast<uint32_t>(data.size()));
        out_.insert(out_.end(), header.Bytes().begin(), header.Bytes().end());
        out_.insert(out_.end(), data.begin(), data.end());
        return *this;
    }
    // BOF of BIFF5/8 (id 0x0809): version 0x0600 (BIFF8) or 0x0500 (BIFF5).
    TBiffWriter& Bof8(uint16_t type, uint16_t version = 0x0600) {
        return Record(0x0809, TFields().U16(version).U16(type).U16(0).U16(0).U32(0).U32(0));
    }
    TBiffWriter& Eof() { return Record(0x000A, {}); }
    // A BIFF8 BOUNDSHEET with an 8-bit name.
    TBiffWriter& BoundSheet8(std::string_view name, uint8_t type = 0) {
        return Record(0x0085, TFields().U32(0).U8(0).U8(type).U8(static_cast<uint32_t>(name.size())).U8(0).Raw(name));
    }
    TBiffWriter& Number(uint16_t row, uint16_t col, double value, uint16_t xf = 15) {
        return Record(0x0203, TFields().U16(row).U16(col).U16(xf).F64(value));
    }
    const TBytes& Bytes() const { return out_; }
    size_t Size() const { return out_.size(); }

private:
    TBytes out_;
};

// Builds a compound file (version 3 with 512-byte sectors, or version 4
// with 4096-byte ones) holding the given streams in the root storage;
// streams below 4096 bytes go into the mini stream.
class TCompoundWriter {
public:
    explicit TCompoundWriter(uint32_t sectorSize = 512) : sectorSize_(sectorSize) {}
    TCompoundWriter& Stream(std::u16string name, TBytes data) {
        streams_.push_back({std::move(name), std::move(data)});
        return *this;
    }
    TBytes Build();

    // Layout of the last Build, for tests that damage a file.
    std::vector<uint32_t> FatSectors;
    std::vector<uint32_t> StreamStarts;  // first sector (or mini sector) per stream
    uint32_t DirectorySector = 0;
    size_t SectorOffset(uint32_t sector) const { return (static_cast<size_t>(sector) + 1) * sectorSize_; }
    // Byte offset of the allocation-table entry of a sector.
    size_t FatEntryOffset(uint32_t sector) const {
        uint32_t perSector = sectorSize_ / 4;
        return SectorOffset(FatSectors[sector / perSector]) + 4 * (sector % perSector);
    }
    uint32_t SectorSize() const { return sectorSize_; }

private:
    struct TStream { std::u16string name; TBytes data; };
    uint32_t sectorSize_;
    std::vector<TStream> streams_;
};

// A BIFF8 workbook stream with one sheet per name (every sheet empty but
// for the records that `sheetBody` writes for it).
template <class F>
TBytes Biff8Workbook(std::initializer_list<std::string_view> names, F&& sheetBody) {
    TBiffWriter w;
    w.Bof8(0x0005);
    for (auto name : names) w.BoundSheet8(name);
    w.Eof();
    int index = 0;
    for (auto name : names) {
        (void)name;
        w.Bof8(0x0010);
        sheetBody(w, index++);
        w.Eof();
    }
    return w.Bytes();
}
