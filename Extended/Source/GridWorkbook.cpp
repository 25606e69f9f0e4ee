#include "GridWorkbook.h"

#include "VelaText.h"
#include "XLSWorkbook.h"

TGridWorkbook::TGridWorkbook() : workbook_(std::make_unique<TXLSWorkbook>()) {}

TGridWorkbook::~TGridWorkbook() {
    try {
        workbook_->Clear();
    } catch (...) {
    }
}

const TSheet* TGridWorkbook::OpenSheet(const std::string& fileName, const std::string& sheetName) {
    try {
        workbook_->Filename = fileName;
        workbook_->Read();
        const TSheets& sheets = workbook_->Sheets;
        if (sheetName.empty()) return sheets.Count() > 0 ? &sheets.Items(0) : nullptr;
        for (int i = 0; i < sheets.Count(); ++i)
            if (SameTextIgnoringCase(TrimText(sheets.Items(i).Name()), sheetName)) return &sheets.Items(i);
    } catch (...) {
        // An unreadable workbook counts as no sheet.
    }
    return nullptr;
}

const TSheet* TGridWorkbook::OpenSheetAt(const std::string& fileName, int index, const std::string& sheetName) {
    try {
        workbook_->Filename = fileName;
        workbook_->Read();
        const TSheets& sheets = workbook_->Sheets;
        if (index >= 0 && index < sheets.Count() && sheets.Items(index).Name() == sheetName) return &sheets.Items(index);
    } catch (...) {
        // An unreadable workbook counts as no sheet.
    }
    return nullptr;
}

TSheet& TGridWorkbook::FirstSheet() {
    if (workbook_->Sheets.Count() == 0) workbook_->Sheets.Add();
    return workbook_->Sheets.Items(0);
}
