// Kind 1: measure items.

#include "Lumo4ImportDataStrategy.h"

#include <cmath>
#include <new>

#include "KiroTransaction.h"
#include "Lumo4CommandBoundary.h"
#include "Lumo4CallFlags.h"
#include "Lumo4Common.h"
#include "Lumo4ImportFormat.h"
#include "Lumo4ImportStrategyFields.h"
#include "VelaAnsiText.h"
#include "VelaDialogs.h"
#include "VelaExcelGridIntf.h"
#include "VelaNumbers.h"

using namespace strategy_fields;

std::string TImportDataToMeasureItemPart::GetFieldCaption(const std::string& fieldName) {
    if (fieldName == "Code") return "序号";
    return TImportDataFromExcel::GetFieldCaption(fieldName);
}
