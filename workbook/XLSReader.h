#pragma once
// Reads every record of a workbook's record stream into a TXLSWorkbook:
// checks the first BOF, dispatches each record by its id, follows the sheets
// by their BOF records and BOUNDSHEET names, and stops after the EOF of the
// last sheet. A failure inside the loop is re-raised as
// "Error on reading record # <n>" CR <message>.

#include "BiffRecords.h"
#include "XLSStream.h"
#include "XLSTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TXLSWorkbook;
class TSheet;

struct TSharedFormula {
    uint16_t FirstRow, LastRow;
    uint8_t FirstCol, LastCol;
    std::vector<uint8_t> Tokens;
};

// Converts the relative references of shared-formula tokens for the cell
// at (col, row), in place.
void ConvertSharedFormula(bool biff8, uint8_t* tokens, uint32_t length, uint32_t col, uint32_t row);

struct TSheetName {
    std::u16string Name;
    uint32_t BofOffset;
    uint8_t Type = 0;  // 0 a worksheet, 2 a chart, 6 a module
};

class TXLSReader {
public:
    explicit TXLSReader(TXLSWorkbook& workbook);

    // Reads the file named by the workbook's Filename.
    void ReadRecords();
    // Reads the records of a stream the caller has opened already.
    void ReadRecords(const std::function<TExcelVersion(TXLSStream&)>& open);

    // State of the read, for the record handlers.
    TXLSWorkbook& Workbook;
    TXLSStream Stream;
    TBIFFHeader Header;
    std::vector<TSheetName> SheetNames;
    int32_t SheetIndex = -1;
    int32_t BofCount = -1;
    bool InWorksheet = false;
    std::vector<TSharedFormula> SharedFormulas;
    std::array<uint32_t, 5> RecordPositions{};

    // The current record's bytes, read in place in the stream.
    const uint8_t* Data() const { return record_; }
    uint32_t Length() const { return Header.Length; }

private:
    void ReadLoop();
    void HandleBof();
    int32_t NextSheetName() const;
    void ConsumeChart(std::vector<uint8_t>& records, const std::string& chart);
    void CheckStreamEnd() const;
    bool Dispatch();
    TSheet& CurrentSheet();
    void ReadRecordData() {
        uint32_t got = Header.Length;
        record_ = Stream.Take(got);
        // A record cut by the end of the stream is as long as what remains.
        Header.Length = static_cast<uint16_t>(got);
    }

    // Cell records.
    void ReadBlank();
    void ReadMulBlank();
    void ReadNumber();
    void ReadRK();
    void ReadMulRK();
    void ReadBoolErr();
    void ReadLabel();
    void ReadRString();
    void ReadLabelSST();
    void ReadBiff2Blank();
    void ReadBiff2Integer();
    void ReadBiff2Number();
    void ReadBiff2BoolErr();
    void ReadBiff2Label();
    void ReadSST();
    std::u16string EightBitText(const uint8_t* p, size_t count) const;

    // Formula records.
    void ReadFormula();
    void ReadFormula34();
    void ReadFormulaResult(uint32_t col, uint32_t row, const uint8_t* tokens, uint32_t length,
                           const uint8_t* result, int32_t xf);
    void ReadSharedFormula(const TBIFFHeader& header);
    bool ApplySharedFormula(uint32_t col, uint32_t row, std::vector<uint8_t>& tokens);
    // Reads the next record whole, whatever its length; false at the end of
    // the stream (nothing consumed).
    bool ReadNextRecord(TBIFFHeader& header, std::vector<uint8_t>& data);

    // Global and sheet-setting records.
    void ReadBoundSheet();
    void ReadCodepage();
    void ReadDimensions();
    void ReadMergedCells();
    void ReadColInfo();
    void ReadRow();
    void ReadPalette();
    void ReadStoredOnly();
    void ReadHyperlink();
    void ReadDrawingGroup();
    void ReadObj();
    void ReadNote();
    void ReadValidations();

    const uint8_t* record_ = nullptr;
    uint32_t recordCount_ = 0;
    // Between a substream's BOF and its EOF (the globals count too).
    bool inSubstream_ = false;
    // The read stopped at the EOF of the last named sheet.
    bool reachedLastEof_ = false;
};
