#pragma once
// The workbook behind one sheet load: reads a workbook file and finds the
// sheet to show. Kept apart from the grid so that the grid's own unit sees
// only sheets.

#include <memory>
#include <string>

class TSheet;
class TXLSWorkbook;

class TGridWorkbook {
public:
    TGridWorkbook();
    ~TGridWorkbook();  // clears and frees the workbook
    TGridWorkbook(const TGridWorkbook&) = delete;
    TGridWorkbook& operator=(const TGridWorkbook&) = delete;

    // Reads the file and finds the sheet: the first whose trimmed name equals
    // sheetName ignoring case, or the first sheet for an empty name. Null when
    // the sheet is not there, or when the reader cannot read the file (its
    // cause goes to the host's trace).
    const TSheet* OpenSheet(const std::string& fileName, const std::string& sheetName);
    // Reads the file and gives the sheet at position `index` (in workbook
    // order, as the sheets were listed for a choice) when its name is still
    // exactly `sheetName`: names alike but for letter case or blanks never
    // stand in for each other. Null otherwise, as OpenSheet.
    const TSheet* OpenSheetAt(const std::string& fileName, int index, const std::string& sheetName);

    // Reads the file; raises what the reader raises.
    void Read(const std::string& fileName);
    // The sheet read at position `index` when it is named exactly
    // `sheetName`; null otherwise. Reads nothing.
    const TSheet* SheetAt(int index, const std::string& sheetName) const;

    TXLSWorkbook& Workbook() { return *workbook_; }
    // The first sheet of the workbook (an in-memory workbook has one).
    TSheet& FirstSheet();

private:
    std::unique_ptr<TXLSWorkbook> workbook_;
};
