#pragma once
// What one press of the Excel dialog's import button hands the command: the
// import as the dialog fixed it, so that the command never reads the dialog
// back.

#include <cstdint>
#include <functional>
#include <string>

#include "ComPtr.h"
#include "KiroIntf.h"
#include "Lumo4ImportDataStrategy.h"

struct TExcelImportRequest {
    std::uint8_t Kind = 0;
    // The model of the import table (the first table of its first database),
    // built from the rows the checks left ticked.
    ComPtr<IKiroModel> ExcelModel;
    // The history project of a bill-item import; empty without one.
    ComPtr<IKiroModel> HistoryModel;
    std::string SheetName;
    // The kind's strategy made for this import alone: it checked the ticked
    // rows, holds the import table and writes it, and checks its records for
    // the log.
    ComPtr<TImportDataFromExcel> Strategy;
};

// The import callback: true when the import ran to its end.
using TExcelImportEvent = std::function<bool(const TExcelImportRequest& request)>;
