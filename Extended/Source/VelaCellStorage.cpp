/*
 * Keeps each cell's text as a 32-bit reference into shared blocks, in a row-major table beside an
 * optional table of object pointers. SetCell first tries the copy the cell holds, then the one
 * above, and only then writes a new one. Resizing and column moves shift references, never text
 * bytes. The objects table is either empty or as large as the reference table, so both must be
 * reshaped together.
 */
#include "VelaCellStorage.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "GridAssert.h"
#include "ListIndexError.h"

namespace {

// A table of rows by columns brought from `oldCols` to `cols` columns and
// `rows` rows, each kept cell in its place.
template <class T>
void Reshape(std::vector<T>& cells, int oldCols, int oldRows, int cols, int rows) {
    const std::size_t size = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    // With the width unchanged, rows are only cut or added at the end. Otherwise every index
    // shifts: column 1 of row 2 is at 7 with 3 columns and at 9 with 4.
    if (cols == oldCols) {
        cells.resize(size);
        return;
    }
    std::vector<T> resized(size);
    const int keptRows = std::min(rows, oldRows);
    const int keptCols = std::min(cols, oldCols);
    for (int row = 0; row < keptRows; ++row) {
        const T* from = cells.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(oldCols);
        std::copy(from, from + keptCols, resized.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(cols));
    }
    cells = std::move(resized);
}

template <class T>
void MoveInEveryRow(std::vector<T>& cells, int cols, int rows, int from, int to) {
    for (int row = 0; row < rows; ++row) {
        T* line = cells.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(cols);
        // Moving 1 to 3 turns A B C D into A C D B; moving 3 to 1 gives A D B C.
        if (from < to)
            std::rotate(line + from, line + from + 1, line + to + 1);
        else
            std::rotate(line + to, line + from, line + from + 1);
    }
}

// Copies n bytes (n > 0); up to 16 of them through fixed-size moves that
// may overlap, without the call of a copy of any length (cell texts are
// mostly that short).
inline void CopyBytes(char* to, const char* from, std::size_t n) {
    // For n = 11 the two moves cover bytes 0 to 7 and 3 to 10. Below 4, the first, middle and last
    // byte cover every length from 1 to 3.
    if (n >= 8 && n <= 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n < 4) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    } else {
        std::memcpy(to, from, n);
    }
}

}  // namespace

char* TVelaCellStorage::NewBlock(std::size_t size) {
    // A reference has 12 bits for the block number plus 1, so 4095 blocks are the limit; one more
    // would overflow the reference.
    if (blocks_.size() >= kMaxBlocks) throw std::length_error("The grid's cell storage is full");
    // When blocks_ grows, only the owning pointers move, so views into earlier blocks stay valid.
    blocks_.emplace_back(new char[size]);
    return blocks_.back().get();
}

TVelaCellStorage::TRef TVelaCellStorage::CopyTextToNewBlock(std::string_view text) {
    const std::size_t bytes = sizeof(std::uint32_t) + text.size();
    char* at;
    TRef ref;
    if (bytes > kBlockSize) {
        // A text larger than a block gets a block of its own; the shared
        // block goes on being filled.
        at = NewBlock(bytes);
        ref = static_cast<TRef>(blocks_.size() << kOffsetBits);
    } else {
        NewBlock(kBlockSize);
        // Set only after NewBlock has succeeded, so that an exception leaves the previous block in
        // use.
        fillBlock_ = blocks_.size();
        fillUsed_ = bytes;
        at = blocks_[fillBlock_ - 1].get();
        ref = static_cast<TRef>(fillBlock_ << kOffsetBits);
    }
    WriteCopy(at, text);
    return ref;
}

void TVelaCellStorage::WriteCopy(char* at, std::string_view text) {
    const auto length = static_cast<std::uint32_t>(text.size());
    // Copies follow one another without padding, so the length may lie at an unaligned address and
    // has to be copied bytewise.
    std::memcpy(at, &length, sizeof length);
    if (!text.empty()) CopyBytes(at + sizeof length, text.data(), text.size());
}

void TVelaCellStorage::SetCell(int col, int row, std::string_view text) {
    const std::size_t index = IndexOf(col, row);
    TRef& slot = refs_[index];
    if (text.empty()) {
        slot = 0;
        return;
    }
    // Writing the same text again takes no block space, which matters because replaced copies are
    // not reclaimed one by one.
    if (slot != 0 && Holds(slot, text)) return;
    if (row > 0) {
        const TRef above = refs_[index - static_cast<std::size_t>(cols_)];
        if (above != 0 && Holds(above, text)) {
            slot = above;
            return;
        }
    }
    slot = CopyText(text);
}

void* TVelaCellStorage::GetObject(int col, int row) const {
    const std::size_t index = IndexOf(col, row);
    return objects_.empty() ? nullptr : objects_[index];
}

void TVelaCellStorage::SetObject(int col, int row, void* object) {
    const std::size_t index = IndexOf(col, row);
    if (objects_.empty()) {
        if (!object) return;
        objects_.resize(refs_.size());
    }
    objects_[index] = object;
}

TCellColumn TVelaCellStorage::GetCol(int col) const {
    // Checked here because with no rows the loop would never reach the check in IndexOf.
    if (col < 0 || col >= cols_) throw EListIndexError(col);
    TCellColumn lines;
    lines.reserve(static_cast<std::size_t>(rows_));
    for (int row = 0; row < rows_; ++row) lines.push_back(TCellLine{GetCell(col, row), GetObject(col, row)});
    return lines;
}

void TVelaCellStorage::ClearTexts() {
    // All references are zeroed along with the blocks, since one left over would point into freed
    // memory.
    std::fill(refs_.begin(), refs_.end(), TRef{0});
    blocks_.clear();
    blocks_.shrink_to_fit();
    fillBlock_ = 0;
    fillUsed_ = 0;
}

void TVelaCellStorage::ResizeStorage(int cols, int rows) {
    VELA_GRID_ASSERT(cols >= 0 && rows >= 0, "VelaStringGrid: negative size");
    // Only this branch frees text memory; a smaller but nonzero row count leaves the copies of
    // cut-off cells in their blocks.
    if (rows == 0) {
        refs_.clear();
        refs_.shrink_to_fit();
        objects_.clear();
        objects_.shrink_to_fit();
        ClearTexts();
        rows_ = 0;
        cols_ = cols;
        return;
    }
    Reshape(refs_, cols_, rows_, cols, rows);
    if (!objects_.empty()) Reshape(objects_, cols_, rows_, cols, rows);
    // The sizes change last, as both Reshape calls need the old ones to find the kept cells.
    rows_ = rows;
    cols_ = cols;
}

void TVelaCellStorage::MoveColumn(int from, int to) {
    if (from < 0 || from >= cols_) throw EListIndexError(from);
    if (to < 0 || to >= cols_) throw EListIndexError(to);
    if (from == to) return;
    MoveInEveryRow(refs_, cols_, rows_, from, to);
    if (!objects_.empty()) MoveInEveryRow(objects_, cols_, rows_, from, to);
}
