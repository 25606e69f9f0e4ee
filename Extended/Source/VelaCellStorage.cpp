#include "VelaCellStorage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "GridAssert.h"
#include "ListIndexError.h"

std::size_t TVelaCellStorage::IndexOf(int col, int row) const {
    if (row < 0 || row >= rows_) throw EListIndexError(row);
    if (col < 0 || col >= cols_) throw EListIndexError(col);
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col);
}

std::string_view TVelaCellStorage::TextOf(const TSlot& slot) {
    if (!slot.text) return std::string_view();
    std::uint32_t length;
    std::memcpy(&length, slot.text.get(), sizeof length);
    return std::string_view(slot.text.get() + sizeof length, length);
}

std::string_view TVelaCellStorage::CellText(int col, int row) const { return TextOf(slots_[IndexOf(col, row)]); }

void TVelaCellStorage::SetCell(int col, int row, std::string_view text) {
    TSlot& slot = slots_[IndexOf(col, row)];
    if (text.empty()) {
        slot.text.reset();
        return;
    }
    const auto length = static_cast<std::uint32_t>(text.size());
    auto copy = std::make_unique_for_overwrite<char[]>(sizeof length + text.size() + 1);
    std::memcpy(copy.get(), &length, sizeof length);
    std::memcpy(copy.get() + sizeof length, text.data(), text.size());
    copy[sizeof length + text.size()] = '\0';
    slot.text = std::move(copy);
}

void* TVelaCellStorage::GetObject(int col, int row) const { return slots_[IndexOf(col, row)].object; }

void TVelaCellStorage::SetObject(int col, int row, void* object) { slots_[IndexOf(col, row)].object = object; }

bool TVelaCellStorage::HasText(int col, int row) const { return slots_[IndexOf(col, row)].text != nullptr; }

TCellColumn TVelaCellStorage::GetCol(int col) const {
    if (col < 0 || col >= cols_) throw EListIndexError(col);
    TCellColumn lines;
    lines.reserve(static_cast<std::size_t>(rows_));
    for (int row = 0; row < rows_; ++row) {
        const TSlot& slot = slots_[IndexOf(col, row)];
        lines.push_back(TCellLine{std::string(TextOf(slot)), slot.object});
    }
    return lines;
}

void TVelaCellStorage::ResizeStorage(int cols, int rows) {
    VELA_GRID_ASSERT(cols >= 0 && rows >= 0, "VelaStringGrid: negative size");
    if (rows == 0) {
        slots_.clear();
        slots_.shrink_to_fit();
        rows_ = 0;
        cols_ = cols;
        return;
    }
    if (cols == cols_) {
        slots_.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
        rows_ = rows;
        return;
    }
    std::vector<TSlot> resized(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    const int keptRows = std::min(rows, rows_);
    const int keptCols = std::min(cols, cols_);
    for (int row = 0; row < keptRows; ++row) {
        TSlot* from = slots_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_);
        TSlot* to = resized.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(cols);
        std::move(from, from + keptCols, to);
    }
    slots_ = std::move(resized);
    rows_ = rows;
    cols_ = cols;
}

void TVelaCellStorage::MoveColumn(int from, int to) {
    if (from < 0 || from >= cols_) throw EListIndexError(from);
    if (to < 0 || to >= cols_) throw EListIndexError(to);
    if (from == to) return;
    for (int row = 0; row < rows_; ++row) {
        TSlot* line = slots_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_);
        if (from < to)
            std::rotate(line + from, line + from + 1, line + to + 1);
        else
            std::rotate(line + to, line + from, line + from + 1);
    }
}
