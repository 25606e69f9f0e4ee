/*
 * Copies cells, stores them in a sparse tree by key and decodes RK numbers. A key is cut into four
 * indexes: 0x01234A goes through root_[0x01], row entry 0x23 and column group 4 to cell 0xA. Put
 * builds the blocks on that path from the arena, FindWalking follows it through BlockOf, and both
 * leave the last block and cell cached for the next call. The cached pointers lead into the arena,
 * so they must be dropped together with it.
 */
#include "Cell.h"

#include <cstring>

// The kind byte must match the concrete class, since it alone selects the cast. A new cell class
// needs its own Clone: without one the call here would find this method again and recurse without
// end. An unknown kind gives null.
TCell* TCell::Clone(TCellArena& arena) const {
    switch (CellType()) {
    case ctBlank: return static_cast<const TBlankCell*>(this)->Clone(arena);
    case ctFloat: return static_cast<const TFloatCell*>(this)->Clone(arena);
    case ctString: return static_cast<const TStringCell*>(this)->Clone(arena);
    case ctBoolean: return static_cast<const TBooleanCell*>(this)->Clone(arena);
    case ctError: return static_cast<const TErrorCell*>(this)->Clone(arena);
    case ctNumberFormula: return static_cast<const TNumberFormulaCell*>(this)->Clone(arena);
    case ctStringFormula: return static_cast<const TStringFormulaCell*>(this)->Clone(arena);
    case ctBooleanFormula: return static_cast<const TBooleanFormulaCell*>(this)->Clone(arena);
    case ctErrorFormula: return static_cast<const TErrorFormulaCell*>(this)->Clone(arena);
    case ctArrayFormula: return static_cast<const TArrayFormulaCell*>(this)->Clone(arena);
    default: return nullptr;
    }
}

TCell* TNumberFormulaCell::Clone(TCellArena& arena) const {
    return arena.New<TNumberFormulaCell>(Key, FormatIndex(), arena.Copy(Tokens, TokenLength),
                                         TokenLength, 0.0);
}

TCell* TStringFormulaCell::Clone(TCellArena& arena) const {
    return arena.New<TStringFormulaCell>(Key, FormatIndex(), arena.Copy(Tokens, TokenLength),
                                         TokenLength, nullptr, 0);
}

TCell* TBooleanFormulaCell::Clone(TCellArena& arena) const {
    return arena.New<TBooleanFormulaCell>(Key, FormatIndex(), arena.Copy(Tokens, TokenLength),
                                          TokenLength, 0);
}

TCell* TErrorFormulaCell::Clone(TCellArena& arena) const {
    return arena.New<TErrorFormulaCell>(Key, FormatIndex(), arena.Copy(Tokens, TokenLength),
                                        TokenLength, 0);
}

TCell* TArrayFormulaCell::Clone(TCellArena& arena) const {
    return arena.New<TArrayFormulaCell>(Key, FormatIndex(), arena.Copy(Tokens, TokenLength),
                                        TokenLength, arena.Copy(ArrayData, ArrayLength),
                                        ArrayLength, 0.0);
}

// Does no range check: callers reject keys above 0xFFFFFF first, because root_ has 256 entries. A
// miss leaves the cached block as it was.
TCellStorage::TLevel3* TCellStorage::BlockOf(uint32_t key) const {
    if (lastBlock_ && lastBlockKey_ == key >> 4) return lastBlock_;
    TLevel1* l1 = root_[key >> 16];
    if (!l1) return nullptr;
    TLevel3* l3 = GroupBlock(l1->Entries[(key >> 8) & 0xFF], (key >> 4) & 0x0F);
    if (!l3) return nullptr;
    lastBlock_ = l3;
    lastBlockKey_ = key >> 4;
    return lastBlock_;
}

TCell* TCellStorage::FindWalking(uint32_t key) const {
    // Compares the cell's own Key, so a cell must be stored under the key it carries.
    if (lastCell_ && lastCell_->Key == key) return lastCell_;
    if ((key >> 16) > 0xFF) return nullptr;
    const TLevel3* l3 = BlockOf(key);
    if (!l3 || !l3->Cells[key & 0x0F]) return nullptr;
    TCell* cell = arena_.Resolve<TCell>(l3->Cells[key & 0x0F]);
    lastCell_ = cell;
    return cell;
}

void TCellStorage::Put(uint32_t key, TCell* cell) {
    if ((key >> 16) > 0xFF) throw EXLSError("Cell key out of range");
    Put(key, cell, cell ? arena_.RefOf(cell) : 0);
}

void TCellStorage::Put(uint32_t key, TCell* cell, TCellArena::TRef cellRef) {
    if ((key >> 16) > 0xFF) throw EXLSError("Cell key out of range");
    // RefOf throws for a cell of another arena, before any block is created or changed.
    if (cell && cellRef == 0) cellRef = arena_.RefOf(cell);
    TLevel3* block = BlockOf(key);
    if (!block) {
        TLevel1*& l1 = root_[key >> 16];
        if (!l1) l1 = arena_.NewArray<TLevel1>(1);
        uintptr_t& row = l1->Entries[(key >> 8) & 0xFF];
        const uint32_t group = (key >> 4) & 0x0F;
        TCellArena::TRef blockRef = 0;
        block = arena_.NewArray<TLevel3>(1, &blockRef);
        if (!row && group == 0) {
            // Blocks are aligned to 8 bytes, which leaves bit 0 of the pointer free for the mark.
            row = reinterpret_cast<uintptr_t>(block) | kFirstGroupOnly;
        } else {
            // A row's first cell beyond the first 16 columns: its level-2
            // block takes the level-3 block it had.
            if (!row || (row & kFirstGroupOnly)) {
                TLevel2* l2 = arena_.NewArray<TLevel2>(1);
                if (row) l2->Entries[0] = arena_.RefOf(reinterpret_cast<TLevel3*>(row & ~kFirstGroupOnly));
                row = reinterpret_cast<uintptr_t>(l2);
            }
            reinterpret_cast<TLevel2*>(row)->Entries[group] = blockRef ? blockRef : arena_.RefOf(block);
        }
        lastBlock_ = block;
        lastBlockKey_ = key >> 4;
    }
    TCellArena::TRef& slot = block->Cells[key & 0x0F];
    TCell* old = slot ? arena_.Resolve<TCell>(slot) : nullptr;
    // Storing the same cell again changes neither count nor format. For a different one, old is
    // set to null so that the new cell is counted below and a replacement nets to zero.
    if (old && old != cell) {
        int32_t oldFormat = old->FormatIndex();
        if (lastCell_ == old) lastCell_ = nullptr;
        --count_;
        old = nullptr;
        if (cell && cell->FormatIndex() <= 0) cell->SetFormatIndex(oldFormat);
    }
    if (cell && old != cell) ++count_;
    slot = cellRef;
    lastCell_ = cell;
}

void TCellStorage::Clear() {
    // Cells own nothing outside the arena (their token and text copies live
    // in it too), so the arena's memory goes back without a destructor call
    // per cell.
    std::memset(root_, 0, sizeof root_);
    // Find trusts lastBlock_ before it walks, so a pointer left here would lead into freed memory.
    lastCell_ = nullptr;
    lastBlock_ = nullptr;
    count_ = 0;
    arena_.Clear();
}

// Bit 1 selects an integer in the upper 30 bits, otherwise these are the top bits of a double; bit
// 0 divides by 100. 0x134B gives 4936 / 4 = 1234, then 12.34; 0x3FF00000 gives 1.0.
double DecodeRK(uint32_t value) {
    double number;
    if (value & 0x02) {
        // Signed division keeps negative numbers: 0xFFFFFFFE becomes -4 / 4 = -1.
        number = static_cast<double>(static_cast<int32_t>(value & ~3u) / 4);
    } else {
        uint64_t bits = static_cast<uint64_t>(value & ~3u) << 32;
        std::memcpy(&number, &bits, sizeof number);
    }
    if (value & 0x01) number /= 100.0;
    return number;
}
