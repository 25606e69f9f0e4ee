#include "Lumo4ImportDataStrategy.h"

#include <cstring>

namespace {

std::string AssertionText(const std::string& message, const char* file, int line) {
    const char* slash = std::strrchr(file, '/');
    return (message.empty() ? std::string("Assertion failed") : message) + " (" + (slash ? slash + 1 : file) +
           ", line " + std::to_string(line) + ")";
}

}  // namespace

EImportAssertion::EImportAssertion(const std::string& message, const char* file, int line)
    : std::logic_error(AssertionText(message, file, line)), file_(file), line_(line) {}

void RaiseImportAssertion(const char* message, const char* file, int line) {
    throw EImportAssertion(message ? message : "", file, line);
}

ComPtr<IImportDataFromExcel> CreateImportDataPart(IPavoExtension*, IKiroModel*, IKiroModel*, std::uint8_t,
                                                  const TLumo4BuildPolicy&) {
    return {};
}

ComPtr<IExcelRowChecker> CreateRowChecker(IPavoExtension*, std::uint8_t, const TLumo4BuildPolicy&) { return {}; }
