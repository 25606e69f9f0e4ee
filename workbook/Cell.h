#pragma once
// Cells of a sheet and their sparse four-level storage.
//
// Cells, storage blocks and the byte copies that formula cells keep all come
// from the storage's arena and own nothing else: a replaced cell is dropped
// at once, its memory comes back with Clear.

#include "CellArena.h"
#include "XLSTypes.h"

#include <cstdint>
#include <string_view>

// Type codes of CellType.
enum : uint8_t {
    ctBlank = 1,
    ctFloat = 4,
    ctString = 5,
    ctBoolean = 6,
    ctError = 7,
    ctNumberFormula = 8,
    ctStringFormula = 9,
    ctBooleanFormula = 10,
    ctErrorFormula = 11,
    ctArrayFormula = 12,
};

// A cell is a plain record in the storage's arena, without a table of
// virtual functions: its kind is a byte beside its format index, so that
// the header of every cell takes 8 bytes and a number or string cell 16.
class alignas(8) TCell {
public:
    uint8_t CellType() const { return static_cast<uint8_t>(head_); }
    // A new cell of the same class, key, format and value in `arena`; a
    // formula cell's clone copies its tokens but carries no cached result.
    TCell* Clone(TCellArena& arena) const;

    uint32_t Col() const { return KeyCol(Key); }
    uint32_t Row() const { return KeyRow(Key); }

    // XF index; -1 for cells of BIFF2 records (an XF index has 16 bits).
    int32_t FormatIndex() const { return static_cast<int32_t>(head_) >> 8; }
    void SetFormatIndex(int32_t xf) { head_ = Head(xf, CellType()); }

    uint32_t Key;

protected:
    TCell(uint32_t key, int32_t formatIndex, uint8_t type) : Key(key), head_(Head(formatIndex, type)) {}

private:
    // The format index above the kind, in one word written whole: bit
    // fields would be read before they are written, and a fresh page of
    // the arena that is read first is faulted in twice.
    static uint32_t Head(int32_t xf, uint8_t type) { return static_cast<uint32_t>(xf) << 8 | type; }
    uint32_t head_;
};

class TBlankCell : public TCell {
public:
    TBlankCell(uint32_t key, int32_t xf) : TCell(key, xf, ctBlank) {}
    TCell* Clone(TCellArena& arena) const { return arena.New<TBlankCell>(Key, FormatIndex()); }
};

class TFloatCell : public TCell {
public:
    TFloatCell(uint32_t key, int32_t xf, double value) : TCell(key, xf, ctFloat), Value(value) {}
    TCell* Clone(TCellArena& arena) const { return arena.New<TFloatCell>(Key, FormatIndex(), Value); }
    double Value;
};

class TStringCell : public TCell {
public:
    TStringCell(uint32_t key, int32_t xf, int32_t sstIndex) : TCell(key, xf, ctString), Value(sstIndex) {}
    TCell* Clone(TCellArena& arena) const { return arena.New<TStringCell>(Key, FormatIndex(), Value); }
    int32_t Value;  // index into the workbook's shared string table
};

class TBooleanCell : public TCell {
public:
    TBooleanCell(uint32_t key, int32_t xf, uint8_t value) : TCell(key, xf, ctBoolean), Value(value) {}
    TCell* Clone(TCellArena& arena) const { return arena.New<TBooleanCell>(Key, FormatIndex(), Value); }
    uint8_t Value;  // 0 false, anything else true
};

class TErrorCell : public TCell {
public:
    TErrorCell(uint32_t key, int32_t xf, uint8_t value) : TCell(key, xf, ctError), Value(value) {}
    TCell* Clone(TCellArena& arena) const { return arena.New<TErrorCell>(Key, FormatIndex(), Value); }
    uint8_t Value;  // error index 0-7
};

class TFormulaCell : public TCell {
public:
    TFormulaCell(uint32_t key, int32_t xf, uint8_t type, const uint8_t* tokens, uint32_t length)
        : TCell(key, xf, type), Tokens(tokens), TokenLength(length) {}
    const uint8_t* Tokens;  // in the storage's arena
    uint32_t TokenLength;
};

class TNumberFormulaCell : public TFormulaCell {
public:
    TNumberFormulaCell(uint32_t key, int32_t xf, const uint8_t* tokens, uint32_t length, double value)
        : TFormulaCell(key, xf, ctNumberFormula, tokens, length), Value(value) {}
    TCell* Clone(TCellArena& arena) const;
    double Value;
};

class TStringFormulaCell : public TFormulaCell {
public:
    TStringFormulaCell(uint32_t key, int32_t xf, const uint8_t* tokens, uint32_t length,
                       const char16_t* text, uint32_t textLength)
        : TFormulaCell(key, xf, ctStringFormula, tokens, length), Text(text), TextLength(textLength) {}
    TCell* Clone(TCellArena& arena) const;
    std::u16string_view Value() const { return {Text, TextLength}; }
    const char16_t* Text;
    uint32_t TextLength;
};

class TBooleanFormulaCell : public TFormulaCell {
public:
    TBooleanFormulaCell(uint32_t key, int32_t xf, const uint8_t* tokens, uint32_t length, uint8_t value)
        : TFormulaCell(key, xf, ctBooleanFormula, tokens, length), Value(value) {}
    TCell* Clone(TCellArena& arena) const;
    uint8_t Value;
};

class TErrorFormulaCell : public TFormulaCell {
public:
    TErrorFormulaCell(uint32_t key, int32_t xf, const uint8_t* tokens, uint32_t length, uint8_t value)
        : TFormulaCell(key, xf, ctErrorFormula, tokens, length), Value(value) {}
    TCell* Clone(TCellArena& arena) const;
    uint8_t Value;  // error index 0-7
};

class TArrayFormulaCell : public TFormulaCell {
public:
    TArrayFormulaCell(uint32_t key, int32_t xf, const uint8_t* tokens, uint32_t length,
                      const uint8_t* arrayData, uint32_t arrayLength, double value)
        : TFormulaCell(key, xf, ctArrayFormula, tokens, length), ArrayData(arrayData), ArrayLength(arrayLength),
          Value(value) {}
    TCell* Clone(TCellArena& arena) const;
    const uint8_t* ArrayData;
    uint32_t ArrayLength;
    double Value;  // the 8 result bytes of the FORMULA record as a double
};

static_assert(sizeof(TCell) == 8 && sizeof(TFloatCell) == 16 && sizeof(TStringCell) == 16,
              "a cell's header is its format index, kind and key");

class TCellStorage {
public:
    TCellStorage() = default;
    ~TCellStorage() { Clear(); }
    TCellStorage(const TCellStorage&) = delete;
    TCellStorage& operator=(const TCellStorage&) = delete;

    TCell* Find(uint32_t key) const {
        // A cell of the block walked to last (the row being read or
        // written) is found without the walk.
        if (lastBlock_ && lastBlockKey_ == key >> 4) {
            const TCellArena::TRef ref = lastBlock_->Cells[key & 0x0F];
            return ref ? arena_.Resolve<TCell>(ref) : nullptr;
        }
        return FindWalking(key);
    }
    // Stores cell under key; a different cell stored there is destroyed, and
    // a new cell with a format index of 0 or less takes over its format.
    // cell may be null, which empties the slot.
    void Put(uint32_t key, TCell* cell);
    // The same for a cell whose arena reference is known (NewWithRef).
    void Put(uint32_t key, TCell* cell, TCellArena::TRef cellRef);
    // Put for a new cell (NewWithRef) in the common case of an empty slot
    // in the block walked to last, else through Put.
    void PutNew(uint32_t key, TCell* cell, TCellArena::TRef cellRef) {
        if (cellRef != 0 && lastBlock_ && lastBlockKey_ == key >> 4 && lastBlock_->Cells[key & 0x0F] == 0) {
            lastBlock_->Cells[key & 0x0F] = cellRef;
            ++count_;
            lastCell_ = cell;
            return;
        }
        Put(key, cell, cellRef);
    }
    void Clear();

    // Every stored cell in key order (row by row, columns ascending).
    template <class F>
    void ForEach(F&& visit) const {
        auto visitBlock = [&](const TLevel3* l3) {
            for (uint32_t d = 0; d < 16; ++d)
                if (l3->Cells[d]) visit(*arena_.Resolve<TCell>(l3->Cells[d]));
        };
        for (uint32_t a = 0; a < 256; ++a) {
            TLevel1* l1 = root_[a];
            if (!l1) continue;
            for (uint32_t b = 0; b < 256; ++b) {
                const uintptr_t row = l1->Entries[b];
                if (!row) continue;
                if (row & kFirstGroupOnly) {
                    visitBlock(reinterpret_cast<const TLevel3*>(row & ~kFirstGroupOnly));
                    continue;
                }
                const TLevel2* l2 = reinterpret_cast<const TLevel2*>(row);
                for (uint32_t c = 0; c < 16; ++c)
                    if (l2->Entries[c]) visitBlock(arena_.Resolve<TLevel3>(l2->Entries[c]));
            }
        }
    }

    // The arena that owns the cells and their byte copies.
    TCellArena& Arena() { return arena_; }
    size_t CellCount() const { return count_; }

private:
    // The blocks of cells and of level 3 hold arena references: a row of a
    // few cells costs 64 bytes of blocks rather than 256.
    struct TLevel3 { TCellArena::TRef Cells[16]; };
    struct TLevel2 { TCellArena::TRef Entries[16]; };  // level-3 blocks
    // By row: its TLevel2, or, for a row whose cells all lie in the first 16
    // columns, the level-3 block of those with kFirstGroupOnly set (most
    // sheets have no more columns; their rows need no level-2 block).
    struct TLevel1 { uintptr_t Entries[256]; };
    static constexpr uintptr_t kFirstGroupOnly = 1;

    // The level-3 block of column group `group` (key bits 4-7) of a row
    // entry of TLevel1, or null.
    TLevel3* GroupBlock(uintptr_t row, uint32_t group) const {
        if (!row) return nullptr;
        if (row & kFirstGroupOnly) return group == 0 ? reinterpret_cast<TLevel3*>(row & ~kFirstGroupOnly) : nullptr;
        const TCellArena::TRef ref = reinterpret_cast<const TLevel2*>(row)->Entries[group];
        return ref ? arena_.Resolve<TLevel3>(ref) : nullptr;
    }

    // The level-3 block of the key last walked to (key >> 4): neighbouring
    // cells of a row, written or read one after another, skip the walk.
    TLevel3* BlockOf(uint32_t key) const;
    TCell* FindWalking(uint32_t key) const;

    TLevel1* root_[256] = {};
    mutable TCell* lastCell_ = nullptr;
    mutable TLevel3* lastBlock_ = nullptr;
    mutable uint32_t lastBlockKey_ = 0;
    size_t count_ = 0;
    TCellArena arena_;
};

// The number of an RK value.
double DecodeRK(uint32_t value);
