/*
 * Imports the items of another project file into the open project, over emptied tables or in
 * addition to what is there. ChooseAndImport loads and checks the source and takes the user's
 * choices; Import prepares the titles, clears on request and runs one rule file through the
 * transfer engine. The engine calls back per record: one handler supplies resource copies, one
 * accepts or refuses a record and blanks its quantity, one corrects the copied fields. They share
 * field positions resolved once per table pair, the ID maps and the list of blanked values.
 * AfterTransfer works off the list and the maps, so it must follow the transfer.
 */
#include "Lumo4ImportProjFile.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "Lumo4CallFlags.h"
#include "Lumo4ProjFileRoutines.h"
#include "Lumo4Business.h"
#include "KiroExpression.h"
#include "KiroInPlace.h"
#include "KiroModel.h"
#include "KiroTransaction.h"
#include "Lumo4CommandBoundary.h"
#include "Lumo4Common.h"
#include "Lumo4EndImport.h"
#include "Lumo4ImportCore.h"
#include "Lumo4ImportSettingFrm.h"
#include "Lumo4ProjFileImportRun.h"
#include "Lumo4ProjectItems.h"
#include "PavoHostCalls.h"
#include "VelaApplication.h"
#include "VelaDialogs.h"

namespace {

constexpr const char* kBillModeDoneText =
    "分部分项工程量清单与措施项目清单导入成功！注意：在报表预览界面执行导入后，报表不会立即刷新！";
constexpr const char* kNormModeDoneText = "子目导入成功！注意：在报表预览界面执行导入后，报表不会立即刷新！";
constexpr const char* kOtherKindText = "只能导入相同类型的工程文件";
constexpr const char* kInstallationFeeCode = "安装费用";

// "(FIELD=value)" of a link field of a source record, for a message.
std::string LinkText(IKiroRecord* record, const char* field) {
    // A null link gives an empty value: "(ResID=)" for null, "(ResID=12)" for 12.
    return std::string("(") + field + "=" + (record->IsNull(field) ? "" : record->GetAsString(field)) + ")";
}

// How often a source record that must have one copy was copied, for a message.
std::string CopiesText(const TKiroRecordList& copies) {
    return "was copied " + std::to_string(copies.Count()) + " times, not once";
}

// Root title tables as qualified target names.
bool IsRootTitleTable(const std::string& name) {
    return name == "BusinessDB.FBFX:BQItemTitle" || name == "BusinessDB.FBFX:NormItemTitle" ||
           name == "BusinessDB.CSXM:MeasureItemTitle";
}

// The field and linked table of each of TTablePair's named copies.
constexpr std::pair<const char*, const char*> kNamedCopies[] = {
    {"BQRateLocked", ""}, {"LockedBQRate", ""}, {"OverHighStatType", "OverHighStatTypeDict"},
    {"OverHighFilterType", "OverHighFilterTypeDict"}, {"Quantity", ""}, {"AddiCode", ""}, {"_BudgetSupplyRate", ""},
    {"UnPriceableRes", ""}, {"BudgetBaseQuantity", ""}, {"MarketBaseQuantity", ""}, {"BookMark", ""},
    {"IsInteriorTrim", ""}, {"CustomProjectTypeID", ""}, {"NormSummaryFilterType", ""}, {"NormSummaryType", ""},
    {"SummaryNormItemTypeID", ""}, {"OrganizeMeasureType", ""}, {"OrganizeMeasureFilterType", ""},
    {"IsConcreteNorm", ""}, {"FBFXMainNormItemID", ""}, {"CSXMMainNormItemID", ""}, {"MainNormItemID", ""},
    {"IsComponentNormItem", ""}, {"FormboardTypeID", ""}};

// The field's position in the table, or -1.
int FieldAt(IKiroTable* table, const char* name) {
    // A null table also gives -1, so callers can pass a table they did not find.
    ComPtr<IKiroFieldSchema> field = table ? table->GetSchemas()->Find(name) : ComPtr<IKiroFieldSchema>();
    return field ? field->GetIndex() : -1;
}

// The table a link field leads to: of the field's own database first, else
// of any database of the model.
ComPtr<IKiroTable> LinkedTableOf(IKiroTable* table, IKiroFieldSchema* link) {
    const std::string name = link->GetLinkTable();
    ComPtr<IKiroDatabase> db = table->GetDatabase();
    if (name.empty() || !db) return {};
    if (ComPtr<IKiroTable> found = db->FindTable(name)) return found;
    if (ComPtr<IKiroModel> model = db->GetModel())
        for (int i = 0; i < model->GetDatabaseCount(); ++i)
            if (ComPtr<IKiroTable> found = model->GetDatabase(i)->FindTable(name)) return found;
    return {};
}


// The handlers leave out a write of what a field holds already: it would
// change nothing, and a record in its table would log it for the undo and
// tell its views. A field's form (its schema's kind and type) says when a
// value reads back as it was written.
using TFieldForm = TLumo4ImportProjFile::TFieldForm;

// ffOther is the cautious answer: the write helpers and HoldsSourceValue then do not treat the
// field as unchanged, so it is written. Expression fields end up there, and so do float links,
// because only a float value field is compared by its bits.
TFieldForm FormOf(IKiroFieldSchema* field) {
    const TKiroFieldKind kind = field->GetFieldKind();
    if (kind == fkKey) return TLumo4ImportProjFile::ffKey;
    if (kind != fkValue && kind != fkLink) return TLumo4ImportProjFile::ffOther;
    switch (field->GetDataType()) {
        case dtInteger: return TLumo4ImportProjFile::ffInteger;
        case dtBoolean: return TLumo4ImportProjFile::ffBoolean;
        case dtFloat: return kind == fkValue ? TLumo4ImportProjFile::ffFloat : TLumo4ImportProjFile::ffOther;
        case dtString:
        case dtMemo: return TLumo4ImportProjFile::ffText;
        default: return TLumo4ImportProjFile::ffOther;
    }
}

// The list follows the schema order, so a field's position is also the index of its form.
std::vector<TFieldForm> FormsOf(IKiroTable* table) {
    ComPtr<IKiroFieldSchemas> schemas = table->GetSchemas();
    std::vector<TFieldForm> forms;
    for (int i = 0; i < schemas->GetCount(); ++i) forms.push_back(FormOf(schemas->GetItem(i).Get()));
    return forms;
}

// A missing field (-1) counts as null. Handlers rely on this when they test a source position
// without first asking whether the source table has the field.
bool IsNullAt(IKiroRecord* rec, int index) { return index < 0 || TKiroFieldsAt(rec).IsNull(index); }

bool TableHolds(IKiroTable* table, std::int64_t id) {
    ComPtr<IKiroRecord> held;
    return KiroRecordIn(table, id, held) != nullptr;
}

// A field that holds no value keeps none (the key always holds one).
void WriteNullAt(IKiroRecord* rec, int index) {
    if (!TKiroFieldsAt(rec).IsNull(index)) rec->SetNullAt(index);
}

void WriteIntegerAt(IKiroRecord* rec, int index, std::int64_t value, TFieldForm form) {
    const TKiroFieldsAt fields(rec);
    // A null field is written even when the value is 0, since null and 0 are different contents. A
    // field that holds 7 and is to get 7 is left alone.
    if (form == TLumo4ImportProjFile::ffInteger && !fields.IsNull(index) && fields.Integer(index) == value) return;
    rec->SetAsIntegerAt(index, value);
}

void WriteFloatAt(IKiroRecord* rec, int index, double value, TFieldForm form) {
    // The bits are compared, not the numbers: 0.0 and -0.0 are equal as numbers but differ in
    // their bits, so that write still happens. A value that is infinite or not a number is passed
    // on to the write without a comparison.
    if (form == TLumo4ImportProjFile::ffFloat && std::isfinite(value) && !TKiroFieldsAt(rec).IsNull(index) &&
        std::bit_cast<std::uint64_t>(rec->GetAsFloatAt(index)) == std::bit_cast<std::uint64_t>(value))
        return;
    rec->SetAsFloatAt(index, value);
}

// SetAsStringAt of the source field's text (GetAsStringAt).
void CopyTextAt(IKiroRecord* target, int to, TFieldForm toForm, IKiroRecord* source, int from, TFieldForm fromForm) {
    std::string text = source->GetAsStringAt(from);
    // Texts are compared only between two text fields. A null target is written even when the text
    // is empty, so that it ends up as the write would leave it.
    if (toForm == TLumo4ImportProjFile::ffText && fromForm == TLumo4ImportProjFile::ffText &&
        !TKiroFieldsAt(target).IsNull(to) && target->GetAsStringAt(to) == text)
        return;
    target->SetAsStringAt(to, text);
}

// Whether the expression field at `index` holds `text` with the value that
// writing `text` would give it: then writing it again changes nothing. The
// transfer copies an expression with the value its source kept, which a
// write of the text evaluates anew. `last` keeps the text evaluated last
// and its value: the records of a table mostly repeat their texts.
bool HoldsEvaluatedExpression(double heldValue, std::string_view heldText, std::string_view text,
                              std::optional<std::pair<std::string, double>>& last) {
    // An empty text has no value to compare, so the caller writes it.
    if (TrimmedView(text).empty()) return false;
    // One remembered text is enough for runs of equal texts: three records with "2*3" in a row
    // evaluate it once. A different text replaces the entry, and a text that cannot be evaluated
    // clears it.
    if (!last || std::string_view(last->first) != text) {
        try {
            last.emplace(std::string(text), EvaluateKiroExpression(std::string(text)));
        } catch (const std::exception&) {
            last.reset();
            return false;  // the write reports it
        }
    }
    // Both parts must agree. A field with the text "2*3" and the value 6 is left alone, while the
    // same text with a kept value of 5 is written, so that it is evaluated again.
    return std::bit_cast<std::uint64_t>(last->second) == std::bit_cast<std::uint64_t>(heldValue) && heldText == text;
}

bool HoldsEvaluatedExpression(IKiroRecord* rec, int index, const std::string& text,
                              std::optional<std::pair<std::string, double>>& last) {
    if (rec->IsNullAt(index)) return false;
    const std::string held = rec->GetExpressionAt(index);
    return HoldsEvaluatedExpression(rec->GetAsFloatAt(index), held, text, last);
}

// ResetField by position.
void ResetFieldAt(IKiroRecord* rec, int index, TFieldForm form) {
    if (index < 0) return;
    // An integer goes back as it was: nothing changes.
    if (form == TLumo4ImportProjFile::ffInteger) return;
    // For the other forms the value goes out and comes back as an integer: a null field ends null,
    // any other ends with the integer it read as. The value has to be read before the field is
    // emptied.
    const bool wasNull = rec->IsNullAt(index);
    const std::int64_t value = rec->GetAsIntegerAt(index);
    rec->SetNullAt(index);
    if (!wasNull) rec->SetAsIntegerAt(index, value);
}

}  // namespace

TLumo4ImportProjFile::TLumo4ImportProjFile(ComPtr<IPavoExtension> ext, const TLumo4BuildPolicy& policy)
    : Ext(std::move(ext)), Policy(policy) {
    ComPtr<IPavoRegistry> registry = Ext->Registry();
    ComPtr<ILumo4ProjectParam> param = GetProjectParam(registry.Get());
    ProjectModel = param ? param->GetProjModel() : GetProjModel(Ext.Get());
    if (!ProjectModel) return;  // Execute says so
    // The presence of a bill-item table decides the mode for the object's whole life. It selects
    // the title and item tables, the rule file, the file filter and the final message, and the
    // source file must be of the same kind.
    BillMode = GetBQItemTable(ProjectModel.Get()) != nullptr;
    TradeSummaryTable = GetTradeSummaryTable(ProjectModel.Get());
    if (ComPtr<IKiroDatabase> db = GetBusinessDatabase(ProjectModel.Get()))
        GrossRateTempletDict = db->FindTable("GrossRateTempletDict");
    BQTradeSummaryTable = GetBQTradeSummaryTable(ProjectModel.Get());
    OptionTable = GetOptionTable(ProjectModel.Get());

    // Falls from the option to the first record to -1, which means there is no default. With the
    // option at 5, no record 5 and a first record with ID 1, the default is 1. The option is
    // checked against the table so that no norm item gets an ID that does not exist.
    DefaultTradeSummaryID = -1;
    if (TradeSummaryTable) {
        if (OptionTable && OptionTable->HasProperty("TradeSummaryID") && !OptionTable->IsNull("TradeSummaryID") &&
            TradeSummaryTable->FindRecord(OptionTable->GetAsInteger("TradeSummaryID")))
            DefaultTradeSummaryID = OptionTable->GetAsInteger("TradeSummaryID");
        else if (TradeSummaryTable->GetRecordCount() > 0)
            DefaultTradeSummaryID = TradeSummaryTable->GetRecord(0)->GetID();
    }
}

void TLumo4ImportProjFile::Execute(std::int32_t) {
    RunExecute(kImportFailedFormat, [&] {
        if (!ProjectModel) throw ELumo4ImportError(kNoOpenProject);
        RunProjectFileImport(ProjectModel.Get(), Ext->Registry().Get(), [this] { return ChooseAndImport(); },
                             BillMode ? kBillModeDoneText : kNormModeDoneText);
    });
}

std::string TLumo4ImportProjFile::GetFileFilter() const {
    return BillMode ? kLumoFileFilter : "Rimo9工程文件|*.Rimo9|所有文件|*.*";
}

// Returns false when a dialog is cancelled or the file is refused; Import is not reached then. The
// settings dialog comes after the file check, so its choices always belong to an accepted source.
bool TLumo4ImportProjFile::ChooseAndImport() {
    TOpenDialog dialog(nullptr);
    dialog.Filter = GetFileFilter();
    dialog.Options |= ofFileMustExist;
    if (!dialog.Execute()) return false;
    if (!LoadSourceProject(dialog.FileName)) return false;
    TLumo4ImportSettingForm form(nullptr);
    if (form.ShowModal() != mrOk) return false;
    // The first entry of the data setting means to clear, the second entry of the price setting
    // means to take the file's prices. With no entry selected ItemIndex is -1 and both flags are
    // false.
    ClearFirst = form.rgDataSetting->ItemIndex() == 0;
    UseImportedMarketPrices = form.rgMarketPrice->ItemIndex() == 1;
    Import();
    return true;
}

bool TLumo4ImportProjFile::LoadSourceProject(const std::string& fileName) {
    ComPtr<IKiroModel> model = OpenSourceProject(Ext->Registry().Get(), fileName);
    if (!model) return false;
    SourceModel = model;
    ComPtr<ILumo4ProjectParam> param = GetProjectParam(Ext->Registry().Get());
    const std::int64_t projectNormDB = param ? param->GetNormDBID() : 0;
    if (projectNormDB != GetOptionTable(model.Get())->GetAsInteger("NormDBID")) {
        ShowPrompt(kOtherNormDBText);
        return false;
    }
    // The kinds must match because the title tables, the item tables and the rule file are chosen
    // by this project's BillMode and then used on the source as well.
    if ((GetBQItemTable(SourceModel.Get()) != nullptr) != BillMode) {
        ShowPrompt(kOtherKindText);
        return false;
    }
    return true;
}

void TLumo4ImportProjFile::Import() {
    // Comes before the clearing because ClearTables reaches the measure items, and in norm mode
    // the norm items too, only through their titles. An item under no title would survive the
    // clearing.
    EnsureItemTitles();
    if (ClearFirst) {
        // The batch covers the clearing alone: the guard ends with this block, before the transfer
        // starts.
        TKiroBatchGuard batch(ProjectModel.Get());
        ClearTables();
    }
    RunTransfer(BillMode ? "LumoToLumo.xfr" : GetNormModeRuleName());
}

// The first row is not counted as a title of its own, so a table with one row has none. The same
// question is put to the source model, which works because LoadSourceProject accepts only a file
// of the same mode.
bool TLumo4ImportProjFile::HasItemTitles(IKiroModel* model) {
    ComPtr<IKiroTable> titles = BillMode ? GetBQItemTitleTable(model) : GetNormItemTitleTable(model);
    return titles && titles->GetRecordCount() > 1;
}

bool TLumo4ImportProjFile::HasMeasureItemTitles(IKiroModel* model) {
    ComPtr<IKiroTable> titles = GetMeasureItemTitleTable(model);
    return titles && titles->GetRecordCount() > 1;
}

// Gives items that exist without any title row of their own a new title to hang under. The item
// side and the measure side are judged separately, so one may get a title while the other is left
// alone. Empty item tables get none.
void TLumo4ImportProjFile::EnsureItemTitles() {
    IKiroModel* model = ProjectModel.Get();
    auto attachWhenUntitled = [&](bool titled, ComPtr<IKiroTable> titles, ComPtr<IKiroTable> items, const char* parent) {
        if (!titled && titles && items && items->GetRecordCount() > 0)
            AttachItemsToNewTitle(titles.Get(), items.Get(), parent);
    };
    if (BillMode) {
        attachWhenUntitled(HasItemTitles(model), GetBQItemTitleTable(model), GetBQItemTable(model), "BQItemTitleID");
    } else {
        attachWhenUntitled(HasItemTitles(model), GetNormItemTitleTable(model), GetBQNormItemTable(model), "NormItemTitleID");
        // In norm mode the measures are looked at only when the project has a measure norm item
        // table.
        if (!GetMeasureNormItemTable(model)) return;
    }
    attachWhenUntitled(HasMeasureItemTitles(model), GetMeasureItemTitleTable(model), GetMeasureItemTable(model),
                       "MeasureItemTitleID");
}

void TLumo4ImportProjFile::AttachItemsToNewTitle(IKiroTable* titleTable, IKiroTable* itemTable,
                                                 const std::string& parentField) {
    ComPtr<IKiroModel> model = titleTable->GetModel();
    TKiroBatchGuard batch(model.Get());
    // The items are first taken off whatever title they name, then the new title joins its table,
    // and the second loop hangs them under it. The detour over -1 keeps them apart from the title
    // rows while the table changes.
    for (int i = 0; i < itemTable->GetRecordCount(); ++i) itemTable->GetRecord(i)->SetAsInteger(parentField, -1);
    ComPtr<IKiroRecord> title = titleTable->NewRecord();
    // PID 0 places the new title directly under row 0.
    title->SetAsInteger("PID", 0);
    const std::int64_t id = title->GetID();
    titleTable->Append(title.Get());
    for (int i = 0; i < itemTable->GetRecordCount(); ++i) itemTable->GetRecord(i)->SetAsInteger(parentField, id);
}

void TLumo4ImportProjFile::ClearTables() {
    IKiroModel* model = ProjectModel.Get();
    // Emptying a table takes what hangs under its records with it (items
    // under titles, norm items under items, details under norm items).
    auto clear = [](ComPtr<IKiroTable> table) {
        if (table) table->ClearWithDetails();
    };
    if (BillMode) {
        clear(GetBQItemTable(model));
        clear(GetBQItemTitleTable(model));
        clear(GetMeasureItemTitleTable(model));
    } else {
        clear(GetNormItemTitleTable(model));
        clear(GetMeasureItemTitleTable(model));
    }
}

// The rule "RimoToRimoB.xfr" needs a measure norm item table on both sides; if either project
// lacks it the other rule is used. SourceModel must be loaded before this is called.
std::string TLumo4ImportProjFile::GetNormModeRuleName() {
    return GetMeasureNormItemTable(ProjectModel.Get()) && GetMeasureNormItemTable(SourceModel.Get()) ? "RimoToRimoB.xfr"
                                                                                                      : "RimoToRimoA.xfr";
}

void TLumo4ImportProjFile::RunTransfer(const std::string& ruleName) {
    // Each import starts afresh: nothing of an earlier run (perhaps rolled
    // back) is remapped or written again.
    FBFXIDMap.Clear();
    CSXMIDMap.Clear();
    TablePairs.clear();
    LastPair = nullptr;
    SourceKindTable = nullptr;
    DeferredFields.clear();
    DeferredTexts.clear();

    TKiroDataTransfer transfer(Ext->Module()->ModuleFolder() + ruleName);
    using namespace std::placeholders;
    // The two modes need different check handlers: after clearing, the source's root titles can
    // keep ID 0, while in append mode row 0 belongs to the project already and the source's root
    // has to be dropped or turned into an ordinary title.
    if (ClearFirst)
        transfer.OnCheckRecord = std::bind(&TLumo4ImportProjFile::AfterRecordTransferClear, this, _1, _2, _3, _4, _5);
    else
        transfer.OnCheckRecord = std::bind(&TLumo4ImportProjFile::AfterRecordTransferAppend, this, _1, _2, _3, _4, _5);
    transfer.OnRecordCopied = std::bind(&TLumo4ImportProjFile::FixTransferredRecord, this, _1, _2, _3);
    transfer.OnCreateTargetRecord = std::bind(&TLumo4ImportProjFile::CreateTargetRecord, this, _1, _2, _3, _4, _5, _6);
    transfer.OnTransferNotify = std::bind(&TLumo4ImportProjFile::TransferNotify, this, _1, _2, _3, _4, _5, _6);
    transfer.Execute(SourceModel.Get(), ProjectModel.Get(), kKeepTargets, kNewIDs, kTranslateLinks);
    // The pairs are keyed by table addresses, which mean nothing once another source model is
    // loaded, so they are dropped as soon as the engine is done. The ID maps and the deferred
    // values stay, because AfterTransfer still needs them.
    TablePairs.clear();
    LastPair = nullptr;
    SourceKindTable = nullptr;
    AfterTransfer();
}

void TLumo4ImportProjFile::AfterTransfer() {
    // The quantities blanked by the check handler are written back here, when the records of the
    // transfer are in place. Entry i of the texts belongs to entry i of the fields, so the two
    // lists must grow and be cleared together.
    for (std::size_t i = 0; i < DeferredFields.size(); ++i) {
        try {
            DeferredFields[i].As<IKiroField>()->SetAsString(DeferredTexts[i]);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            // The field keeps the value the transfer gave it.
            TraceSwallowed(("A deferred value \"" + DeferredTexts[i] + "\" was not written").c_str(), e.what());
        }
    }
    DeferredFields.clear();
    DeferredTexts.clear();
    // Done before the shared fix-up and the closing steps, so these already find links that hold
    // the project's IDs.
    RemapNormItemLinks();
    TImportFunctions::FixUpTransferredRecords(Ext.Get(), ProjectModel.Get(), Policy);
    ComPtr<IKiroPropTable> sourceOptions = GetOptionTable(SourceModel.Get());
    // The project's own steel quantity wins; the file's is taken only where the project has the
    // property but no value in it.
    if (OptionTable && OptionTable->HasProperty("ActualSteelQuantity") && OptionTable->IsNull("ActualSteelQuantity") &&
        sourceOptions && sourceOptions->HasProperty("ActualSteelQuantity"))
        OptionTable->SetAsString("ActualSteelQuantity", sourceOptions->GetAsString("ActualSteelQuantity"));
    // Inside the transaction: a failing steel step undoes the import.
    EndImport(Ext.Get(), Policy.ProjectImportEndsWithOtherCostRunner, ProjectModel.Get());
}

void TLumo4ImportProjFile::RemapNormItemLinks() {
    if (ComPtr<IKiroTable> normItems = GetBQNormItemTable(ProjectModel.Get())) {
        const int lead = FieldAt(normItems.Get(), "LeadNormItemID");
        const int main = FieldAt(normItems.Get(), "MainNormItemID");
        for (int i = 0; i < normItems->GetRecordCount(); ++i) {
            ComPtr<IKiroRecord> rec = normItems->GetRecord(i);
            // In append mode the table also holds the project's earlier norm items. If the map
            // says that source 12 became 340, an earlier item whose link is 12 means the project's
            // own 12 and must not be redirected.
            if (!IsImportedRecord(rec.Get(), FBFXIDMap)) continue;
            RemapIDFieldAt(rec.Get(), lead, FBFXIDMap);
            RemapIDFieldAt(rec.Get(), main, FBFXIDMap);
        }
    }
    // The measure side is given both maps, since a measure norm item can name a main norm item of
    // either part.
    RemapMeasureMainNormItemIDs(ProjectModel.Get(), FBFXIDMap, CSXMIDMap);
}

// ---------------------------------------------------------------- handlers

void TLumo4ImportProjFile::Defer(IKiroRecord* target, const char* fieldName) {
    ComPtr<IKiroField> field = target->FindField(fieldName);
    if (!field) return;
    DeferredFields.push_back(field);
    // The text has to be read before the field is emptied. A record without the field adds nothing
    // to either list.
    DeferredTexts.push_back(field->GetAsString());
    field->SetNull();
}

// Takes the quantity out of the new record and keeps it for AfterTransfer. Norm and bill items
// give up QuantityExpr, certain value lists give up Value. A pair that was never resolved has no
// positions, so its fields are looked up by name.
void TLumo4ImportProjFile::DeferQuantityExpressions(IKiroRecord* target, const TTablePair& pair) {
    if (!pair.target) {
        if (pair.deferQuantity) return Defer(target, "QuantityExpr");
        if (pair.deferValue) Defer(target, "Value");
        return;
    }
    // The field found once for the pair's records.
    if (pair.deferred < 0) return;
    ComPtr<IKiroField> field = target->GetField(pair.deferred);
    DeferredFields.push_back(field);
    DeferredTexts.push_back(field->GetAsString());
    field->SetNull();
}

// Answers whether a title may be imported. A title with another code passes at once; the one with
// the installation fee code passes only if the source has a norm item under it whose type is not
// the supplementary one.
bool TLumo4ImportProjFile::KeepInstallationFeeTitle(IKiroRecord* source) {
    ComPtr<IKiroField> code = source->FindField("Code");
    if (!code || code->GetAsString() != kInstallationFeeCode) return true;
    ComPtr<IKiroTable> normItems = GetBQNormItemTable(SourceModel.Get());
    if (!normItems) return false;
    char filter[128];
    // For title 12 the filter begins "(NormItemTitleID = 12) and (NormItemType <> ". Even with the
    // longest numbers it stays under 80 characters, so it fits the buffer.
    std::snprintf(filter, sizeof filter, "(%s = %lld) and (%s <> %d)", "NormItemTitleID",
                  static_cast<long long>(source->GetID()), "NormItemType", static_cast<int>(kNormItemTypeSupplementary));
    return normItems->CreateView(filter, 0, 0)->GetRecordCount() > 0;
}

void TLumo4ImportProjFile::TakeResourceCodeOfType300(TKiroDataTransfer& sender, IKiroRecord* target,
                                                     IKiroRecord* source, const TKiroDataTransferContext& context,
                                                     const TTablePair& pair) {
    // Only norm items of the divisional works are touched, and of these only the type-300 ones,
    // which stand for a resource. Their code is replaced by the code of the resource's copy, which
    // may differ from the one in the file.
    if (context.TargetTableName != "BusinessDB.FBFX:NormItem") return;
    if (pair.target && pair.source) {
        const int type = pair.sourceNormItemType;
        if (type < 0 || source->IsNullAt(type) || source->GetAsIntegerAt(type) != kNormItemTypeResource) return;
    } else {
        ComPtr<IKiroField> type = source->FindField("NormItemType");
        if (!type || type->IsNull() || type->GetAsInteger() != kNormItemTypeResource) return;
    }
    ComPtr<IKiroRecord> resource = RecordHasField(source, "ResID") ? source->GetLinkRecord("~ResID") : nullptr;
    // A type-300 norm item without its resource has no code to take, so the import is given up and
    // not continued with a wrong code.
    if (!resource)
        throw EProjFileDataError(source, "the type-300 norm item names no resource of the file " + LinkText(source, "ResID"));
    const TKiroRecordList copies = sender.GetTargetRecordList(resource.Get());
    // The resource must have been transferred before its norm item, and exactly once: with no copy
    // there is no code, and with two it would be unclear which one counts.
    if (copies.Count() != 1) throw EProjFileDataError(source, "the resource of the type-300 norm item " + CopiesText(copies));
    target->SetAsString("Code", copies.Items(0)->GetAsString("Code"));
}

void TLumo4ImportProjFile::AfterRecordTransferAppend(TKiroDataTransfer& sender, IKiroRecord* target,
                                                     const TKiroDataTransferContext& context, void*, bool& accept) {
    IKiroRecord* source = context.SourceRecord.Get();
    TTablePair& pair = PairOf(context, target, source);
    // Comes before the accept tests, so a quantity is blanked even if the record is refused
    // further down.
    DeferQuantityExpressions(target, pair);
    if (IsTitle(target)) {
        // The source's root row cannot become a second row 0, so it is turned into an ordinary
        // title under the project's row 0, with a neutral name and no code. It then holds the
        // items of a source that has no titles.
        if (source->GetID() == 0) {
            target->SetAsInteger("PID", 0);
            target->SetAsString("Description", "新的项目");
            target->SetAsString("Code", "");
            // If the source has titles of its own, this extra title is not needed and the root row
            // is refused. The check is made per part: bill or norm titles by HasItemTitles,
            // measure titles by HasMeasureItemTitles.
            const bool itemTitles = HasItemTitles(SourceModel.Get());
            if ((itemTitles && (context.SourceTableName == "BusinessDB.FBFX:BQItemTitle" ||
                                context.SourceTableName == "BusinessDB.FBFX:NormItemTitle")) ||
                (HasMeasureItemTitles(SourceModel.Get()) && context.SourceTableName == "BusinessDB.CSXM:MeasureItemTitle")) {
                accept = false;
                return;
            }
        }
        // With the source's root refused, its first-level titles have no copied parent. A source
        // title with PID 0 is therefore put directly under the project's row 0.
        if ((HasItemTitles(SourceModel.Get()) || HasMeasureItemTitles(SourceModel.Get())) &&
            RecordHasField(source, "PID") && source->GetAsInteger("PID") == 0)
            target->SetAsInteger("PID", 0);
        if (!KeepInstallationFeeTitle(source)) {
            accept = false;
            return;
        }
    }
    TakeResourceCodeOfType300(sender, target, source, context, pair);
    SetGrossRateTemplet(target, source);
}

void TLumo4ImportProjFile::AfterRecordTransferClear(TKiroDataTransfer& sender, IKiroRecord* target,
                                                    const TKiroDataTransferContext& context, void*, bool& accept) {
    IKiroRecord* source = context.SourceRecord.Get();
    TTablePair& pair = PairOf(context, target, source);
    // The qualified target name is compared once per resolved pair and the answers are kept. An
    // unresolved pair does not stand for one known table, so its answers are worked out again for
    // each record.
    if (!pair.targetNamed || !pair.target || !pair.source) {
        pair.rootTitle = IsRootTitleTable(context.TargetTableName);
        pair.fbfxNormItems = context.TargetTableName == "BusinessDB.FBFX:NormItem";
        pair.targetNamed = true;
    }
    // ClearTables has emptied the title tables, so ID 0 is free, and rows that refer to title 0
    // find their parent again.
    if (pair.rootTitle && source->GetID() == 0) target->SetID(0);
    DeferQuantityExpressions(target, pair);
    if (pair.title && !KeepInstallationFeeTitle(source)) {
        accept = false;
        return;
    }
    if (pair.fbfxNormItems) {
        if (TradeSummaryTable && pair.tradeSummary >= 0) {
            // The file's trade summary is kept when the project has a record with that ID,
            // otherwise the default is written. If there is no default either (-1), the field
            // stays as the transfer left it.
            if (TradeSummaryExists(source, pair.sourceTradeSummary))
                WriteIntegerAt(target, pair.tradeSummary, source->GetAsIntegerAt(pair.sourceTradeSummary),
                               pair.TargetForm(pair.tradeSummary));
            else if (DefaultTradeSummaryID != -1)
                WriteIntegerAt(target, pair.tradeSummary, DefaultTradeSummaryID, pair.TargetForm(pair.tradeSummary));
        }
        TakeResourceCodeOfType300(sender, target, source, context, pair);
    }
    // A table without the template field leaves it as it is.
    if (pair.grossRateTemplet >= 0) SetGrossRateTemplet(target, source, pair);
}

// Decides once, from the two field schemas, how a field is copied for the records of a table pair.
// A field missing on either side gives a copy that does nothing, so callers may ask for fields
// that only some projects have.
TLumo4ImportProjFile::TFieldCopy TLumo4ImportProjFile::ResolveFieldCopy(IKiroTable* target, IKiroTable* source,
                                                                        const char* field, const char* linkedTable) {
    TFieldCopy copy;
    ComPtr<IKiroFieldSchema> to = target->GetSchemas()->Find(field);
    ComPtr<IKiroFieldSchema> from = source->GetSchemas()->Find(field);
    if (!to || !from) return copy;
    copy.to = to->GetIndex();
    copy.from = from->GetIndex();
    copy.toForm = FormOf(to.Get());
    copy.fromForm = FormOf(from.Get());
    // A named linked table overrides the one in the schema and makes even a plain field a
    // reference. An empty linkedTable means none was named; the pointer itself must not be null. A
    // reference whose table is not found is not copied at all.
    if (to->GetFieldKind() == fkLink || *linkedTable) {
        const std::string tableName = *linkedTable ? std::string(linkedTable) : to->GetLinkTable();
        ComPtr<IKiroDatabase> db = target->GetDatabase();
        copy.linked = db && !tableName.empty() ? db->FindTable(tableName) : ComPtr<IKiroTable>();
        if (copy.linked) copy.mode = TFieldCopy::Reference;
        return copy;
    }
    const bool toExpr = to->GetFieldKind() == fkExpression;
    const bool fromExpr = from->GetFieldKind() == fkExpression;
    // The target decides: an expression field takes the source's expression, or its plain text
    // when the source is no expression. An expression copied into a plain field arrives as its
    // value's text.
    copy.mode = toExpr && fromExpr ? TFieldCopy::Expression : toExpr ? TFieldCopy::IntoExpression : TFieldCopy::Value;
    return copy;
}

void TLumo4ImportProjFile::Transfer(IKiroRecord* target, IKiroRecord* source, const char* field,
                                    const char* linkedTable) {
    Transfer(target, source, PairOf(target, source), field, linkedTable);
}

void TLumo4ImportProjFile::Transfer(IKiroRecord* target, IKiroRecord* source, TTablePair& pair, const char* field,
                                    const char* linkedTable) {
    // Without both tables there are no positions to work with, so the general routine finds the
    // field by name.
    if (!pair.target || !pair.source)
        return TransferFieldValue(target, source, field, linkedTable, TFieldTransferVariant::SameKind);
    TransferCopy(target, source, pair.CopyOf(field, linkedTable));
}

void TLumo4ImportProjFile::Transfer(IKiroRecord* target, IKiroRecord* source, TTablePair& pair,
                                    TTablePair::TNamedCopy name) {
    if (!pair.target || !pair.source)
        return TransferFieldValue(target, source, kNamedCopies[name].first, kNamedCopies[name].second,
                                  TFieldTransferVariant::SameKind);
    TransferCopy(target, source, pair.named[name]);
}

// A run is a stretch of neighbouring entries of kNamedCopies, with both ends included. Reordering
// that list or its enumerators changes which fields a run covers.
void TLumo4ImportProjFile::TransferRun(IKiroRecord* target, IKiroRecord* source, TTablePair& pair,
                                       const TTablePair::TRun& run) {
    // Mostly each field is null in both records, where each copy leaves it
    // as it is: the records' bits tell that for all at once.
    if (pair.runsMasked && TKiroFieldsAt(target).HoldsNoneOf(run.target) && TKiroFieldsAt(source).HoldsNoneOf(run.source)) return;
    for (int n = run.first; n <= run.last; ++n) Transfer(target, source, pair, static_cast<TTablePair::TNamedCopy>(n));
}

// Carries out one resolved copy. The early return for two nulls matters below: from there on, a
// null source means that the target holds something to be emptied.
void TLumo4ImportProjFile::TransferCopy(IKiroRecord* target, IKiroRecord* source, TFieldCopy& copy) {
    if (copy.mode == TFieldCopy::None) return;
    // Each copy makes the field null from a null source; a field that the
    // transfer left null already is not written again.
    const TKiroFieldsAt to(target), from(source);
    const bool sourceNull = from.IsNull(copy.from);
    if (sourceNull && to.IsNull(copy.to)) return;
    switch (copy.mode) {
        case TFieldCopy::None: return;
        case TFieldCopy::Reference:
            // A null reference names no record (not the one whose ID is 0).
            if (!sourceNull && TableHolds(copy.linked.Get(), from.Integer(copy.from))) {
                if (!HoldsSourceValue(copy, target, source)) target->SetAsStringAt(copy.to, source->GetAsStringAt(copy.from));
            } else {
                // Also reached by a reference to a record the project does not have: a source
                // value of 7 with no record 7 in the linked table becomes null, so no dangling
                // reference stays behind.
                WriteNullAt(target, copy.to);
            }
            return;
        case TFieldCopy::Expression: {
            // Read in place where the platform lets it: no text is made for
            // a field that keeps its value.
            double held = 0, kept = 0;
            std::string_view heldText, keptText;
            if (to.StoredExpression(copy.to, held, heldText) && from.InPlace() &&
                (from.StoredExpression(copy.from, kept, keptText) || sourceNull) &&
                HoldsEvaluatedExpression(held, heldText, keptText, copy.evaluated))
                return;
            // The way for records that cannot be read in place, and for fields that turned out to
            // differ: the text is fetched, compared once more and then written.
            const std::string text = source->GetExpressionAt(copy.from);
            if (HoldsEvaluatedExpression(target, copy.to, text, copy.evaluated)) return;
            try {
                target->SetExpressionAt(copy.to, text);
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception& e) {
                // The field keeps its value; the import goes on.
                TraceSwallowed(("The expression \"" + text + "\" was not taken").c_str(), e.what());
            }
            return;
        }
        // Unlike the case above, an error from this write is not caught here and goes on to the
        // caller.
        case TFieldCopy::IntoExpression: return target->SetExpressionAt(copy.to, source->GetAsStringAt(copy.from));
        case TFieldCopy::Value:
            if (sourceNull) return target->SetNullAt(copy.to);
            if (!HoldsSourceValue(copy, target, source)) target->SetAsStringAt(copy.to, source->GetAsStringAt(copy.from));
            return;
    }
}

bool TLumo4ImportProjFile::HoldsSourceValue(const TFieldCopy& copy, IKiroRecord* target, IKiroRecord* source) {
    // The source's text written into a field of the same form gives the
    // value the source holds (a Boolean as 0 or 1).
    const TKiroFieldsAt to(target), from(source);
    // Fields of different forms are not compared, and neither are nulls: false only means that the
    // caller has to write.
    if (copy.toForm != copy.fromForm || to.IsNull(copy.to) || from.IsNull(copy.from)) return false;
    switch (copy.toForm) {
        case ffInteger: return to.Integer(copy.to) == from.Integer(copy.from);
        // A Boolean is stored as 0 or 1, so a source that holds 5 agrees with a target that holds
        // 1.
        case ffBoolean: return to.Integer(copy.to) == (from.Integer(copy.from) != 0 ? 1 : 0);
        case ffText: return target->GetAsStringAt(copy.to) == source->GetAsStringAt(copy.from);
        // Floats take the write because the copy goes through text, which need not give back the
        // same bits.
        default: return false;
    }
}

bool TLumo4ImportProjFile::TradeSummaryExists(IKiroRecord* rec, const char* field) {
    return TradeSummaryTable && !RecordFieldIsNull(rec, field) && TradeSummaryTable->FindRecord(rec->GetAsInteger(field));
}

// False without a trade summary table, for a missing or null field, and for an ID the table does
// not have.
bool TLumo4ImportProjFile::TradeSummaryExists(IKiroRecord* rec, int field) {
    return TradeSummaryTable && !IsNullAt(rec, field) && TableHolds(TradeSummaryTable.Get(), TKiroFieldsAt(rec).Integer(field));
}

TLumo4ImportProjFile::TFieldCopy& TLumo4ImportProjFile::TTablePair::CopyOf(const char* field, const char* linkedTable) {
    auto matches = [&](const TCopyEntry& e) { return e.field == field && e.linkedTable == linkedTable; };
    // The handlers ask for the same fields in the same order for each record of a pair, so the
    // entry after the last hit is tried first. If the first record asks for A, B and C, they are
    // stored at 0 to 2 and nextCopy is 3; the next record finds A at 0 and B at 1 without a
    // search.
    if (nextCopy < copies.size() && matches(copies[nextCopy])) return copies[nextCopy++].copy;
    // The next record's first, after the last record's last.
    if (nextCopy == copies.size() && !copies.empty() && matches(copies[0])) {
        nextCopy = 1;
        return copies[0].copy;
    }
    // The order was broken, for instance by a field asked for under a condition. The search finds
    // the entry and the guess goes on from there.
    for (std::size_t i = 0; i < copies.size(); ++i)
        if (matches(copies[i])) {
            nextCopy = i + 1;
            return copies[i].copy;
        }
    // First request for this field: it is resolved now and kept for the later records.
    copies.push_back({field, linkedTable, ResolveFieldCopy(target, source, field, linkedTable)});
    nextCopy = copies.size();
    return copies.back().copy;
}

TLumo4ImportProjFile::TTablePair& TLumo4ImportProjFile::PairOf(const TKiroDataTransferContext& context,
                                                               IKiroRecord* target, IKiroRecord* source) {
    // The context names the records' tables: no table of a record is asked for.
    if (LastPair && context.TargetTable && LastPair->target == context.TargetTable &&
        LastPair->source == context.SourceTable)
        return *LastPair;
    return PairOf(target, source);
}

TLumo4ImportProjFile::TTablePair& TLumo4ImportProjFile::PairOf(IKiroRecord* target, IKiroRecord* source) {
    ComPtr<IKiroTable> targetTable = target->GetTable();
    ComPtr<IKiroTable> sourceTable = source->GetTable();
    if (LastPair && targetTable && sourceTable && LastPair->target == targetTable.Get() &&
        LastPair->source == sourceTable.Get())
        return *LastPair;
    const auto [it, fresh] = TablePairs.try_emplace({targetTable.Get(), sourceTable.Get()});
    // A record without a table gets a pair whose target and source stay unset. The handlers take
    // that as the sign to look fields up by name, so no position of such a pair may be used.
    if (fresh && targetTable && sourceTable) {
        it->second.target = targetTable.Get();
        it->second.source = sourceTable.Get();
        ResolveTablePair(it->second, targetTable.Get(), sourceTable.Get());
    }
    LastPair = &it->second;
    return it->second;
}

// Looks up by name, once for each pair of tables, what the handlers would otherwise look up for
// each record. Afterwards they work with positions and flags, which hold only for records of
// exactly these two tables.
void TLumo4ImportProjFile::ResolveTablePair(TTablePair& pair, IKiroTable* target, IKiroTable* source) {
    pair.name = target->GetName();
    pair.targetForms = FormsOf(target);
    pair.sourceForms = FormsOf(source);
    // Only the number is checked. Entry n must also be the field of enumerator n, so a new copy
    // has to be put at the same place in both lists.
    static_assert(std::size(kNamedCopies) == TTablePair::ncCount);
    for (std::size_t n = 0; n < TTablePair::ncCount; ++n)
        pair.named[n] = ResolveFieldCopy(target, source, kNamedCopies[n].first, kNamedCopies[n].second);
    pair.runsMasked = true;
    for (TTablePair::TRun& run : pair.runs)
        for (int n = run.first; n <= run.last; ++n) {
            const TFieldCopy& copy = pair.named[n];
            if (copy.mode == TFieldCopy::None) continue;
            // A 64-bit mask has no bit for a position from 64 on, and a key is never null. One
            // such field switches the masks off for the pair, and TransferRun then goes field by
            // field.
            if (copy.to >= 64 || copy.from >= 64 || copy.toForm == ffKey || copy.fromForm == ffKey) pair.runsMasked = false;
            else {
                // A field at position 3 sets bit 3, the value 8. Ones from several fields add up
                // to the mask that is tested against the record's filled fields in one step.
                run.target |= std::uint64_t{1} << copy.to;
                run.source |= std::uint64_t{1} << copy.from;
            }
        }
    pair.local = target->GetLocalName();
    pair.group = target->GetGroupName();
    pair.fbfx = pair.group == "FBFX";
    pair.csxm = pair.group == "CSXM";
    using TLocal = TTablePair::TLocal;
    const std::pair<const char*, TLocal> locals[] = {
        {"BQItem", TLocal::lcBQItem},           {"BQItemTitle", TLocal::lcBQItemTitle},
        {"NormItemTitle", TLocal::lcNormItemTitle}, {"MeasureItem", TLocal::lcMeasureItem},
        {"MeasureItemTitle", TLocal::lcMeasureItemTitle}, {"LMMDetail", TLocal::lcLMMDetail}};
    for (const auto& [text, kind] : locals)
        if (pair.local == text) pair.localKind = kind;
    pair.normItem = KiroSameText(pair.local, "NormItem");
    pair.bqItem = KiroSameText(pair.name, "FBFX:BQItem");
    pair.billItem = pair.bqItem || KiroSameText(pair.name, "CSXM:MeasureItem");
    pair.resource = KiroSameText(pair.name, "Resource");
    // Any table whose local name ends in "Title" counts, such as "BQItemTitle"; shorter names are
    // sorted out first so that the subtraction cannot wrap.
    pair.title = pair.local.size() >= 5 && KiroSameText(std::string_view(pair.local).substr(pair.local.size() - 5), "Title");
    pair.lmmDetail = KiroSameText(pair.name, "FBFX:LMMDetail");
    pair.deferQuantity = pair.normItem || KiroSameText(pair.local, "BQItem");
    // Under the wide policy any value list with an owner name before ".QuantityVarList" is
    // deferred, for instance "MeasureItem.QuantityVarList"; the search starts at 1 so that there
    // is at least one character before the dot. The narrow policy takes the bill items' list
    // alone.
    if (!pair.deferQuantity && target->GetTableKind() == tkValueList)
        pair.deferValue = Policy.DeferAnyQuantityVarList ? pair.local.find(".QuantityVarList", 1) != std::string::npos
                                                         : KiroSameText(pair.local, "BQItem.QuantityVarList");
    if (pair.deferQuantity) pair.deferred = FieldAt(target, "QuantityExpr");
    else if (pair.deferValue) pair.deferred = FieldAt(target, "Value");
    auto inBoth = [&](const char* name) { return FieldAt(target, name) >= 0 && FieldAt(source, name) >= 0; };
    pair.overHighStat = inBoth("OverHighStatType");
    pair.overHighFilter = inBoth("OverHighFilterType");
    pair.bookMark = inBoth("BookMark");
    // Positions from here on are -1 where a table lacks the field. Names that begin with "source"
    // are positions in the source table, the others up to detailNormItem in the target table;
    // using one on the other side's record would read an unrelated field.
    pair.grossRateTemplet = FieldAt(target, "GrossRateTempletID");
    pair.innerGrossRateTemplet = FieldAt(target, "InnerGrossRateTempletID");
    pair.estiStyle = FieldAt(target, "EstiStyle");
    pair.sourceGrossRateTemplet = FieldAt(source, "GrossRateTempletID");
    pair.tradeSummary = FieldAt(target, "TradeSummaryID");
    pair.normItemType = FieldAt(target, "NormItemType");
    pair.sourceTradeSummary = FieldAt(source, "TradeSummaryID");
    pair.sourceDBID = FieldAt(source, "DBID");
    pair.sourceNormItemType = FieldAt(source, "NormItemType");
    pair.pumping = FieldAt(target, "PumpingTypeID");
    pair.sourcePumping = FieldAt(source, "PumpingTypeID");
    pair.lead = FieldAt(target, "LeadNormItemID");
    pair.sourceLead = FieldAt(source, "LeadNormItemID");
    pair.linkVarInfo = FieldAt(target, "LinkVarInfo");
    pair.sourceLinkVarInfo = FieldAt(source, "LinkVarInfo");
    pair.residue = FieldAt(target, "ResidueFactor");
    pair.sourceResidue = FieldAt(source, "ResidueFactor");
    pair.customType = FieldAt(target, "CustomType");
    pair.sourceCustomType = FieldAt(source, "CustomType");
    pair.detailBQItem = FieldAt(target, "BQItemID");
    // Prepares the way from a detail over its norm item to the bill item, which FixBillModeRecord
    // follows for each detail. normItemBQItem is a position in the linked norm item table, not in
    // this pair's tables.
    if (ComPtr<IKiroFieldSchema> link = target->GetSchemas()->Find("NormItemID"); link && link->GetFieldKind() == fkLink) {
        pair.detailNormItem = link->GetIndex();
        pair.detailNormItems = LinkedTableOf(target, link.Get());
        pair.normItemBQItem = FieldAt(pair.detailNormItems.Get(), "BQItemID");
    }
}

// Runs as OnRecordCopied and picks the corrections by the kind of the target table. The steps for
// one kind come first, then those of bill mode, then the ones common to both modes.
void TLumo4ImportProjFile::FixTransferredRecord(TKiroDataTransfer&, IKiroRecord* target,
                                                const TKiroDataTransferContext& context) {
    IKiroRecord* source = context.SourceRecord.Get();
    TTablePair& pair = PairOf(context, target, source);
    using TLocal = TTablePair::TLocal;
    const TLocal local = pair.localKind;
    if (pair.normItem) CopyNormItemFields(target, source, pair);
    if (local == TLocal::lcMeasureItemTitle) CopyMeasureTitleFields(target, source);
    if (local == TLocal::lcMeasureItem) CopyMeasureItemFields(target, source);
    if (pair.bqItem && Policy.CopyBookMarkAndRateLocks) {
        Transfer(target, source, pair, TTablePair::ncBQRateLocked);
        Transfer(target, source, pair, TTablePair::ncLockedBQRate);
    }
    if (BillMode) FixBillModeRecord(target, source, pair);
    // Where both tables have the field: else the copy is none.
    if (pair.overHighStat) Transfer(target, source, pair, TTablePair::ncOverHighStatType);
    if (pair.overHighFilter) Transfer(target, source, pair, TTablePair::ncOverHighFilterType);
    if (local == TLocal::lcNormItemTitle || local == TLocal::lcBQItemTitle) Transfer(target, source, pair, TTablePair::ncQuantity);
    if (local == TLocal::lcMeasureItem || local == TLocal::lcMeasureItemTitle)
        Transfer(target, source, pair, TTablePair::ncAddiCode);
    // Has to follow FixBillModeRecord, which sets the template of a bill item: this step puts back
    // the value it finds.
    if (pair.billItem) ResetFieldAt(target, pair.grossRateTemplet, pair.TargetForm(pair.grossRateTemplet));
    if (pair.resource) {
        Transfer(target, source, pair, TTablePair::ncBudgetSupplyRate);
        Transfer(target, source, pair, TTablePair::ncUnPriceableRes);
    }
    if (local == TLocal::lcLMMDetail) {
        Transfer(target, source, pair, TTablePair::ncBudgetBaseQuantity);
        Transfer(target, source, pair, TTablePair::ncMarketBaseQuantity);
    }
}

void TLumo4ImportProjFile::CopyNormItemFields(IKiroRecord* target, IKiroRecord* source, TTablePair& pair) {
    (pair.fbfx ? FBFXIDMap : CSXMIDMap).Add(source->GetID(), target->GetID());
    const TKiroFieldsAt fields(target), from(source);
    // A missing, null or 0 NormItemType marks an ordinary norm item; other types get no custom
    // type.
    const bool realNormItem =
        pair.normItemType < 0 || fields.IsNull(pair.normItemType) || fields.Integer(pair.normItemType) == 0;
    if (realNormItem && !IsNullAt(source, pair.sourceDBID)) CopyCustomType(target, source, pair);
    // Re-setting an integer changes nothing, and the test before it reads only.
    const TFieldForm grossRateTemplet = pair.TargetForm(pair.grossRateTemplet);
    if (pair.grossRateTemplet >= 0 && grossRateTemplet != ffInteger && !target->IsNullAt(pair.grossRateTemplet) &&
        !target->GetAsStringAt(pair.grossRateTemplet).empty())
        ResetFieldAt(target, pair.grossRateTemplet, grossRateTemplet);
    if (pair.csxm) ResetFieldAt(target, pair.grossRateTemplet, grossRateTemplet);
    ResetFieldAt(target, pair.tradeSummary, pair.TargetForm(pair.tradeSummary));
    if (pair.pumping >= 0 && pair.sourcePumping >= 0) {
        // A null in the source has to overwrite what the transfer left, so null and value are
        // handled apart.
        if (from.IsNull(pair.sourcePumping)) WriteNullAt(target, pair.pumping);
        else WriteIntegerAt(target, pair.pumping, from.Integer(pair.sourcePumping), pair.TargetForm(pair.pumping));
    }
    if (TradeSummaryTable && pair.tradeSummary >= 0) {
        // A null or unknown trade summary is filled from the norm library or the default; one the
        // project knows is taken over unchanged.
        if (IsNullAt(source, pair.sourceTradeSummary)) FillTradeSummaryFromNormLibrary(target);
        else if (TradeSummaryExists(source, pair.sourceTradeSummary))
            WriteIntegerAt(target, pair.tradeSummary, from.Integer(pair.sourceTradeSummary),
                           pair.TargetForm(pair.tradeSummary));
        else FillTradeSummaryFromNormLibrary(target);
    }
    // This is still the file's ID. RemapNormItemLinks turns it into the ID of the copy once the
    // map is complete.
    if (pair.lead >= 0 && !IsNullAt(source, pair.sourceLead))
        WriteIntegerAt(target, pair.lead, from.Integer(pair.sourceLead), pair.TargetForm(pair.lead));
    if (pair.linkVarInfo >= 0 && pair.sourceLinkVarInfo >= 0)
        CopyTextAt(target, pair.linkVarInfo, pair.TargetForm(pair.linkVarInfo), source, pair.sourceLinkVarInfo,
                   pair.SourceForm(pair.sourceLinkVarInfo));
    TransferRun(target, source, pair, pair.runs[0]);
    if (pair.residue >= 0 && pair.sourceResidue >= 0) {
        const bool sourceNull = from.IsNull(pair.sourceResidue);
        // A null source leaves a null float field null.
        if (!sourceNull || pair.TargetForm(pair.residue) != ffFloat || !fields.IsNull(pair.residue)) {
            // Reading a null as a float gives a number, so the field is emptied again afterwards.
            // For a null source the write is made only where the target is filled or is no plain
            // float.
            WriteFloatAt(target, pair.residue, source->GetAsFloatAt(pair.sourceResidue), pair.TargetForm(pair.residue));
            if (sourceNull) target->SetNullAt(pair.residue);
        }
    }
    TransferRun(target, source, pair, pair.runs[1]);
}

void TLumo4ImportProjFile::CopyCustomType(IKiroRecord* target, IKiroRecord* source, const TTablePair& pair) {
    // The business routine finds both fields by name for every record; it
    // runs itself only when it is traced.
    if (HostTracing() || !pair.target || !pair.source) return DealNormItemCustomType(Ext->Registry().Get(), target, source);
    if (pair.customType < 0 || pair.sourceCustomType < 0) return;
    if (source->IsNullAt(pair.sourceCustomType)) WriteNullAt(target, pair.customType);
    else CopyTextAt(target, pair.customType, pair.TargetForm(pair.customType), source, pair.sourceCustomType,
                    pair.SourceForm(pair.sourceCustomType));
}

void TLumo4ImportProjFile::CopyMeasureTitleFields(IKiroRecord* target, IKiroRecord* source) {
    if (RecordHasField(target, "TradeSummaryID") && RecordHasField(source, "TradeSummaryID")) {
        // Emptied first, so that an ID the project's trade summary table does not know ends as
        // null and not as whatever the transfer left.
        target->SetNull("TradeSummaryID");
        if (TradeSummaryExists(source, "TradeSummaryID"))
            target->SetAsInteger("TradeSummaryID", source->GetAsInteger("TradeSummaryID"));
    }
    Transfer(target, source, "MeasureItemTitleTypeID");
}

void TLumo4ImportProjFile::CopyMeasureItemFields(IKiroRecord* target, IKiroRecord* source) {
    Transfer(target, source, "TradeSummaryID");
    Transfer(target, source, "OrgMeasureItemType");
    // The three shares are copied as text, without the null test that Transfer makes.
    for (const char* f : {"LaborApportion", "MaterialApportion", "MachineApportion"})
        if (RecordHasField(target, f) && RecordHasField(source, f)) target->SetAsString(f, source->GetAsString(f));
    Transfer(target, source, "MeasureItemTypeID");
    if (RecordHasField(target, "CostType") && RecordHasField(source, "CostType")) {
        if (source->IsNull("CostType")) target->SetNull("CostType");
        else target->SetAsInteger("CostType", source->GetAsInteger("CostType"));
    }
}

void TLumo4ImportProjFile::FixBillModeRecord(IKiroRecord* target, IKiroRecord* source, TTablePair& pair) {
    // A detail must name the same bill item as the norm item it hangs under. With a norm item
    // under bill item 20, a detail that is null or names another is set to 20; a norm item without
    // a bill item empties the detail's field.
    if (pair.lmmDetail && pair.detailBQItem >= 0) {
        // A detail's bill item is its norm item's.
        const TKiroFieldsAt detail(target);
        ComPtr<IKiroRecord> held;
        IKiroRecord* normItem = nullptr;
        if (pair.detailNormItem < 0) normItem = (held = target->GetLinkRecord("~NormItemID")).Get();  // the platform's error
        else if (pair.detailNormItems && !detail.IsNull(pair.detailNormItem))
            normItem = KiroRecordIn(pair.detailNormItems.Get(), detail.Integer(pair.detailNormItem), held);
        // The transfer has mostly linked the detail to that bill item already.
        if (normItem && pair.normItemBQItem >= 0) {
            const TKiroFieldsAt fields(normItem);
            if (fields.IsNull(pair.normItemBQItem)) {
                if (!detail.IsNull(pair.detailBQItem)) target->SetNullAt(pair.detailBQItem);
            } else if (const std::int64_t item = fields.Integer(pair.normItemBQItem);
                       detail.IsNull(pair.detailBQItem) || detail.Integer(pair.detailBQItem) != item) {
                target->SetAsIntegerAt(pair.detailBQItem, item);
            }
        }
    }
    // Bill items have a trade summary table of their own, so the ID is tested there and not in
    // TradeSummaryTable. An unknown ID leaves the field as it is.
    if (pair.bqItem && pair.tradeSummary >= 0 && BQTradeSummaryTable && !IsNullAt(source, pair.sourceTradeSummary) &&
        BQTradeSummaryTable->FindRecord(source->GetAsIntegerAt(pair.sourceTradeSummary)))
        target->SetAsIntegerAt(pair.tradeSummary, source->GetAsIntegerAt(pair.sourceTradeSummary));
    if (pair.localKind == TTablePair::lcBQItemTitle) Transfer(target, source, pair, TTablePair::ncBQRateLocked);
    if (pair.localKind == TTablePair::lcBQItem) SetGrossRateTemplet(target, source, pair);
    if (Policy.CopyBookMarkAndRateLocks && pair.bookMark) Transfer(target, source, pair, TTablePair::ncBookMark);
}

void TLumo4ImportProjFile::SetGrossRateTemplet(IKiroRecord* dest, IKiroRecord* src) {
    SetGrossRateTempletOf(dest, src, GrossRateTempletDict.Get(), OptionTable.Get(), TFieldTransferVariant::SameKind);
}

// Takes the file's template if the project has it, otherwise one from the options. Say the file
// names 9, the project has no 9, and the options give 3 in general and 4 for measures: a
// divisional record gets 3, a measure record with EstiStyle 2 gets 4, and another measure record
// keeps its value.
void TLumo4ImportProjFile::SetGrossRateTemplet(IKiroRecord* dest, IKiroRecord* src, const TTablePair& pair) {
    if (!pair.target || !pair.source) return SetGrossRateTemplet(dest, src);
    IKiroTable* dict = GrossRateTempletDict.Get();
    const int to = pair.grossRateTemplet;
    if (!dict || to < 0) return;
    // The inner template of a bill or measure item is emptied in any case, even when the record's
    // own template is found.
    if (pair.billItem && pair.innerGrossRateTemplet >= 0) WriteNullAt(dest, pair.innerGrossRateTemplet);
    const int from = pair.sourceGrossRateTemplet;
    // An empty source field is a choice in itself and is kept as null; the options are asked only
    // for a template the project does not know or a source without the field.
    if (from >= 0 && src->IsEmptyAt(from)) return WriteNullAt(dest, to);
    if (from >= 0 && !src->IsNullAt(from) && dict->FindRecord(src->GetAsIntegerAt(from)))
        return dest->SetAsIntegerAt(to, src->GetAsIntegerAt(from));
    // A null option names no template: the record keeps its value.
    IKiroPropTable* options = OptionTable.Get();
    if (!options || !options->HasProperty("GrossRateTempletID") || options->IsNull("GrossRateTempletID")) return;
    const std::int64_t fallback = options->GetAsInteger("GrossRateTempletID");
    if (pair.group == "FBFX") {
        dest->SetAsIntegerAt(to, fallback);
    } else if (pair.group == "CSXM" && pair.estiStyle >= 0 && !dest->IsNullAt(pair.estiStyle) &&
               dest->GetAsIntegerAt(pair.estiStyle) == 2) {
        const bool own = options->HasProperty("CSXMGrossRateTempletID") && !options->IsNull("CSXMGrossRateTempletID");
        dest->SetAsIntegerAt(to, own ? options->GetAsInteger("CSXMGrossRateTempletID") : fallback);
    }
}

// Asks the norm library first and then takes the default, provided the field is still null. A
// record whose table has no DBID field gets neither.
void TLumo4ImportProjFile::FillTradeSummaryFromNormLibrary(IKiroRecord* rec) {
    if (!RecordHasField(rec, "DBID")) return;
    std::int64_t id = -1;
    // The library is asked only for a record that comes from one (DBID is set) and does not stand
    // for a resource (ResID is null).
    if (!rec->IsNull("DBID") && RecordFieldIsNull(rec, "ResID") &&
        LibraryTradeSummaryID(Ext->Registry().Get(), rec, TradeSummaryTable.Get(), id))
        rec->SetAsInteger("TradeSummaryID", id);
    if (rec->IsNull("TradeSummaryID") && DefaultTradeSummaryID != -1)
        rec->SetAsInteger("TradeSummaryID", DefaultTradeSummaryID);
}

// The kind is worked out once per source table and kept for its following records, so it must
// depend on the table alone. RunTransfer forgets the table before and after a transfer.
TLumo4ImportProjFile::TSourceKind TLumo4ImportProjFile::SourceKindOf(IKiroRecord* source) {
    // The platform's own record names its table without a reference taken.
    if (TKiroRecord* own = TKiroRecord::Own(source); own && own->Table() && own->Table() == SourceKindTable)
        return SourceKind;
    ComPtr<IKiroTable> table = source->GetTable();
    if (!table) return TSourceKind::Other;
    if (table.Get() != SourceKindTable) {
        SourceKind = IsResource(source) ? TSourceKind::Resource
                     : IsMixResLMM(source) ? TSourceKind::MixResLMM
                                           : TSourceKind::Other;
        SourceKindTable = table.Get();
    }
    return SourceKind;
}

// Runs as OnCreateTargetRecord and supplies the target itself for resources and for mixed-resource
// lines that exist already. For any other record the parameters are left untouched and the engine
// goes its normal way.
void TLumo4ImportProjFile::CreateTargetRecord(TKiroDataTransfer& sender, IKiroRecord* source, IKiroTable* targetTable,
                                              ComPtr<IKiroRecord>& target, bool& handled, bool& fill) {
    const TSourceKind kind = SourceKindOf(source);
    if (kind == TSourceKind::Resource) {
        // Read before the source's DBID is emptied below, because the finished copy gets it back.
        const bool hadDBID = !RecordFieldIsNull(source, "DBID");
        const std::int64_t dbid = hadDBID ? source->GetAsInteger("DBID") : 0;
        // Changes to the loaded source model only; it is never saved.
        if (UseImportedMarketPrices && RecordHasField(source, "DBID")) source->SetNull("DBID");
        for (const char* f : {"PrimaryMaterialID", "OSMKindID"})
            if (RecordHasField(source, f)) source->SetNull(f);
        ComPtr<IKiroTable> sourceTable = source->GetTable();
        // The replicating handler supplies the project's record for this resource. With the file's
        // market prices wanted it sees the source without a DBID; the two links emptied above are
        // never seen by it.
        target = TLumo4ImportResReplicatingHandler::Execute(source, sourceTable->GetModel().Get(), ProjectModel.Get());
        DealResourceCustomType(Ext->Registry().Get(), target.Get(), source);
        handled = true;
        fill = false;
        // Gives the copy the DBID the source had before, or null if it had none.
        if (UseImportedMarketPrices && RecordHasField(target.Get(), "DBID")) {
            if (hadDBID) target->SetAsInteger("DBID", dbid);
            else target->SetNull("DBID");
        }
        return;
    }
    if (kind == TSourceKind::MixResLMM) {
        ComPtr<IKiroRecord> master = source->GetLinkRecord("~MasterResID");
        ComPtr<IKiroRecord> component = source->GetLinkRecord("~ResID");
        // A mixed-resource line joins a master and a component. If the file lacks either of them
        // there is nothing to join, and the import fails with a message that names the broken
        // link.
        if (!master)
            throw EProjFileDataError(source, "the mixed resource names no master resource of the file " +
                                                 LinkText(source, "MasterResID"));
        if (!component)
            throw EProjFileDataError(source, "the mixed resource names no component resource of the file " +
                                                 LinkText(source, "ResID"));
        // Both resources must have been transferred before this line, each exactly once, since
        // their new IDs are the key of the search below.
        const TKiroRecordList masters = sender.GetTargetRecordList(master.Get());
        const TKiroRecordList components = sender.GetTargetRecordList(component.Get());
        if (masters.Count() != 1) throw EProjFileDataError(source, "the master resource " + CopiesText(masters));
        if (components.Count() != 1) throw EProjFileDataError(source, "the component resource " + CopiesText(components));
        // The project may hold this mixture already. If the master became 40 and the component 41,
        // a line with 40 and 41 is reused, so that the component is not counted twice; if there is
        // none, the engine creates it.
        ComPtr<IKiroRecord> existing = targetTable->Locate(
            "MasterResID;ResID", {std::to_string(masters.Items(0)->GetID()), std::to_string(components.Items(0)->GetID())});
        if (existing) {
            target = existing;
            handled = true;
            fill = false;
        }
    }
}

// Connected in RunTransfer but does nothing: the engine's progress is neither shown nor
// interrupted.
void TLumo4ImportProjFile::TransferNotify(TKiroDataTransfer&, int, const std::string&, int, bool&,
                                          const TKiroDataTransferContext&) {}
