// Kind 1: measure items.

#include "Lumo4ImportDataStrategy.h"

// Titles the "Code" column 序号 and leaves other captions to the base class.
std::string TImportDataToMeasureItemPart::GetFieldCaption(const std::string& fieldName) {
    if (fieldName == "Code") return "序号";
    return TImportDataFromExcel::GetFieldCaption(fieldName);
}
