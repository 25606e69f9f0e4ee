// Kind 3: day work.

#include "Lumo4ImportDataStrategy.h"

#include "VelaNumbers.h"

void TImportDataToDayWorkPart::ImportItem(IKiroRecord* row) {
    // Cleaned in place before the base import is handed the row.
    row->SetAsString("QuantityExpr", CleanNumberText(row->GetAsString("QuantityExpr")));
    TImportDataFromExcel::ImportItem(row);
}

void TImportDataToDayWorkPart::AfterImportItem(IKiroRecord* newRecord, IKiroRecord* row) {
    // The sheet field is QuantityExpr, but day work keeps its number in Quantity.
    newRecord->SetAsFloat("Quantity", StrToFloat(CleanNumberText(row->GetAsString("QuantityExpr"))));
}
