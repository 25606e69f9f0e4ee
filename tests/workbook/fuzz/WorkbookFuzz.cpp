// libFuzzer target: any bytes, read as a workbook file, must give a
// workbook or an exception, never a crash, a hang or a leak.

#include "XLSWorkbook.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TXLSWorkbook workbook;
    try {
        workbook.ReadData(std::vector<uint8_t>(data, data + size));
    } catch (const std::exception&) {
        return 0;
    }
    for (int32_t i = 0; i < workbook.Sheets.Count(); ++i) {
        const TSheet& sheet = workbook.Sheets[i];
        sheet.Cells().ForEach([&](const TCell& cell) {
            try {
                (void)sheet.GetCellText(cell.Col(), cell.Row());
            } catch (const std::exception&) {
            }
        });
    }
    return 0;
}
