// Kind 5: norm items entered from the norm library.

#include "Lumo4ImportDataStrategy.h"

#include <new>

#include "KiroTransaction.h"
#include "Lumo4CommandBoundary.h"
#include "Lumo4ImportFormat.h"
#include "Lumo4ImportStrategyFields.h"

using namespace strategy_fields;

// Adds one norm item for an import row, filled from the norm library by its code, then overlaid
// with the row's own texts, a project default and a quantity scaled by the unit. ImportItem drives
// the helpers; a code the library does not enter still gives an item, marked as unknown and
// reported by a note in CustomerInfos. Construction fails without the library service, so the
// helpers use it unchecked.
TImportDataToNormItem::TImportDataToNormItem(IPavoExtension* ext, IKiroModel* projectModel, IKiroModel* excelModel,
                                             std::uint8_t kind, const TLumo4BuildPolicy& policy)
    : TImportDataFromExcel(ext, projectModel, excelModel, kind, policy) {
    ComPtr<IPavoRegistry> registry = ext ? ext->Registry() : ComPtr<IPavoRegistry>();
    if (registry)
        NormDirectInput = registry->FindFirstInstanceDefCreate(PatchSysEPID(registry.Get(), kNormDirectInputSuffix))
                              .As<ILumo4NormDirectInput>();
    LUMO4_CHECK(NormDirectInput,
                "TImportDataToNormItem: no norm direct-input service {648B29AB-B803-4D84-8507-DC991DAE84A0}");
}

void TImportDataToNormItem::ImportItem(IKiroRecord* row) {
    const std::string& link = TitleLinkName();
    ComPtr<IKiroTable> items = GetItemTable();
    ComPtr<IKiroRecord> normItem = items->NewRecord();
    normItem->SetAsInteger(link, LeafTitleID());
    items->Append(normItem.Get());
    const std::string code = TextOf(row, "Code");
    ComPtr<ICustomerInfo> note;
    if (!EnterFromLibrary(normItem.Get(), code)) {
        normItem->SetAsInteger("NormItemType", kNormItemTypeUnknownCode);
        normItem->SetAsString("Code", code);
        note = AddUnknownNormNote(code);
    }
    // The row runs as one unit (the base's row guard undoes the item when
    // this raises); a note for an item that is not there would mislead.
    try {
        // The row's texts overwrite what the library gave, even with an empty cell; a field that
        // either record lacks is passed over.
        for (const char* name : {"Description", "Unit", "Remark"}) {
            ComPtr<IKiroField> from = row->FindField(name);
            ComPtr<IKiroField> to = normItem->FindField(name);
            if (from && to) to->SetAsString(from->GetAsString());
        }
        AssignProjectTradeSummary(normItem.Get());
        // Has to follow the copy of "Unit" above: the factor is taken from the item's unit, not
        // from the row's.
        AssignQuantityByUnit(normItem.Get(), row);
    } catch (...) {
        if (note) CustomerInfos->Remove(note.Get());
        throw;
    }
}

// False covers both a refusal and an ordinary exception, which is only traced, so ImportItem
// treats the two alike as an unknown code. Running out of memory is passed on, since it says
// nothing about the code.
bool TImportDataToNormItem::EnterFromLibrary(IKiroRecord* normItem, const std::string& code) {
    // A library that cannot enter the item, or fails doing so, leaves nothing.
    try {
        return RunInTransactionIf(ProjectModel.Get(),
                                  [&] { return NormDirectInput->InputNormItem(normItem, code, true); });
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        TraceSwallowed(("The norm library did not enter " + code).c_str(), e.what());
        return false;
    }
}

ComPtr<ICustomerInfo> TImportDataToNormItem::AddUnknownNormNote(const std::string& code) {
    ComPtr<ICustomerInfo> note = CustomerInfos->NewInfo();
    note->SetItemText(code);
    note->SetMessage(FormatImportText(kMsgUnknownNormItem, {code}));
    CustomerInfos->Add(note.Get());
    return note;
}

// Only an item whose field is null takes the project's default; a value already there stays, and
// an absent or null option changes nothing.
void TImportDataToNormItem::AssignProjectTradeSummary(IKiroRecord* normItem) {
    ComPtr<IKiroField> field = normItem->FindField("TradeSummaryID");
    if (!field || !field->IsNull()) return;
    ComPtr<IKiroPropTable> options = GetOptionTable(ProjectModel.Get());
    if (!options || !options->HasProperty("TradeSummaryID") || options->IsNull("TradeSummaryID")) return;
    field->SetAsInteger(options->GetAsInteger("TradeSummaryID"));
}

// The field evaluates the cleaned text first, then the scaled number replaces it: "3" with a unit
// factor of 100 ends as 300. A text that is no unit counts with factor 1, and a row without the
// column leaves the quantity alone.
void TImportDataToNormItem::AssignQuantityByUnit(IKiroRecord* normItem, IKiroRecord* row) {
    ComPtr<IKiroField> from = row->FindField("QuantityExpr");
    if (!from) return;
    ComPtr<IKiroField> to = normItem->FieldByName("QuantityExpr");
    const std::string clean = CleanNumberText(from->GetAsString());
    to->SetExpression(clean);
    const std::string unit = TextOf(normItem, "Unit");
    const double quantity = to->GetAsFloat() * UnitFactorOf(unit);
    // Checked before the product is written, so an infinite result is not stored; raising here
    // also makes ImportItem take back its note.
    RequireFinite(quantity, [&] { return FormatImportText(kMsgQuantityByUnit, {clean, unit}); });
    to->SetExpression(FloatToStr(quantity));
}
