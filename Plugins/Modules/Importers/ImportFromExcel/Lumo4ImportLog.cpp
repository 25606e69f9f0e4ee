#include "Lumo4ImportLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "Lumo4CallFlags.h"
#include "Lumo4Common.h"
#include "OpenDocument.h"
#include "PavoHost.h"
#include "SystemSettings.h"
#include "VelaPaths.h"

namespace {

constexpr const char* kNotImported = "NotImportFromExcel";
constexpr const char* kImportErrors = "ErrorImportToLumo4";
constexpr const char* kNotMatched = "NotMatchedExcelBQItem";
constexpr const char* kTemplateFile = "LogImportFromExcel.htm";

constexpr const char* kNotImportedCell = "<td width=\"400\" height=\"16\"><i><font color=\"#008000\"> %s </font></i></td>\r\n";
constexpr const char* kImportErrorCell = "<td width=\"400\" height=\"16\"><font color=\"#008000\"><i> %s </i></font></td>\r\n";
constexpr const char* kNotMatchedCell = "<td width=\"160\"><i><font color=\"#008000\"> %s </font></i></td>\r\n";

std::string Repeat(const char* text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

const std::string& RowPattern(const std::string& table) {
    static const std::string notImported = std::string(" \t\t\t\t<tr>\r\n") + Repeat(kNotImportedCell, 2) + "</tr>\r\n";
    static const std::string importError = std::string("\t\t\t\t\t<tr>\r\n") + Repeat(kImportErrorCell, 2) + "</tr>\r\n";
    static const std::string notMatched = std::string("\t\t\t\t\t<tr>\r\n") + Repeat(kNotMatchedCell, 5) + "</tr>\r\n";
    if (table == kNotImported) return notImported;
    if (table == kImportErrors) return importError;
    return notMatched;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read the import log template " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsLogPageName(const std::string& name) {
    constexpr std::string_view ext = ".htm";
    if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return false;
    const std::string stem = name.substr(0, name.size() - ext.size());
    const std::size_t first = !stem.empty() && stem[0] == '-' ? 1 : 0;
    if (first == stem.size()) return false;
    for (std::size_t i = first; i < stem.size(); ++i)
        if (stem[i] < '0' || stem[i] > '9') return false;
    return true;
}

bool CarriesLogMarker(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find(kLumo4ImportLogMarker) != std::string::npos;
}

// Removes the pages an earlier report of this log left in `folder`: a name
// of decimal digits (perhaps after a minus sign) and ".htm", and the marker
// inside. A page that cannot be removed is left.
void RemoveEarlierPages(const std::string& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        if (!IsLogPageName(it->path().filename().string()) || !CarriesLogMarker(it->path())) continue;
        std::error_code ignored;
        std::filesystem::remove(it->path(), ignored);
    }
}

// Writes the page as the unpack of a packed project writes its files: into
// a new file of its own (made exclusively, so no link planted under a name
// is followed), then renamed to `path` (a link there is replaced, never
// followed). A failure, a full disk included, leaves no page behind.
void WritePage(const std::string& path, const std::string& text) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::string pattern = (folder / ".log-XXXXXX").string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    const auto fail = [&](int why) {
        throw std::runtime_error("Cannot write the import log page " + path + ": " + std::strerror(why));
    };
    if (fd < 0) fail(errno);
    const std::string temporary = pattern;
    int why = ::fchmod(fd, 0666 & ~static_cast<mode_t>(ProcessUmask())) == 0 ? 0 : errno;
    for (std::size_t done = 0; why == 0 && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) why = n < 0 ? errno : ENOSPC;
        else done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && why == 0) why = errno;
    if (why == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) why = errno;
    if (why != 0) {
        ::unlink(temporary.c_str());
        fail(why);
    }
}

}  // namespace

std::int32_t DosDateTime(const std::tm& local) {
    const auto date = static_cast<std::uint32_t>(((local.tm_year + 1900 - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                                 local.tm_mday);
    const auto time = static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return static_cast<std::int32_t>(((date & 0xFFFF) << 16) | (time & 0xFFFF));
}

std::string LogDateTimeText(const std::tm& local) {
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%d %d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string HtmlEscape(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': result += "&amp;"; break;
            case '<': result += "&lt;"; break;
            case '>': result += "&gt;"; break;
            case '"': result += "&quot;"; break;
            case '\'': result += "&#39;"; break;
            default: result += c;
        }
    }
    return result;
}

std::string FormatHtmlRow(const std::string& pattern, const std::vector<std::string>& values) {
    std::string result;
    std::size_t from = 0, next = 0;
    std::size_t value = 0;
    while ((next = pattern.find("%s", from)) != std::string::npos) {
        result.append(pattern, from, next - from);
        if (value < values.size()) result += HtmlEscape(values[value++]);
        from = next + 2;
    }
    result.append(pattern, from, std::string::npos);
    return result;
}

TLumo4ImportLog::TLumo4ImportLog(ComPtr<IPavoExtension> ext) : ext_(std::move(ext)), clock_(LocalNow) {
    logModel_ = LoadKiroModel(GetKiroFilePathName(ext_.Get(), "LogKiro", "TempKiro.Kiro"), kWritable, kExclusive);
    Table(kImportErrors)->Clear();
    Table(kNotImported)->Clear();
}

ComPtr<IKiroTable> TLumo4ImportLog::Table(const char* name) {
    ComPtr<IKiroDatabase> db = logModel_ && logModel_->GetDatabaseCount() > 0 ? logModel_->GetDatabase(0) : nullptr;
    ComPtr<IKiroTable> table = db ? db->FindTable(name) : nullptr;
    if (!table) throw EKiroError(std::string("The import log model has no table ") + name);
    return table;
}

void TLumo4ImportLog::ClearLog() {
    Table(kNotImported)->Clear();
    Table(kImportErrors)->Clear();
    Table(kNotMatched)->Clear();
}

bool TLumo4ImportLog::IsLogEmpty() {
    return Table(kNotImported)->GetRecordCount() == 0 && Table(kImportErrors)->GetRecordCount() == 0 &&
           Table(kNotMatched)->GetRecordCount() == 0;
}

void TLumo4ImportLog::AddImportError(const std::string& code, const std::string& reason) {
    ComPtr<IKiroTable> table = Table(kImportErrors);
    ComPtr<IKiroRecord> record = table->NewRecord();
    record->SetAsString("Code", code);
    record->SetAsString("Reason", reason);
    table->Append(record.Get());
}

void TLumo4ImportLog::AddNotImported(const std::string& excelRowNo, const std::string& reason) {
    if (reason.empty()) return;
    ComPtr<IKiroTable> table = Table(kNotImported);
    ComPtr<IKiroRecord> record = table->NewRecord();
    record->SetAsString("ExcelRowNo", excelRowNo);
    record->SetAsString("Reason", reason);
    table->Append(record.Get());
}

void TLumo4ImportLog::AddNotMatchedBQItem(IKiroRecord* source) {
    ComPtr<IKiroTable> table = Table(kNotMatched);
    ComPtr<IKiroRecord> record = table->NewRecord();
    AssignRecordOnlyValue(record.Get(), source, kKeepDestID, kCopyLinks, kRaiseErrors);
    record->SetAsString("ExcelRowNo", source->GetAsString("_ExcelRowNo"));
    if (source->FindField("SequenceNo")) record->SetAsString("Code", source->GetAsString("SequenceNo"));
    if (source->FindField("Amount")) {
        const char* target = record->FindField("Quantity") ? "Quantity" : "QuantityExpr";
        record->SetAsString(target, source->GetAsString("Amount"));
    }
    table->Append(record.Get());
}

void TLumo4ImportLog::SetLogTitle(const std::string& partName, const std::string& unitName,
                                  const std::string& tableName) {
    ComPtr<IKiroPropTable> option = Table("Option").As<IKiroPropTable>();
    if (!option) throw EKiroError("The import log model's \"Option\" is no property table");
    option->SetAsString("PartName", partName);
    option->SetAsString("UnitName", unitName);
    option->SetAsString("TableName", tableName);
}

std::string TLumo4ImportLog::Title() {
    ComPtr<IKiroPropTable> option = Table("Option").As<IKiroPropTable>();
    if (!option) return {};
    return option->GetAsString("PartName") + "\\" + option->GetAsString("UnitName") + "\\" +
           option->GetAsString("TableName");
}

std::string TLumo4ImportLog::Rows(const char* tableName) {
    ComPtr<IKiroTable> table = Table(tableName);
    std::vector<const char*> fields;
    if (std::string_view(tableName) == kNotImported) {
        fields = {"ExcelRowNo", "Reason"};
    } else if (std::string_view(tableName) == kImportErrors) {
        fields = {"Code", "Reason"};
    } else {
        const bool hasExpr = static_cast<bool>(table->GetSchemas()->Find("QuantityExpr"));
        fields = {"ExcelRowNo", "Code", "Description", "Unit", hasExpr ? "QuantityExpr" : "Quantity"};
    }
    std::string rows;
    for (int i = 0; i < table->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> record = table->GetRecord(i);
        std::vector<std::string> values;
        for (const char* field : fields) values.push_back(record->GetAsString(field));
        rows += FormatHtmlRow(RowPattern(tableName), values);
    }
    return rows;
}

std::string TLumo4ImportLog::FillSections(std::string html) {
    for (const char* name : {kNotImported, kImportErrors, kNotMatched}) {
        const std::string table = name;
        if (Table(name)->GetRecordCount() > 0) {
            ReplaceAll(html, "<!--RPL_" + table + "-->", Rows(name));
        } else {
            ReplaceAll(html, "<!--RPL_" + table + "-->", "");
            ReplaceAll(html, "<!--??@" + table + "-->", "<!--");
            // Split so the compiler does not see a trigraph in "??-".
            ReplaceAll(html, "<!--" + table + "@?" "?-->", "-->");
        }
    }
    return html;
}

std::string TLumo4ImportLog::BuildLogReport() {
    const std::tm now = clock_();
    std::string html = ReadWholeFile(ext_->Module()->ModuleFolder() + kTemplateFile);
    // The title and date go in before the rows, so a workbook text in a row
    // is never taken for a marker.
    ReplaceAll(html, "<!--RPL_Title-->", HtmlEscape(Title()));
    ReplaceAll(html, "<!--RPL_DateTime-->", LogDateTimeText(now));
    html = FillSections(std::move(html));

    const std::string folder = GetExePath();
    RemoveEarlierPages(folder);
    const std::string path = folder + std::to_string(DosDateTime(now)) + ".htm";
    WritePage(path, html + kLumo4ImportLogMarker + "\r\n");
    return path;
}

std::string TLumo4ImportLog::OpenLogReport() {
    const std::string path = BuildLogReport();
    OpenDocument(path);
    return path;
}
