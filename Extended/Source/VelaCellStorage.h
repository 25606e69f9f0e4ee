#pragma once
// The cell storage of the string grid: per cell a text (a copy the storage
// owns, or nothing for the empty text) and an untyped reference the grid
// does not own, in one flat table of rows by columns that follows the
// grid's size and column moves.
//
// The texts of all cells live in a few large blocks, written one after
// another; a cell holds a 32-bit reference to its text. A sheet of a
// million cells thus costs a handful of allocations rather than one per
// cell, and frees them as quickly. A cell given the text that the cell
// above it holds shares that copy (ticks, units and links repeat down a
// column). A text that a cell no longer holds stays in its block until
// the texts are cleared.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ListIndexError.h"

// One line of a column: the cell's text and its reference.
struct TCellLine {
    std::string Text;
    void* Object = nullptr;
};
using TCellColumn = std::vector<TCellLine>;

class TVelaCellStorage {
public:
    int RowCount() const { return rows_; }
    int ColCount() const { return cols_; }

    // The cell's text; "" for an empty cell. Cells outside the storage
    // raise the list index error. The view stays valid until the cell's
    // text changes or the texts are cleared.
    std::string_view CellText(int col, int row) const { return TextOf(refs_[IndexOf(col, row)]); }
    std::string GetCell(int col, int row) const { return std::string(CellText(col, row)); }
    // Copies the text; the empty text leaves the cell empty.
    void SetCell(int col, int row, std::string_view text);
    // Gives the cell the text the cell at (fromCol, fromRow) holds, sharing
    // its copy.
    void ShareText(int fromCol, int fromRow, int col, int row) { refs_[IndexOf(col, row)] = refs_[IndexOf(fromCol, fromRow)]; }
    void* GetObject(int col, int row) const;
    void SetObject(int col, int row, void* object);
    // Whether the cell holds a text copy.
    bool HasText(int col, int row) const { return refs_[IndexOf(col, row)] != 0; }

    // Every row from 0 to RowCount - 1 of one column.
    TCellColumn GetCol(int col) const;
    // visit(row, text) for the rows of a column from `fromRow` down to
    // before `endRow` (both brought into the storage), while it gives true.
    template <class Visit>
    void VisitColumn(int col, int fromRow, int endRow, Visit&& visit) const {
        if (col < 0 || col >= cols_) throw EListIndexError(col);
        const std::size_t cols = static_cast<std::size_t>(cols_);
        for (int row = std::max(fromRow, 0); row < std::min(endRow, rows_); ++row)
            if (!visit(row, TextOf(refs_[static_cast<std::size_t>(row) * cols + static_cast<std::size_t>(col)]))) return;
    }

    // Brings the storage to `rows` rows of `cols` cells. Cells keep their
    // place; cut-off cells lose their text, added cells start empty.
    void ResizeStorage(int cols, int rows);
    // In every row, the cell at `from` moves to `to`; those between shift by one.
    void MoveColumn(int from, int to);
    void Clear() { ResizeStorage(cols_, 0); }
    // Empties every cell (the size and the references stay) and gives the
    // memory of the texts back.
    void ClearTexts();

private:
    using TRef = std::uint32_t;  // 0: empty; else block number + 1 and offset
    static constexpr unsigned kOffsetBits = 20;
    static constexpr std::size_t kBlockSize = std::size_t(1) << kOffsetBits;
    static constexpr std::size_t kMaxBlocks = (std::size_t(1) << (32 - kOffsetBits)) - 1;

    std::size_t IndexOf(int col, int row) const {
        if (row < 0 || row >= rows_) throw EListIndexError(row);
        if (col < 0 || col >= cols_) throw EListIndexError(col);
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col);
    }
    // A text copy is its length (4 bytes) and its bytes.
    std::string_view TextOf(TRef ref) const {
        if (ref == 0) return std::string_view();
        const char* at = blocks_[(ref >> kOffsetBits) - 1].get() + (ref & (kBlockSize - 1));
        std::uint32_t length;
        std::memcpy(&length, at, sizeof length);
        return std::string_view(at + sizeof length, length);
    }
    // Whether the copy `ref` (not 0) holds `text` (not empty); a first
    // character that differs answers without the compare call.
    bool Holds(TRef ref, std::string_view text) const {
        const std::string_view held = TextOf(ref);
        return held.size() == text.size() && held[0] == text[0] && SameBytes(held.data(), text.data(), text.size());
    }
    // Whether n bytes (n > 0) are equal; up to 16 of them through fixed-size
    // loads that may overlap, without the call of a compare of any length
    // (cell texts are mostly that short, and codes and numbers of a column
    // alike in length and first character).
    static bool SameBytes(const char* a, const char* b, std::size_t n) {
        if (n >= 8 && n <= 16) return Load<std::uint64_t>(a) == Load<std::uint64_t>(b) &&
                                      Load<std::uint64_t>(a + n - 8) == Load<std::uint64_t>(b + n - 8);
        if (n >= 4 && n < 8) return Load<std::uint32_t>(a) == Load<std::uint32_t>(b) &&
                                    Load<std::uint32_t>(a + n - 4) == Load<std::uint32_t>(b + n - 4);
        if (n < 4) return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
        return std::memcmp(a, b, n) == 0;
    }
    template <class T>
    static T Load(const char* at) {
        T value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    // Copies the text to the block being filled (written into SetCell's
    // common case rather than called).
    [[gnu::always_inline]] TRef CopyText(std::string_view text) {
        const std::size_t bytes = sizeof(std::uint32_t) + text.size();
        if (fillBlock_ == 0 || fillUsed_ + bytes > kBlockSize) return CopyTextToNewBlock(text);
        char* at = blocks_[fillBlock_ - 1].get() + fillUsed_;
        const auto ref = static_cast<TRef>(fillBlock_ << kOffsetBits | fillUsed_);
        fillUsed_ += bytes;
        WriteCopy(at, text);
        return ref;
    }
    // CopyText when the block being filled has no room (or there is none).
    [[gnu::noinline]] TRef CopyTextToNewBlock(std::string_view text);
    static void WriteCopy(char* at, std::string_view text);
    char* NewBlock(std::size_t size);

    std::vector<TRef> refs_;
    std::vector<void*> objects_;  // empty until a cell gets a reference
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t fillBlock_ = 0;  // the block texts are being written to, + 1 (0: none)
    std::size_t fillUsed_ = 0;
    int cols_ = 0;
    int rows_ = 0;
};
