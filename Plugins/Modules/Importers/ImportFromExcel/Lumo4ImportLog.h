#pragma once
// The Excel import's log: the grid rows the dialog's checks rejected, the
// imported records that fail their check afterwards (with the strategy's
// notes), and the Excel bill items that found no history item. Kept in three
// tables of a small model made from the template "LogKiro/TempKiro.Kiro";
// written as an HTML page from the template "LogImportFromExcel.htm" of the
// module folder into the program folder.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "ComPtr.h"
#include "KiroIntf.h"
#include "PavoIntf.h"

// The local time a report is named and dated by; tests fix it.
using TLumo4LogClock = std::function<std::tm()>;

class TLumo4ImportLog {
public:
    // Loads the log model; a missing or unreadable template model raises the
    // platform's error naming the file.
    explicit TLumo4ImportLog(ComPtr<IPavoExtension> ext);
    TLumo4ImportLog(const TLumo4ImportLog&) = delete;
    TLumo4ImportLog& operator=(const TLumo4ImportLog&) = delete;

    void ClearLog();
    bool IsLogEmpty();
    // Appends to "ErrorImportToLumo4", also with an empty reason.
    void AddImportError(const std::string& code, const std::string& reason);
    // Appends to "NotImportFromExcel"; an empty reason adds nothing.
    void AddNotImported(const std::string& excelRowNo, const std::string& reason);
    // Appends a copy of an import-table record to "NotMatchedExcelBQItem".
    void AddNotMatchedBQItem(IKiroRecord* source);
    void SetLogTitle(const std::string& partName, const std::string& unitName, const std::string& tableName);

    // Writes the report page into the program folder and gives its full
    // file name. Earlier pages of this log there are removed first.
    std::string BuildLogReport();
    // Writes the report page and opens it for the user with the desktop's
    // opener; gives the page's file name.
    std::string OpenLogReport();

    void SetClock(TLumo4LogClock clock) { clock_ = std::move(clock); }
    IKiroModel* LogModel() const { return logModel_.Get(); }

private:
    ComPtr<IKiroTable> Table(const char* name);
    std::string Title();
    std::string FillSections(std::string html);
    std::string Rows(const char* tableName);

    ComPtr<IPavoExtension> ext_;
    ComPtr<IKiroModel> logModel_;
    TLumo4LogClock clock_;
};

// The marker each report page carries, so that only pages this log wrote
// are ever removed from the program folder.
inline constexpr const char* kLumo4ImportLogMarker = "<!--Lumo4.ImportFromExcel.Log-->";

// The 32-bit MS-DOS date and time of a local time (date in the upper 16
// bits, seconds in units of two), read as a signed number.
std::int32_t DosDateTime(const std::tm& local);
// "yyyy/M/d H:mm:ss".
std::string LogDateTimeText(const std::tm& local);
// The text with & < > " ' written as HTML character references.
std::string HtmlEscape(const std::string& text);
// The pattern with each "%s" replaced, in order, by the escaped value. The
// values are never scanned again, so a "%s" inside a value stays as it is.
std::string FormatHtmlRow(const std::string& pattern, const std::vector<std::string>& values);
