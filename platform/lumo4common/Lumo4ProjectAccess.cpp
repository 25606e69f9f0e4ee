/*
 * Gives access to the open project's model and its tables, loads model files, and copies records
 * between tables by field name. The registry holds one project-parameter object through which the
 * model is published; table getters take the model and look in its first database. Record copies
 * run through TLumo4RecordCopy, which pairs the fields of two tables once and then moves values by
 * position, so a pairing is good only while both tables keep their fields. The unit helpers split
 * a text such as "100m3" into its factor and its unit.
 */
#include <set>

#include "ComObject.h"
#include "KiroEngine.h"
#include "KiroModel.h"
#include "Lumo4Common.h"
#include "Lumo4ZipFile.h"

namespace {

// Options are read from the model at each call and not cached, so a changed option or a model
// swapped by SetModel shows at the next call.
class TLumo4ProjectParam final : public ComObject<ILumo4ProjectParam> {
public:
    explicit TLumo4ProjectParam(ComPtr<IKiroModel> model) : model_(std::move(model)) {}
    ComPtr<IKiroModel> GetProjModel() override { return model_; }
    int GetEstiType() override { return static_cast<int>(Option("EstiType")); }
    std::int64_t GetNormDBID() override { return Option("NormDBID"); }
    std::int64_t GetBQDBID() override { return Option("BQDBID"); }
    void SetModel(ComPtr<IKiroModel> model) { model_ = std::move(model); }

private:
    // A missing model, option table or property and a null value all give 0, so a caller cannot
    // tell them from an option set to 0.
    std::int64_t Option(const char* name) {
        ComPtr<IKiroPropTable> options = GetOptionTable(model_.Get());
        if (!options || !options->HasProperty(name) || options->IsNull(name)) return 0;
        return options->GetAsInteger(name);
    }
    ComPtr<IKiroModel> model_;
};

}  // namespace

void SetHostProject(IPavoRegistry* registry, ComPtr<IKiroModel> model) {
    if (!registry) throw std::invalid_argument("SetHostProject: no registry");
    if (ComPtr<IUnknown> found = registry->FindFirstInstance(kLumo4ProjectParamService)) {
        // A parameter object already registered gets the new model in place, so callers that hold
        // its interface see the new project too. The cast fails for another implementation of the
        // interface, and then a fresh object is added instead.
        if (auto* param = dynamic_cast<TLumo4ProjectParam*>(found.As<ILumo4ProjectParam>().Get())) {
            param->SetModel(std::move(model));
            return;
        }
    }
    ComPtr<TLumo4ProjectParam> param = MakeCom<TLumo4ProjectParam>(std::move(model));
    registry->AddInstance(kLumo4ProjectParamService, ComPtr<IUnknown>(param->Identity()));
}

ComPtr<ILumo4ProjectParam> GetProjectParam(IPavoRegistry* registry) {
    if (!registry) return {};
    return registry->FindFirstInstance(kLumo4ProjectParamService).As<ILumo4ProjectParam>();
}

ComPtr<IKiroModel> GetProjModel(IPavoExtension* ext) {
    if (!ext) return {};
    // The extension's own project wins when it is itself a model; the registry's open project is
    // asked only after that.
    if (ComPtr<IKiroModel> model = ext->Project().As<IKiroModel>()) return model;
    ComPtr<IPavoRegistry> registry = ext->Registry();
    ComPtr<ILumo4ProjectParam> param = GetProjectParam(registry.Get());
    return param ? param->GetProjModel() : ComPtr<IKiroModel>();
}

// Database 0 is the one FindTable searches, so a table held in a later database is not found by
// any of the getters below.
ComPtr<IKiroDatabase> GetBusinessDatabase(IKiroModel* model) {
    if (!model || model->GetDatabaseCount() == 0) return {};
    return model->GetDatabase(0);
}

ComPtr<IKiroTable> FindTable(IKiroModel* model, const std::string& name) {
    ComPtr<IKiroDatabase> db = GetBusinessDatabase(model);
    return db ? db->FindTable(name) : ComPtr<IKiroTable>();
}

ComPtr<IKiroPropTable> GetOptionTable(IKiroModel* model) { return FindTable(model, "Option").As<IKiroPropTable>(); }
ComPtr<IKiroTable> GetBQItemTable(IKiroModel* model) { return FindTable(model, "FBFX:BQItem"); }
ComPtr<IKiroTable> GetBQItemTitleTable(IKiroModel* model) { return FindTable(model, "FBFX:BQItemTitle"); }
ComPtr<IKiroTable> GetBQNormItemTable(IKiroModel* model) { return FindTable(model, "FBFX:NormItem"); }
ComPtr<IKiroTable> GetBQNormLMMDetailTable(IKiroModel* model) { return FindTable(model, "FBFX:LMMDetail"); }
ComPtr<IKiroTable> GetNormItemTitleTable(IKiroModel* model) { return FindTable(model, "FBFX:NormItemTitle"); }
ComPtr<IKiroTable> GetMeasureItemTable(IKiroModel* model) { return FindTable(model, "CSXM:MeasureItem"); }
ComPtr<IKiroTable> GetMeasureItemTitleTable(IKiroModel* model) { return FindTable(model, "CSXM:MeasureItemTitle"); }
ComPtr<IKiroTable> GetMeasureNormItemTable(IKiroModel* model) { return FindTable(model, "CSXM:NormItem"); }
ComPtr<IKiroTable> GetResourceTable(IKiroModel* model) { return FindTable(model, "Resource"); }
ComPtr<IKiroTable> GetCostTypeDictTable(IKiroModel* model) { return FindTable(model, "CostTypeDict"); }
ComPtr<IKiroTable> GetTradeTable(IKiroModel* model) { return FindTable(model, "Trade"); }
ComPtr<IKiroTable> GetTradeSummaryTable(IKiroModel* model) { return FindTable(model, "TradeSummary"); }
ComPtr<IKiroTable> GetBQTradeSummaryTable(IKiroModel* model) { return FindTable(model, "BQTradeSummary"); }
ComPtr<IKiroTable> GetMixResDetailTable(IKiroModel* model) { return FindTable(model, "MixResDetail"); }

ComPtr<IKiroModel> LoadKiroModel(const std::string& path, bool, bool) { return KiroEngine().LoadModel(path); }

bool IsKiroFile(const std::string& path) { return KiroEngine().IsKiroFile(path); }

ComPtr<IKiroModel> GetLumo4KiroFile(IPavoRegistry* registry, const std::string& fileName) {
    if (IsKiroFile(fileName)) return LoadKiroModel(fileName);
    // Whatever is not a model file is taken for a packed project; the unpacked project is held
    // until the model has been loaded from its path.
    ComPtr<ILumo4UnpackedProject> unpacked = GetZipFileOperator(registry)->OpenFile(fileName, true);
    return LoadKiroModel(unpacked->GetModelPath());
}

namespace {

// The identifier is set before the fields, and with `ignoreErrors` a refused one leaves the record
// its own. The pairing is worked out anew at each call; a caller with many rows of the same two
// tables can keep one TLumo4RecordCopy instead and test it with IsFor.
void CopyFields(IKiroRecord* dest, IKiroRecord* src, bool keepDestID, bool copyLinks, bool ignoreErrors, bool withExpr) {
    if (!dest || !src) throw EKiroError("A record copy needs two records");
    if (!keepDestID) {
        try {
            dest->SetID(src->GetID());
        } catch (const EKiroError&) {
            if (!ignoreErrors) throw;
        }
    }
    ComPtr<IKiroTable> destTable = dest->GetTable();
    ComPtr<IKiroTable> srcTable = src->GetTable();
    TLumo4RecordCopy(destTable.Get(), srcTable.Get(), copyLinks, withExpr).Copy(dest, src, ignoreErrors);
}

// The leading decimal digits of a unit text, after blanks.
std::size_t FactorDigits(const std::string& unit, std::size_t& start) {
    start = 0;
    while (start < unit.size() && (unit[start] == ' ' || unit[start] == '\t')) ++start;
    // At most nine digits are taken, since 999999999 still fits an int and a longer run could make
    // std::stoi throw.
    std::size_t end = start;
    while (end < unit.size() && unit[end] >= '0' && unit[end] <= '9' && end - start < 9) ++end;
    return end - start;
}

}  // namespace

namespace {

// Types whose values a field of the other type stores the same way.
bool StoredAlike(TKiroDataType a, TKiroDataType b) {
    // String and memo count as one kind, so a memo goes straight into a string field; an integer
    // into a float field is not alike and is converted by CopyPair.
    const auto text = [](TKiroDataType type) { return type == dtString || type == dtMemo; };
    if (text(a) || text(b)) return text(a) && text(b);
    return a == b && (a == dtFloat || a == dtInteger);
}

}  // namespace

// Walks the destination's fields and looks for each one's source by name. With a null table there
// are no pairs, so Copy changes nothing.
TLumo4RecordCopy::TLumo4RecordCopy(IKiroTable* destTable, IKiroTable* srcTable, bool copyLinks, bool withExpr)
    : destTable_(destTable), srcTable_(srcTable) {
    if (!destTable || !srcTable) return;
    ComPtr<IKiroFieldSchemas> destFields = destTable->GetSchemas();
    ComPtr<IKiroFieldSchemas> srcFields = srcTable->GetSchemas();
    destFieldCount_ = destFields->GetCount();
    srcFieldCount_ = srcFields->GetCount();
    for (int i = 0; i < destFieldCount_; ++i) {
        ComPtr<IKiroFieldSchema> to = destFields->GetItem(i);
        const TKiroFieldKind kind = to->GetFieldKind();
        // The key is left to the caller, which decides whether the identifier goes along; a
        // calculated field takes no copied value. A field skipped here keeps what the destination
        // record already holds.
        if (kind == fkKey || kind == fkCalculated || (kind == fkLink && !copyLinks)) continue;
        ComPtr<IKiroFieldSchema> from = srcFields->Find(to->GetName());
        if (!from || from->GetFieldKind() == fkCalculated) continue;
        // Only values are copied: a number by its value, an expression
        // (unless its text goes along) by the value it computes.
        const bool fromExpr = from->GetFieldKind() == fkExpression;
        const TKiroDataType fromType = from->GetDataType();
        const TKiroDataType toType = to->GetDataType();
        TMode mode = TMode::Text;
        // The first matching test decides, so the order matters: an expression counts as a float
        // whatever its declared type, unless its text is copied. An integer bound for a string or
        // memo field falls through to Text, as does a type with no test of its own.
        if (withExpr && fromExpr && kind == fkExpression) mode = TMode::Expression;
        else if (fromExpr || fromType == dtFloat) mode = TMode::Float;
        else if (fromType == dtInteger && toType != dtString && toType != dtMemo) mode = TMode::Integer;
        else if (fromType == dtBoolean) mode = TMode::Boolean;
        // Both fields must be plain values: a link or an expression goes through CopyPair and its
        // conversions even when the data types agree.
        const bool alike = kind == fkValue && from->GetFieldKind() == fkValue && StoredAlike(toType, fromType);
        pairs_.push_back(TPair{i, from->GetIndex(), mode, alike});
    }
}

bool TLumo4RecordCopy::IsFor(IKiroTable* destTable, IKiroTable* srcTable) const {
    // The pairs hold field positions, so the same tables with a different number of fields no
    // longer match and need a new pairing. Null tables never match, even for an object built with
    // null tables.
    return destTable == destTable_.Get() && srcTable == srcTable_.Get() && destTable && srcTable &&
           destTable->GetSchemas()->GetCount() == destFieldCount_ && srcTable->GetSchemas()->GetCount() == srcFieldCount_;
}

// Takes one destination field out of all later copies, for a caller that fills it itself; an index
// without a pair changes nothing.
void TLumo4RecordCopy::Leave(int destIndex) {
    std::erase_if(pairs_, [&](const TPair& pair) { return pair.To == destIndex; });
}

void TLumo4RecordCopy::Copy(IKiroRecord* dest, IKiroRecord* src, bool ignoreErrors) const {
    // When either record yields no TKiroRecord, even pairs stored alike take the way through the
    // interface below.
    TKiroRecord* const to = TKiroRecord::Own(dest);
    const TKiroRecord* const from = TKiroRecord::Own(src);
    for (const TPair& pair : pairs_) {
        // A value stored alike goes over without its text or number made
        // in between.
        if (pair.Alike && to && from) {
            to->CopyValue(pair.To, *from, pair.From);
            continue;
        }
        // Without `ignoreErrors` the first refused value ends the copy by its exception, and the
        // fields already copied keep their new values.
        if (!ignoreErrors) {
            CopyPair(dest, src, pair);
            continue;
        }
        // A value the field cannot take leaves it as it was.
        try {
            CopyPair(dest, src, pair);
        } catch (const EKiroError&) {
        }
    }
}

void TLumo4RecordCopy::CopyPair(IKiroRecord* dest, IKiroRecord* src, const TPair& pair) const {
    // A null in the source clears the destination field; it does not leave the old value standing.
    if (src->IsNullAt(pair.From)) return dest->SetNullAt(pair.To);
    switch (pair.Mode) {
        case TMode::Expression: return dest->SetExpressionAt(pair.To, src->GetExpressionAt(pair.From));
        case TMode::Float: return dest->SetAsFloatAt(pair.To, src->GetAsFloatAt(pair.From));
        case TMode::Integer: return dest->SetAsIntegerAt(pair.To, src->GetAsIntegerAt(pair.From));
        case TMode::Boolean: return dest->GetField(pair.To)->SetAsBoolean(src->GetField(pair.From)->GetAsBoolean());
        case TMode::Text: return dest->SetAsStringAt(pair.To, src->GetAsStringAt(pair.From));
    }
}

void AssignRecordOnlyValue(IKiroRecord* dest, IKiroRecord* src, bool keepDestID, bool copyLinks, bool ignoreErrors) {
    CopyFields(dest, src, keepDestID, copyLinks, ignoreErrors, false);
}

bool RecordHasField(IKiroRecord* rec, const std::string& name) { return rec && rec->FindField(name); }

// A field the record lacks counts as null. The record itself must not be null here, unlike in
// RecordHasField.
bool RecordFieldIsNull(IKiroRecord* rec, const std::string& name) {
    ComPtr<IKiroField> f = rec->FindField(name);
    return !f || f->IsNull();
}

// Links are copied here without a choice, and an expression's text goes along only where both
// fields are expressions.
void AssignRecordWithExpr(IKiroRecord* dest, IKiroRecord* src, bool keepDestID, bool ignoreErrors) {
    CopyFields(dest, src, keepDestID, true, ignoreErrors, true);
}

namespace {

void AppendCopy(IKiroTable* dest, IKiroRecord* src, bool keepDestID, bool ignoreErrors) {
    ComPtr<IKiroRecord> copy = dest->NewRecord();
    // The copy is filled before it joins the table, so a refused value that throws leaves no
    // half-filled row behind.
    CopyFields(copy.Get(), src, keepDestID, true, ignoreErrors, false);
    dest->Append(copy.Get());
}

}  // namespace

// Rows are appended one by one, so when a row throws, the rows before it stay in the destination.
void AssignTableOnlyDestExist(IKiroTable* dest, IKiroTable* src, bool keepDestID, bool ignoreErrors) {
    if (!dest || !src) return;
    for (int i = 0; i < src->GetRecordCount(); ++i) AppendCopy(dest, src->GetRecord(i).Get(), keepDestID, ignoreErrors);
}

void AssignViewOnlyDestExist(IKiroTable* dest, IKiroView* src, bool keepDestID, bool ignoreErrors) {
    if (!dest || !src) return;
    for (int i = 0; i < src->GetRecordCount(); ++i) AppendCopy(dest, src->GetRecord(i).Get(), keepDestID, ignoreErrors);
}

std::vector<std::int64_t> GetTableIDs(IKiroView* view) {
    std::vector<std::int64_t> ids;
    if (!view) return ids;
    ids.reserve(static_cast<std::size_t>(view->GetRecordCount()));
    for (int i = 0; i < view->GetRecordCount(); ++i) ids.push_back(view->GetRecord(i)->GetID());
    return ids;
}

// Gives 100 for "100m3", 0 for "0m" and -1 for "m3", so a caller can tell a missing factor from a
// written zero.
int GetUnitBasicFactor(const std::string& unit) {
    std::size_t start = 0;
    const std::size_t digits = FactorDigits(unit, start);
    if (digits == 0) return -1;
    return std::stoi(unit.substr(start, digits));
}

// A missing or zero factor becomes 1, so the result can be multiplied or divided by without a
// test.
int GetUnitFactor(const std::string& unit) {
    const int factor = GetUnitBasicFactor(unit);
    return factor <= 0 ? 1 : factor;
}

std::string GetNaturalUnit(const std::string& unit) {
    std::size_t start = 0;
    const std::size_t digits = FactorDigits(unit, start);
    if (digits == 0) return unit;
    // Digits beyond the nine that count as factor are skipped as well, so "1234567890m" gives "m"
    // and not "0m". Blanks after the number stay: "10 t" gives " t".
    std::size_t rest = start + digits;
    while (rest < unit.size() && unit[rest] >= '0' && unit[rest] <= '9') ++rest;
    return unit.substr(rest);
}

// Finds the last title that no other row names as its parent. With rows 5, 7 and 6 in that order
// and 6 the parent of 7, the search from the end passes over 6 and gives 7.
std::int64_t GetLeafTitleID(IKiroTable* titleTable, const std::string& parentField) {
    if (!titleTable || titleTable->GetRecordCount() == 0) return 0;
    std::set<std::int64_t> parents;
    for (int i = 0; i < titleTable->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> r = titleTable->GetRecord(i);
        if (!r->IsNull(parentField)) parents.insert(r->GetAsInteger(parentField));
    }
    for (int i = titleTable->GetRecordCount() - 1; i >= 0; --i) {
        const std::int64_t id = titleTable->GetRecord(i)->GetID();
        if (!parents.count(id)) return id;
    }
    // Reached only when each title is named as a parent, which takes a circle of links; the last
    // row is then given. An empty or missing table gives 0.
    return titleTable->GetRecord(titleTable->GetRecordCount() - 1)->GetID();
}
