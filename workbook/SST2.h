#pragma once
// The workbook's shared string table: the SST record's strings (BIFF8) and
// the texts that string cells of older files add one by one. Characters of
// all entries live in one pool; an entry is a few integers.

#include "XLSTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TXLSStream;

class TSST2 {
public:
    struct TEntry {
        uint32_t Offset;     // of the characters in the pool
        uint32_t RefCount;   // 0 for SST strings, 1 + uses for added ones
        uint16_t CharCount;
        uint16_t Hash;       // CalcStringHash of the character bytes (of SST strings: once looked for)
        uint8_t Options;     // bit 0: UTF-16LE characters, else 8-bit (Latin-1)
    };

    // Reads the SST record and its CONTINUE records; the stream stands at the
    // SST record's header and is left at the end of the last record read.
    void ReadSST(TXLSStream& stream);

    // Add a text, or add a reference to an equal entry; gives its index.
    // AddString takes Latin-1 bytes (one code unit each).
    int32_t AddString(std::string_view latin1);
    int32_t AddWideString(std::u16string_view text);
    void AddReference(int32_t index);
    std::u16string GetWideString(int32_t index) const;
    std::string GetString(int32_t index) const;  // UTF-8
    // The same text appended to `out`, without a string of its own.
    void AppendString(int32_t index, std::string& out) const;
    // Index of the first entry with this hash whose characters are exactly
    // these bytes (wide or 8-bit as given), or -1.
    int32_t FindString(uint16_t hash, const uint8_t* data, uint32_t byteLength, bool wide) const;
    void Clear();

    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    const TEntry& Entry(int32_t index) const;
    uint32_t TotalCount = 0;
    uint32_t MaxRecSize = 8224;

private:
    int32_t Append(uint16_t hash, uint32_t refCount, uint16_t chars, uint8_t options,
                   const uint8_t* bytes, size_t byteLength);
    // Stores an entry for characters already at `offset` of the pool.
    int32_t AddEntry(uint16_t hash, uint32_t refCount, uint16_t chars, uint8_t options, size_t offset);
    // Raises when the pool cannot take `byteLength` more bytes.
    void CheckPoolRoom(size_t byteLength) const;
    void CheckIndex(int32_t index) const;
    void IndexForSearch();

    std::vector<TEntry> entries_;
    std::vector<uint8_t> pool_;
    // Hash chains for FindString, built when strings are first added one by
    // one: head and next entry index per 16-bit hash (-1 = none).
    std::vector<int32_t> hashHead_, hashTail_, hashNext_;
};
