// Record handlers of formulas with their cached results.

#include "XLSReader.h"
#include "XLSWorkbook.h"

void TXLSReader::ReadFormula() {}
void TXLSReader::ReadFormula34() {}
