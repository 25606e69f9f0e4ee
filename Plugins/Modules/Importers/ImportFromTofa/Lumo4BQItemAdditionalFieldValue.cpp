/*
 * Completes a bill or measure item record with values that its import row does not carry.
 * FillAdditionalFields finds the item's bill library through the registry and copies the library
 * item's fields, or cuts the record's tie to a library that cannot be resolved. It then sets the
 * trade summary and the gross-rate template from the project's option table. The build policy
 * decides whether an unknown library id is kept.
 */
#include "Lumo4BQItemAdditionalFieldValue.h"

#include "Lumo4Business.h"
#include "KiroTransaction.h"
#include "Lumo4Common.h"

namespace {

bool InSkipList(const std::string& name) {
    return KiroSameText(name, "Code") || KiroSameText(name, "Description") || KiroSameText(name, "Unit");
}

void Untie(IKiroRecord* record) {
    // A record without "DBItemID" is left alone entirely, even when it has a "DBID".
    if (!RecordHasField(record, "DBItemID")) return;
    record->SetNull("DBItemID");
    if (RecordHasField(record, "DBID")) record->SetNull("DBID");
}

}  // namespace

TLumo4BQItemAdditionalFielValue::TLumo4BQItemAdditionalFielValue(ComPtr<IPavoExtension> Ext_, ComPtr<IKiroModel> Model_,
                                                                 const TLumo4BuildPolicy& Policy_)
    : Ext(std::move(Ext_)), Model(std::move(Model_)), OptionTable(GetOptionTable(Model.Get())), Policy(Policy_) {}

void TLumo4BQItemAdditionalFielValue::FillAdditionalFields(IKiroRecord* Record) {
    ComPtr<IUnknown> list = GetBQDBs(Ext->Registry().Get());
    ComPtr<IBQDBs> dbs = list ? list.As<IBQDBs>() : ComPtr<IBQDBs>();
    // A missing list, a list without the interface and an unknown "DBID" all end as a null library
    // and take the same branch below.
    ComPtr<IBQDB> library = dbs ? dbs->FindBQDB(Record->GetAsInteger("DBID")) : ComPtr<IBQDB>();
    if (library) {
        ComPtr<IKiroModel> itemModel;
        try {
            itemModel = library->GetItemModel(Record->GetAsInteger("DBItemID"));
        } catch (const std::exception&) {
            // The item is no longer in its library: the record is no longer
            // tied to it.
            itemModel = nullptr;
            Untie(Record);
        }
        // A null model that came without an exception skips the copy but leaves the record tied to
        // its library.
        if (itemModel) CopyLibraryItemFields(Record, itemModel.Get());
    } else if (!Policy.NewItemKeepsUnknownBQLibrary) {
        Untie(Record);
    }
    FillGrossRateTemplet(Record);
}

void TLumo4BQItemAdditionalFielValue::CopyLibraryItemFields(IKiroRecord* Record, IKiroModel* ItemModel) {
    ComPtr<IKiroModel> owner = Record->GetTable()->GetModel();
    try {
        // Field failures are caught inside the loop, so what reaches the transaction is a failure
        // outside the single assignments, and that one undoes the whole copy.
        RunInTransaction(owner.Get(), [&] {
            ComPtr<IKiroTable> source = FindTable(ItemModel, "BQItem");
            if (!source || source->GetRecordCount() == 0) return;
            ComPtr<IKiroRecord> item = source->GetRecord(0);
            for (int i = 0; i < item->GetFieldCount(); ++i) {
                ComPtr<IKiroField> from = item->GetField(i);
                ComPtr<IKiroField> to = Record->FindField(from->GetName());
                if (!to || from->GetFieldKind() == fkKey || InSkipList(from->GetName())) continue;
                try {
                    // The record's own field decides the form: value fields are copied as text,
                    // link fields as integers, and a field of another kind is left as it is. A
                    // null in the library item clears the field.
                    if (to->GetFieldKind() == fkValue) {
                        if (from->IsNull()) to->SetNull();
                        else to->SetAsString(from->GetAsString());
                    } else if (to->GetFieldKind() == fkLink) {
                        if (from->IsNull()) to->SetNull();
                        else to->SetAsInteger(from->GetAsInteger());
                    }
                } catch (const std::exception&) {
                    // A value the field cannot take leaves it.
                }
            }
        });
    } catch (const std::exception&) {
        // The copy is all or nothing; a failing one leaves the record as it was.
    }
}

void TLumo4BQItemAdditionalFielValue::FillGrossRateTemplet(IKiroRecord* Record) {
    if (!RecordHasField(Record, "GrossRateTempletID")) return;
    // Fetched again on each call, so the options in force now are used and not those found at
    // construction.
    OptionTable = GetOptionTable(Model.Get());
    if (!OptionTable) return;
    const auto has = [&](const char* name) { return OptionTable->HasProperty(name); };
    // The default trade summary fills an empty field; a value already in the record is not
    // overwritten.
    if (Policy.NewItemKeepsUnknownBQLibrary && RecordHasField(Record, "TradeSummaryID") && Record->IsNull("TradeSummaryID") &&
        has("BQTradeSummaryID") &&
        !OptionTable->IsNull("BQTradeSummaryID"))
        Record->SetAsInteger("TradeSummaryID", OptionTable->GetAsInteger("BQTradeSummaryID"));
    const std::string table = Record->GetTable()->GetName();
    if (has("GrossRateTempletID") && KiroSameText(table, "FBFX:BQItem")) {
        // Serves as the fallback for automatic matching below, where a null option counts as 0.
        const std::int64_t templet = OptionTable->IsNull("GrossRateTempletID") ? 0 : OptionTable->GetAsInteger("GrossRateTempletID");
        const bool autoMatch = has("AutoMatchRateDetail") && !OptionTable->IsNull("AutoMatchRateDetail") &&
                               OptionTable->GetAsBoolean("AutoMatchRateDetail");
        // Without automatic matching the option is taken as it stands, and a null option clears
        // the field instead of writing 0.
        if (!autoMatch) {
            if (OptionTable->IsNull("GrossRateTempletID")) Record->SetNull("GrossRateTempletID");
            else Record->SetAsInteger("GrossRateTempletID", templet);
            return;
        }
        const std::int64_t calcStyle = has("GrossRateCalcStyle") && !OptionTable->IsNull("GrossRateCalcStyle")
                                           ? OptionTable->GetAsInteger("GrossRateCalcStyle")
                                           : 0;
        ComPtr<IKiroField> summaryField = Record->FindField("TradeSummaryID");
        std::string summaryTable = "TradeSummary";
        // A link field names the table it points to, so the row is looked up there and not in the
        // default "TradeSummary".
        if (summaryField && summaryField->GetFieldKind() == fkLink && calcStyle != 2)
            summaryTable = summaryField->GetSchema()->GetLinkTable();
        // Calculation style 2 uses no template on the item. The trade summary is cleared too,
        // unless the policy keeps unknown libraries.
        if (calcStyle == 2) {
            if (!Policy.NewItemKeepsUnknownBQLibrary && summaryField) Record->SetNull("TradeSummaryID");
            Record->SetNull("GrossRateTempletID");
            return;
        }
        ComPtr<IKiroTable> summaries = FindTable(Model.Get(), summaryTable);
        if (summaries && summaryField) {
            ComPtr<IKiroRecord> row = summaries->FindRecord(Record->GetAsInteger("TradeSummaryID"));
            if (row) {
                Record->SetAsInteger("GrossRateTempletID", row->GetAsInteger("GrossRateTempletID"));
                // A -1 in the summary row falls back to the project option: with option 7, a row
                // holding 5 gives 5 and a row holding -1 gives 7. If no row is found, the record's
                // template stays as it was.
                if (Record->GetAsInteger("GrossRateTempletID") == -1) Record->SetAsInteger("GrossRateTempletID", templet);
            }
        }
        return;
    }
    // Measure items take their own option directly, with no automatic matching.
    if (has("CSXMGrossRateTempletID") && KiroSameText(table, "CSXM:MeasureItem")) {
        if (OptionTable->IsNull("CSXMGrossRateTempletID")) Record->SetNull("GrossRateTempletID");
        else Record->SetAsInteger("GrossRateTempletID", OptionTable->GetAsInteger("CSXMGrossRateTempletID"));
    }
}
