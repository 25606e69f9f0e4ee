/*
 * Reads a workbook file and finds the sheet to show, by name or by position. OpenSheet and
 * OpenSheetAt do both in one call and turn the reader's errors into a null sheet and a trace line,
 * while Read and SheetAt are the separate steps and Read lets those errors through. The sheets
 * handed out belong to the workbook held here, so do not keep them past this object's life or
 * across another read.
 */
#include "GridWorkbook.h"

#include "CodePage.h"
#include "CompoundFile.h"
#include "ExcelMask.h"
#include "ListIndexError.h"
#include "PavoHostCalls.h"
#include "VelaText.h"
#include "XLSWorkbook.h"

namespace {

// Runs `read` on the workbook `fileName`; a file the reader cannot read
// (missing, no workbook, broken records) is no sheet, and its cause goes to
// the host's trace. Anything else is not the file's fault and goes on.
template <class Read>
const TSheet* ReadOrNone(const std::string& fileName, Read&& read) {
    std::string cause;
    try {
        return read();
    } catch (const EXLSError& e) {
        cause = e.what();
    } catch (const ECompoundFileError& e) {
        cause = e.what();
    } catch (const ECodePageError& e) {
        cause = e.what();
    } catch (const ENameDefsError& e) {
        cause = e.what();
    } catch (const EExcelMaskError& e) {
        cause = e.what();
    } catch (const EListIndexError& e) {
        cause = e.what();
    }
    HostTrace("The workbook \"" + fileName + "\" shows no sheet: " + cause);
    return nullptr;
}

}  // namespace

TGridWorkbook::TGridWorkbook() : workbook_(std::make_unique<TXLSWorkbook>()) {}

TGridWorkbook::~TGridWorkbook() {
    // An exception leaving a destructor would end the process, so it goes to the trace instead.
    try {
        workbook_->Clear();
    } catch (const std::exception& e) {
        HostTrace(std::string("A workbook was not cleared: ") + e.what());
    }
}

const TSheet* TGridWorkbook::OpenSheet(const std::string& fileName, const std::string& sheetName) {
    return ReadOrNone(fileName, [&]() -> const TSheet* {
        workbook_->Filename = fileName;
        workbook_->Read();
        const TSheets& sheets = workbook_->Sheets;
        if (sheetName.empty()) return sheets.Count() > 0 ? &sheets.Items(0) : nullptr;
        // Only the workbook's names are trimmed; sheetName is compared as given, so callers pass
        // it without outer blanks.
        for (int i = 0; i < sheets.Count(); ++i)
            if (SameTextIgnoringCase(TrimText(sheets.Items(i).Name()), sheetName)) return &sheets.Items(i);
        return nullptr;
    });
}

const TSheet* TGridWorkbook::OpenSheetAt(const std::string& fileName, int index, const std::string& sheetName) {
    return ReadOrNone(fileName, [&]() -> const TSheet* {
        Read(fileName);
        return SheetAt(index, sheetName);
    });
}

void TGridWorkbook::Read(const std::string& fileName) {
    workbook_->Filename = fileName;
    workbook_->Read();
}

const TSheet* TGridWorkbook::SheetAt(int index, const std::string& sheetName) const {
    const TSheets& sheets = workbook_->Sheets;
    // The range is tested first, since the file may hold fewer sheets now than when the index was
    // chosen.
    if (index >= 0 && index < sheets.Count() && sheets.Items(index).Name() == sheetName) return &sheets.Items(index);
    return nullptr;
}

TSheet& TGridWorkbook::FirstSheet() {
    if (workbook_->Sheets.Count() == 0) workbook_->Sheets.Add();
    return workbook_->Sheets.Items(0);
}
