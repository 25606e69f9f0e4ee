/*
 * Opens a source project, copies single field values between records of two projects, and repairs
 * the copied records afterwards. The copying routines work on one record at a time and null a
 * reference whose target does not exist in the receiving project. The ID routines share maps from
 * a source record's ID to the ID of its copy, so they can run once those maps are filled. The
 * model-wide passes come last, because they walk whole tables of the project and need the
 * transferred rows in place.
 */
#include "Lumo4ProjFileRoutines.h"

#include <new>
#include <stdexcept>

#include "Lumo4Business.h"
#include "Lumo4Common.h"
#include "Lumo4CommandBoundary.h"
#include "Lumo4ImportCore.h"
#include "Lumo4ImportFormat.h"
#include "Lumo4SetSteelAdjustNormItemImpl.h"
#include "PavoHostCalls.h"
#include "VelaDialogs.h"

// Builds a text such as: record 12 of table "X": why. The record and its table are both read here,
// so neither may be null.
EProjFileDataError::EProjFileDataError(IKiroRecord* record, const std::string& why)
    : std::runtime_error("record " + std::to_string(record->GetID()) + " of table \"" + record->GetTable()->GetName() +
                         "\": " + why) {}

std::string ImportFailedText(const std::string& cause) {
    return FormatImportText(kImportFailedFormat, {cause});
}

std::string CannotOpenFileText(const std::string& fileName, const std::string& reason) {
    std::string text = kCannotOpenFileFormat;
    text.replace(text.find("%s"), 2, fileName);
    text.replace(text.find("%s"), 2, reason);
    return text;
}

// Returns null after telling the user the reason, so a caller can just stop without a prompt of
// its own. A file that opens but has no "NormDBID" option is refused in the same way as one that
// fails to open.
ComPtr<IKiroModel> OpenSourceProject(IPavoRegistry* registry, const std::string& fileName) {
    ComPtr<IKiroModel> model;
    try {
        model = GetLumo4KiroFile(registry, fileName);
    } catch (const std::exception& e) {
        ShowPrompt(CannotOpenFileText(fileName, e.what()));
        return {};
    }
    ComPtr<IKiroPropTable> options = GetOptionTable(model.Get());
    if (options && options->HasProperty("NormDBID")) return model;
    ShowPrompt(CannotOpenFileText(fileName, "the project has no norm library setting \"NormDBID\""));
    return {};
}

// ---------------------------------------------------------------- fix-ups

namespace {

// Trims bytes up to the space character at both ends. The cast to unsigned matters for Chinese
// text: bytes from 0x80 up could be negative as plain char and would then be cut off as blanks.
std::string TrimText(const std::string& s) {
    std::size_t start = 0, end = s.size();
    while (start < end && static_cast<unsigned char>(s[start]) <= ' ') ++start;
    while (end > start && static_cast<unsigned char>(s[end - 1]) <= ' ') --end;
    return s.substr(start, end - start);
}

// An empty part counts as not contained, although find would report it at position 0; otherwise a
// blank description would match every text.
bool Contains(const std::string& text, const std::string& part) { return !part.empty() && text.find(part) != std::string::npos; }

// A missing field and a null one both read as false, so tables without the flag need no check by
// the caller.
bool FlagSet(IKiroRecord* rec, const char* name) {
    ComPtr<IKiroField> f = rec->FindField(name);
    return f && !f->IsNull() && f->GetAsBoolean();
}

}  // namespace

// Matches when the trimmed texts are the same or either one occurs inside the other. For example,
// "ab" matches " abc ", and a blank text matches only another blank one.
bool TextsMatch(const std::string& a, const std::string& b) {
    const std::string ta = TrimText(a);
    const std::string tb = TrimText(b);
    if (KiroSameText(ta, tb)) return true;
    return Contains(b, ta) || Contains(a, tb);
}

// Links each fee to the first measure item whose description matches, so the order of the item
// table decides between several candidates. A fee without a match keeps the link it had. With
// `onlyUnlinked`, fees that already have a link are passed over.
void LinkOrganizeMeasureFeeItems(IKiroModel* model, bool onlyUnlinked) {
    ComPtr<IKiroTable> fees = FindTable(model, "OrganizeMeasureFeeItemDict");
    ComPtr<IKiroTable> items = FindTable(model, "CSXM:MeasureItem");
    if (!fees || !items) return;
    for (int i = 0; i < fees->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> fee = fees->GetRecord(i);
        if (onlyUnlinked && !fee->IsNull("MeasureItemID")) continue;
        const std::string description = fee->GetAsString("Description");
        for (int j = 0; j < items->GetRecordCount(); ++j) {
            ComPtr<IKiroRecord> item = items->GetRecord(j);
            if (!TextsMatch(description, item->GetAsString("Description"))) continue;
            fee->SetAsInteger("MeasureItemID", item->GetID());
            // Fees matching either of these two descriptions are still linked, but their "Checked"
            // value is left as it was.
            if (!TextsMatch(description, "施工与生产同时进行增加费用") &&
                !TextsMatch(description, "在有害身体健康的环境中施工降效增加费"))
                fee->SetAsBoolean("Checked", true);
            break;
        }
    }
}

bool IsPlainLaborResource(IKiroRecord* res) {
    ComPtr<IKiroField> cost = res->FindField("CostTypeID");
    return cost && !cost->IsNull() && cost->GetAsInteger() == 1 && !FlagSet(res, "IsDeltaRes") &&
           !FlagSet(res, "IsPercentRes");
}

void ApplyLaborBudgetRate(IKiroModel* model, const TLumo4BuildPolicy& policy) {
    ComPtr<IKiroPropTable> options = GetOptionTable(model);
    // A missing option counts as null in both builds.
    if (!options || !options->HasProperty("LaborBudgetRate") || options->IsNull("LaborBudgetRate")) return;
    // Under this policy an option without a definition is treated as absent, even when it holds a
    // value.
    if (policy.LaborBudgetRateNeedsDefinition && options->GetPropertyDefinition("LaborBudgetRate").empty()) return;
    const double rate = options->GetAsFloat("LaborBudgetRate");
    ComPtr<IKiroDatabase> db = GetBusinessDatabase(model);
    ComPtr<IKiroTable> resources = db ? db->FindTable("Resource") : nullptr;
    if (!resources) return;
    for (int i = 0; i < resources->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> res = resources->GetRecord(i);
        if (IsPlainLaborResource(res.Get())) res->SetAsFloat("_BudgetRate", rate);
    }
}

// The presence of a "Factor" field in the measure item table decides whether the norm items are
// adjusted at all; without it they stay untouched.
void TImportFunctions::AdjustMeasureNormItemTypes(IKiroModel* model, IUnknown* normDBs) {
    ComPtr<IKiroTable> items = GetMeasureItemTable(model);
    if (!items || !items->GetSchemas()->Find("Factor")) return;
    ComPtr<IKiroTable> normItems = GetMeasureNormItemTable(model);
    if (!normItems) return;
    for (int i = 0; i < normItems->GetRecordCount(); ++i) AdjustNormItemType(normDBs, normItems->GetRecord(i).Get());
}

// Recomputes market rates by the project's "BalanceCalcStyle". Without that option nothing is
// changed.
void TImportFunctions::BalanceResources(IKiroModel* model) {
    ComPtr<IKiroPropTable> options = GetOptionTable(model);
    if (!options || !options->HasProperty("BalanceCalcStyle")) return;
    const int style = static_cast<int>(options->GetAsInteger("BalanceCalcStyle"));
    ComPtr<IKiroTable> resources = GetResourceTable(model);
    if (!resources) return;
    for (int i = 0; i < resources->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> res = resources->GetRecord(i);
        // Delta and percent resources, those with a nonzero balance, and cost types 4 and 5 keep
        // their rates.
        if (FlagSet(res.Get(), "IsDeltaRes") || FlagSet(res.Get(), "IsPercentRes")) continue;
        if (res->GetAsFloat("Balance") != 0.0) continue;
        const std::int64_t cost = res->GetAsInteger("CostTypeID");
        if (cost == 4 || cost == 5) continue;
        TLumo4ResourceImporter::DealSignleResMarketRate(res.Get(), style);
    }
}

// ---------------------------------------------------------------- record routines

bool IsImportedRecord(IKiroRecord* rec, const TIntKeyHash& map) { return map.ContainsValue(rec->GetID()); }

// Translates a source ID into the ID of its copy. With 12 mapped to 57, a field holding 12 becomes
// 57; an ID the map lacks becomes null, since in this project the old number could name an
// unrelated record. Running it twice on one field would look up the new ID as if it were an old
// one.
void RemapIDField(IKiroRecord* rec, const std::string& fieldName, const TIntKeyHash& map) {
    ComPtr<IKiroField> field = rec->FindField(fieldName);
    if (!field || field->IsNull()) return;
    std::int64_t id = 0;
    if (map.Find(field->GetAsInteger(), id)) field->SetAsInteger(id);
    else field->SetNull();
}

// The same translation by field position, where a negative index means that the table lacks the
// field.
void RemapIDFieldAt(IKiroRecord* rec, int index, const TIntKeyHash& map) {
    if (index < 0 || rec->IsNullAt(index)) return;
    std::int64_t id = 0;
    if (map.Find(rec->GetAsIntegerAt(index), id)) rec->SetAsIntegerAt(index, id);
    else rec->SetNullAt(index);
}

// Copies one field if both records have it. References are checked against the receiving database,
// expressions are copied as expressions, and other values travel as text. The variant decides how
// a rejected expression and a plain value meeting an expression field are handled.
void TransferFieldValue(IKiroRecord* dest, IKiroRecord* src, const std::string& fieldName,
                        const std::string& linkedTable, TFieldTransferVariant variant) {
    ComPtr<IKiroField> to = dest->FindField(fieldName);
    ComPtr<IKiroField> from = src->FindField(fieldName);
    if (!to || !from) return;

    // A table named by the caller makes the field a reference even if its schema does not say so,
    // and takes precedence over the schema's link table.
    if (to->GetFieldKind() == fkLink || !linkedTable.empty()) {
        std::string tableName = linkedTable;
        if (tableName.empty()) {
            ComPtr<IKiroFieldSchema> schema = to->GetSchema().As<IKiroFieldSchema>();
            if (schema) tableName = schema->GetLinkTable();
        }
        ComPtr<IKiroTable> owner = dest->GetTable();
        ComPtr<IKiroDatabase> db = owner ? owner->GetDatabase() : nullptr;
        ComPtr<IKiroTable> linked = db && !tableName.empty() ? db->FindTable(tableName) : nullptr;
        // Without a table to check against, the field keeps its value; it is nulled only when the
        // table exists and the record does not.
        if (!linked) return;
        // A null reference names no record (not the one whose ID is 0).
        if (!from->IsNull() && linked->FindRecord(from->GetAsInteger())) to->SetAsString(from->GetAsString());
        else to->SetNull();
        return;
    }

    const bool toExpr = to->GetFieldKind() == fkExpression;
    const bool fromExpr = from->GetFieldKind() == fkExpression;
    if (toExpr && fromExpr) {
        // For this variant a rejected expression throws to the caller, while the others trace it
        // and go on. Running out of memory is passed on in either case.
        if (variant == TFieldTransferVariant::NormItem) return to->SetExpression(from->GetExpression());
        try {
            to->SetExpression(from->GetExpression());
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            // The field keeps its value; the import goes on.
            TraceSwallowed(("The expression \"" + from->GetExpression() + "\" was not taken").c_str(), e.what());
        }
        return;
    }
    // A plain source value becomes the expression itself: 12.5 is stored as the expression text
    // "12.5".
    if (toExpr && variant == TFieldTransferVariant::SameKind) return to->SetExpression(from->GetAsString());
    if (from->IsNull()) return to->SetNull();
    to->SetAsString(from->GetAsString());
}

// Nulls the field and writes the same integer back, so the record sees two assignments although
// the value ends as it began. A field that was null stays null.
void ResetField(IKiroRecord* rec, const std::string& fieldName) {
    ComPtr<IKiroField> field = rec->FindField(fieldName);
    if (!field) return;
    const bool wasNull = field->IsNull();
    const std::int64_t value = field->GetAsInteger();
    field->SetNull();
    if (!wasNull) field->SetAsInteger(value);
}

// Chooses the template in order: an empty source field clears the target, an ID found in the
// dictionary is copied, and anything else falls back to the project's options. For example, source
// ID 7 missing from the dictionary with option 3 gives an FBFX record 3.
void SetGrossRateTempletOf(IKiroRecord* dest, IKiroRecord* src, IKiroTable* grossRateTempletDict,
                           IKiroPropTable* options, TFieldTransferVariant variant) {
    if (!grossRateTempletDict || !dest->FindField("GrossRateTempletID")) return;
    // This happens before the source is looked at, so the inner template is cleared whichever
    // branch follows.
    if (variant == TFieldTransferVariant::SameKind && IsBillItem(dest) && dest->FindField("InnerGrossRateTempletID"))
        dest->SetNull("InnerGrossRateTempletID");
    ComPtr<IKiroField> from = src->FindField("GrossRateTempletID");
    if (from && from->IsEmpty()) {
        dest->SetNull("GrossRateTempletID");
        return;
    }
    if (from && !from->IsNull() && grossRateTempletDict->FindRecord(from->GetAsInteger())) {
        dest->SetAsInteger("GrossRateTempletID", from->GetAsInteger());
        return;
    }
    // A null option names no template: the record keeps its value.
    if (!options || !options->HasProperty("GrossRateTempletID") || options->IsNull("GrossRateTempletID")) return;
    const std::int64_t fallback = options->GetAsInteger("GrossRateTempletID");
    const std::string group = dest->GetTable()->GetGroupName();
    if (group == "FBFX") {
        dest->SetAsInteger("GrossRateTempletID", fallback);
    } else if (group == "CSXM" && dest->FindField("EstiStyle") && !dest->IsNull("EstiStyle") &&
               dest->GetAsInteger("EstiStyle") == 2) {
        // The group's own option wins over the general one. CSXM records with another "EstiStyle"
        // get no fallback and keep their value.
        const bool own = options->HasProperty("CSXMGrossRateTempletID") && !options->IsNull("CSXMGrossRateTempletID");
        dest->SetAsInteger("GrossRateTempletID", own ? options->GetAsInteger("CSXMGrossRateTempletID") : fallback);
    }
}

// Looks up the record's library item and reads its trade summary. True means `id` names a record
// of `tradeSummaries`; on false, `id` may be unchanged or already overwritten, so callers must not
// use it.
bool LibraryTradeSummaryID(IPavoRegistry* registry, IKiroRecord* rec, IKiroTable* tradeSummaries, std::int64_t& id) {
    if (!tradeSummaries || !rec->FindField("DBItemID")) return false;
    ComPtr<INormDBs> dbs = GetNormDBs(registry).As<INormDBs>();
    ComPtr<INormDB> db = dbs ? dbs->FindNormDB(rec->GetAsInteger("DBID")) : nullptr;
    if (!db) return false;
    bool found = false;
    db->OpenItemQuery(-1, -1);
    try {
        ComPtr<IKiroModel> item = db->LocateItem(rec->GetAsInteger("DBItemID"), 0);
        ComPtr<IKiroTable> items = item ? item->GetDatabase(0)->FindTable("NormItem") : nullptr;
        // The item counts only if the lookup yields exactly one row.
        if (items && items->GetRecordCount() == 1 && items->GetRecord(0)->FindField("TradeSummaryID")) {
            id = -1;
            try {
                std::size_t used = 0;
                const std::string text = items->GetRecord(0)->GetAsString("TradeSummaryID");
                id = std::stoll(text, &used);
                // The whole text must be a number: "12a" parses as 12 with two of three characters
                // used, so it becomes -1. Empty or overflowing text throws and leaves the -1 set
                // above.
                if (used != text.size()) id = -1;
            } catch (const std::exception&) {
            }
            found = tradeSummaries->FindRecord(id) != nullptr;
        }
    } catch (...) {
        // The query is closed on the failure path too, before the exception goes on.
        db->CloseItemQuery();
        throw;
    }
    db->CloseItemQuery();
    return found;
}

// Runs the model-wide passes after a transfer. Fees are matched anew even if already linked, so an
// existing link can be replaced by the first match.
void TImportFunctions::FixUpTransferredRecords(IPavoExtension* ext, IKiroModel* model, const TLumo4BuildPolicy& policy) {
    HandleNormCodes(GetBQNormItemTable(model).Get());
    HandleNormCodes(GetMeasureNormItemTable(model).Get());
    LinkOrganizeMeasureFeeItems(model, false);
    ComPtr<IUnknown> normDBs = GetNormDBs(ext->Registry().Get());
    AdjustMeasureNormItemTypes(model, normDBs.Get());
    BalanceResources(model);
    ApplyLaborBudgetRate(model, policy);
}

// Must run after both maps are complete, because a measure item may refer to a main item in either
// group.
void RemapMeasureMainNormItemIDs(IKiroModel* model, const TIntKeyHash& fbfxMap, const TIntKeyHash& csxmMap) {
    ComPtr<IKiroTable> measureNormItems = GetMeasureNormItemTable(model);
    if (!measureNormItems || !measureNormItems->GetSchemas()->Find("FBFXMainNormItemID")) return;
    for (int i = 0; i < measureNormItems->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> rec = measureNormItems->GetRecord(i);
        // The project's own records already hold valid IDs; looking those up in the maps would
        // null or redirect them.
        if (!IsImportedRecord(rec.Get(), csxmMap)) continue;
        // The FBFX reference takes precedence; the CSXM one is translated only when the first is
        // null.
        if (!rec->IsNull("FBFXMainNormItemID")) RemapIDField(rec.Get(), "FBFXMainNormItemID", fbfxMap);
        else if (RecordHasField(rec.Get(), "CSXMMainNormItemID") && !rec->IsNull("CSXMMainNormItemID"))
            RemapIDField(rec.Get(), "CSXMMainNormItemID", csxmMap);
    }
}
