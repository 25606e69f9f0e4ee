// Kind 3: day work.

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

void TImportDataToDayWorkPart::ImportItem(IKiroRecord* row) {
    row->SetAsString("QuantityExpr", CleanNumberText(row->GetAsString("QuantityExpr")));
    TImportDataFromExcel::ImportItem(row);
}

void TImportDataToDayWorkPart::AfterImportItem(IKiroRecord* newRecord, IKiroRecord* row) {
    newRecord->SetAsFloat("Quantity", StrToFloat(CleanNumberText(row->GetAsString("QuantityExpr"))));
}
