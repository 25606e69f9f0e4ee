#pragma once

#include "BiffFixtures.h"
#include "XLSWorkbook.h"

#include <string>

// Reads a record stream as the "Workbook" (BIFF8) or "Book" (BIFF5)
// stream of a compound file, or as a plain file.
enum class TContainer { Workbook, Book, Plain };

inline void ReadStream(TXLSWorkbook& workbook, const TBytes& stream,
                       TContainer container = TContainer::Workbook) {
    if (container == TContainer::Plain) {
        workbook.ReadData(stream);
        return;
    }
    TCompoundWriter w;
    w.Stream(container == TContainer::Workbook ? u"Workbook" : u"Book", stream);
    workbook.ReadData(w.Build());
}

// The message of the exception a read raises, or "" when it reads.
inline std::string ReadError(TXLSWorkbook& workbook, const TBytes& stream,
                             TContainer container = TContainer::Workbook) {
    try {
        ReadStream(workbook, stream, container);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

inline double NumberAt(const TSheet& sheet, uint32_t col, uint32_t row) {
    const TCell* cell = sheet.Cell(col, row);
    if (!cell || cell->CellType() != ctFloat) return -999999.0;
    return static_cast<const TFloatCell*>(cell)->Value;
}

inline std::u16string StringAt(const TXLSWorkbook& workbook, const TSheet& sheet, uint32_t col, uint32_t row) {
    const TCell* cell = sheet.Cell(col, row);
    if (!cell || cell->CellType() != ctString) return u"<none>";
    return workbook.Sheets.SST.GetWideString(static_cast<const TStringCell*>(cell)->Value);
}
