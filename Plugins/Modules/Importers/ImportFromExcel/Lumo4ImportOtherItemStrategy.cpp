// Kind 2: other items.

#include "Lumo4ImportDataStrategy.h"

#include "Lumo4ImportStrategyFields.h"

using namespace strategy_fields;

// Finishes an imported other item by writing its cleaned amount and type 0. When the policy
// demands both amount fields and one is missing, it leaves the type unset too.
void TImportDataToOtherItemPart::AfterImportItem(IKiroRecord* newRecord, IKiroRecord* row) {
    ComPtr<IKiroField> baseAmount = newRecord->FindField("BaseAmount");
    ComPtr<IKiroField> amount = row->FindField("Amount");
    if (Policy.OtherItemAmountNeedsFields && (!baseAmount || !amount)) return;
    if (baseAmount) baseAmount->SetExpression(CleanNumberText(amount ? amount->GetAsString() : std::string()));
    SetIntegerIfPresent(newRecord, "OtherItemTypeID", 0);
}
