/*
 * Replaces the open project's norm items by those of a source project file, driven by a rule file
 * of the transfer engine. Import clears first, then picks the rule, and RunTransfer hooks two
 * callbacks into the engine: one adjusts a record when it is checked, the other copies further
 * fields and fills the maps from source to target IDs. RemapMainNormItemIDs reads these maps, so
 * it has to run after the transfer. SourceModel must be set before Import is called.
 */
#include "Lumo4ImportLumoProjFile.h"

#include <stdexcept>

#include "Lumo4CallFlags.h"
#include "ImportLumoFrm.h"
#include "Lumo4ProjFileRoutines.h"
#include "Lumo4Business.h"
#include "Lumo4CommandBoundary.h"
#include "Lumo4Common.h"
#include "Lumo4EndImport.h"
#include "Lumo4ImportCore.h"
#include "Lumo4ProjFileImportRun.h"
#include "VelaApplication.h"
#include "VelaDialogs.h"

namespace {

constexpr const char* kDoneText = "分部分项与措施项目内子目导入成功！注意：在报表预览界面执行导入后，报表不会立即刷新！";

// Deletes every title row below the first whose "PID" is not null (every
// title but the root rows and the first row), with what hangs under them.
void DeleteTitleRows(IKiroTable* titles) {
    if (!titles) return;
    std::vector<std::int64_t> ids;
    // Starts at 1, so the first row stays whatever its PID is. The IDs are collected before
    // anything is deleted, because a deletion would shift the positions this loop counts on.
    for (int i = titles->GetRecordCount() - 1; i >= 1; --i) {
        ComPtr<IKiroRecord> title = titles->GetRecord(i);
        if (!title->IsNull("PID")) ids.push_back(title->GetID());
    }
    titles->DeleteWithDetails(ids);
}

}  // namespace

TLumo4ImportLumoProjFile::TLumo4ImportLumoProjFile(ComPtr<IPavoExtension> ext, const TLumo4BuildPolicy& policy)
    : Ext(std::move(ext)), Policy(policy) {
    ComPtr<ILumo4ProjectParam> param = GetProjectParam(Ext->Registry().Get());
    // The project parameter object is asked first and the extension is the fallback. Without a
    // model the constructor ends early and the tables stay null.
    ProjectModel = param ? param->GetProjModel() : GetProjModel(Ext.Get());
    if (!ProjectModel) return;  // Execute says so
    if (ComPtr<IKiroDatabase> db = GetBusinessDatabase(ProjectModel.Get())) {
        TradeSummaryTable = db->FindTable("TradeSummary");
        GrossRateTempletDict = db->FindTable("GrossRateTempletDict");
    }
    ProjectNormDBID = param ? param->GetNormDBID() : 0;
    HasMeasureNormItems = GetMeasureNormItemTable(ProjectModel.Get()) != nullptr;
}

void TLumo4ImportLumoProjFile::Execute(std::int32_t) {
    RunExecute(kImportFailedFormat, [&] {
        if (!ProjectModel) throw ELumo4ImportError(kNoOpenProject);
        RunProjectFileImport(ProjectModel.Get(), Ext->Registry().Get(), [this] { return ChooseAndImport(); },
                             kDoneText);
    });
}

// Returns false when a dialog is cancelled or the file is refused, and Import is not reached then.
// The file is loaded before the options are shown, so a refused file never brings up the second
// dialog.
bool TLumo4ImportLumoProjFile::ChooseAndImport() {
    TOpenDialog dialog(nullptr);
    dialog.Filter = kLumoFileFilter;
    dialog.Options |= ofFileMustExist;
    if (!dialog.Execute()) return false;
    if (!LoadSourceProject(dialog.FileName)) return false;
    TImportLumoDataForm form(nullptr, SourceAccepted);
    if (form.ShowModal() != mrOk) return false;
    ImportMeasures = form.cbImportMeasure->Checked();
    Import();
    return true;
}

bool TLumo4ImportLumoProjFile::LoadSourceProject(const std::string& fileName) {
    ComPtr<IKiroModel> model = OpenSourceProject(Ext->Registry().Get(), fileName);
    if (!model) return false;
    SourceModel = model;
    // Both projects must name the same norm library. Without a project parameter object
    // ProjectNormDBID is 0, so only a file whose NormDBID reads as 0 passes.
    if (GetOptionTable(model.Get())->GetAsInteger("NormDBID") != ProjectNormDBID) {
        ShowPrompt(kOtherNormDBText);
        return false;
    }
    SourceAccepted = true;
    return true;
}

// Without measures only the divisional works are transferred. With measures the project's own
// tables decide: if it has a measure norm item table both parts go to their own place, otherwise
// the rule "AllToFBFX.xfr" is used and the measure norm items land in the divisional works.
void TLumo4ImportLumoProjFile::Import() {
    ClearNormItems();
    if (!ImportMeasures) TransferDivisionalWorks();
    else if (HasMeasureNormItems) TransferAll();
    else TransferAllToDivisionalWorks();
    AfterTransfer();
}

void TLumo4ImportLumoProjFile::ClearNormItems() {
    IKiroModel* model = ProjectModel.Get();
    // Emptying a norm-item table takes the norm items' details with it.
    if (ComPtr<IKiroTable> normItems = GetBQNormItemTable(model)) normItems->ClearWithDetails();
    DeleteTitleRows(GetNormItemTitleTable(model).Get());
    // The measure side is emptied only when it is about to be refilled; otherwise the project's
    // measures stay as they are.
    if (!HasMeasureNormItems || !ImportMeasures) return;
    if (ComPtr<IKiroTable> normItems = GetMeasureNormItemTable(model)) normItems->ClearWithDetails();
    DeleteTitleRows(GetMeasureItemTitleTable(model).Get());
}

// ClearNormItems leaves the first title row standing, while this empties the whole table.
// TransferAll needs that, because AfterRecordTransfer gives the copy of the source title with ID 0
// the same ID 0.
void TLumo4ImportLumoProjFile::ClearMeasureItemTitles() {
    if (ComPtr<IKiroTable> titles = GetMeasureItemTitleTable(ProjectModel.Get())) titles->ClearWithDetails();
}

void TLumo4ImportLumoProjFile::RunTransfer(const std::string& ruleName) {
    // Each import starts afresh: nothing of an earlier (perhaps rolled back)
    // run is remapped again.
    FBFXIDMap.Clear();
    CSXMIDMap.Clear();
    TKiroDataTransfer transfer(Ext->Module()->ModuleFolder() + ruleName);
    using namespace std::placeholders;
    transfer.OnCheckRecord = std::bind(&TLumo4ImportLumoProjFile::AfterRecordTransfer, this, _1, _2, _3, _4, _5);
    transfer.OnRecordCopied = std::bind(&TLumo4ImportLumoProjFile::FixTransferredRecord, this, _1, _2, _3);
    transfer.Execute(SourceModel.Get(), ProjectModel.Get(), kKeepTargets, kNewIDs, kTranslateLinks);
}

// Runs as OnCheckRecord. The accept flag is left unnamed and untouched, so no record is refused
// here.
void TLumo4ImportLumoProjFile::AfterRecordTransfer(TKiroDataTransfer&, IKiroRecord* target,
                                                   const TKiroDataTransferContext& context, void*, bool&) {
    IKiroRecord* source = context.SourceRecord.Get();
    // ClearNormItems has deleted the project's lower titles, so the copies are put under title 0
    // and not under a title of the source.
    if (context.TargetTableName == "BusinessDB.FBFX:NormItem") target->SetAsInteger("NormItemTitleID", 0);
    if (IsNormItem(target) && RecordHasField(target, "QuantityExpr") && RecordHasField(source, "QuantityExpr"))
        target->SetExpression("QuantityExpr", source->GetAsString("QuantityExpr"));
    if (context.TargetTableName == "BusinessDB.Resource" && !RecordFieldIsNull(source, "MixResTypeID") &&
        RecordHasField(target, "MixResTypeID"))
        target->SetAsInteger("MixResTypeID", source->GetAsInteger("MixResTypeID"));
    // The copies get new IDs, but title 0 has to stay 0 for the rows that refer to it.
    if (target->GetTable()->GetLocalName() == "MeasureItemTitle" && source->GetID() == 0) target->SetID(0);
    ComPtr<IKiroPropTable> options = GetOptionTable(ProjectModel.Get());
    SetGrossRateTempletOf(target, source, GrossRateTempletDict.Get(), options.Get(), TFieldTransferVariant::NormItem);
}

void TLumo4ImportLumoProjFile::Transfer(IKiroRecord* target, IKiroRecord* source, const char* field,
                                        const char* linkedTable) {
    TransferFieldValue(target, source, field, linkedTable, TFieldTransferVariant::NormItem);
}

// Runs as OnRecordCopied, after the engine has filled the target. Custom types are handled only
// for records whose source has a DBID.
void TLumo4ImportLumoProjFile::FixTransferredRecord(TKiroDataTransfer&, IKiroRecord* target,
                                                    const TKiroDataTransferContext& context) {
    IKiroRecord* source = context.SourceRecord.Get();
    IPavoRegistry* registry = Ext->Registry().Get();
    const std::string local = target->GetTable()->GetLocalName();
    if (IsRealNormItem(target) && !RecordFieldIsNull(source, "DBID")) DealNormItemCustomType(registry, target, source);
    else if (IsResource(target) && !RecordFieldIsNull(source, "DBID")) DealResourceCustomType(registry, target, source);
    if (IsNormItem(target)) CopyNormItemFields(target, source);
    Transfer(target, source, "OverHighStatType", "OverHighStatTypeDict");
    Transfer(target, source, "OverHighFilterType", "OverHighFilterTypeDict");
    if (local == "MeasureItem" && RecordHasField(target, "GrossRateTempletID")) {
        if (!RecordFieldIsNull(target, "EstiStyle") && target->GetAsInteger("EstiStyle") == 2) {
            ComPtr<IKiroPropTable> options = GetOptionTable(ProjectModel.Get());
            if (options && options->HasProperty("CSXMGrossRateTempletID") && !options->IsNull("CSXMGrossRateTempletID")) {
                const std::int64_t own = options->GetAsInteger("CSXMGrossRateTempletID");
                // When the field already holds the option's template it is emptied first, so the
                // write below goes from null to the ID and not over the same ID.
                if (!target->IsNull("GrossRateTempletID") && target->GetAsInteger("GrossRateTempletID") == own)
                    target->SetNull("GrossRateTempletID");
                target->SetAsInteger("GrossRateTempletID", own);
            }
        } else {
            ResetField(target, "GrossRateTempletID");
        }
    }
    if (IsMeasureItem(target)) Transfer(target, source, "OrgMeasureItemType");
    if (local == "MeasureItemTitle") Transfer(target, source, "MeasureItemTitleTypeID");
    if (local == "MeasureItem") Transfer(target, source, "MeasureItemTypeID");
    if (local == "Resource")
        for (const char* f : {"SWCID", "PumpingMixRes", "_BudgetSupplyRate", "UnPriceableRes"}) Transfer(target, source, f);
    if (local == "LMMDetail") {
        Transfer(target, source, "BudgetBaseQuantity");
        Transfer(target, source, "MarketBaseQuantity");
    }
    ComPtr<IKiroTable> sourceTable = source->GetTable();
    // A measure norm item without code, description and unit is an empty row and is not kept. This
    // has to stay the last step, since the steps above still write to the target.
    if (sourceTable && KiroSameText(sourceTable->GetName(), "CSXM:NormItem") && RecordFieldIsNull(target, "Code") &&
        RecordFieldIsNull(target, "Description") && RecordFieldIsNull(target, "Unit"))
        target->Delete();
}

void TLumo4ImportLumoProjFile::CopyNormItemFields(IKiroRecord* target, IKiroRecord* source) {
    // The source's group decides: measure norm items copied into the
    // divisional works stay measure norm items to the main-norm remap.
    (source->GetTable()->GetGroupName() == "FBFX" ? FBFXIDMap : CSXMIDMap).Add(source->GetID(), target->GetID());
    if (RecordHasField(target, "GrossRateTempletID")) ResetField(target, "GrossRateTempletID");
    if (TradeSummaryTable && RecordHasField(target, "TradeSummaryID")) {
        // A source ID is taken over only when the project's own trade summary table has that
        // record; a null or unknown ID is looked up anew.
        if (RecordFieldIsNull(source, "TradeSummaryID")) FillTradeSummaryFromNormLibrary(target);
        else if (TradeSummaryTable->FindRecord(source->GetAsInteger("TradeSummaryID")))
            target->SetAsInteger("TradeSummaryID", source->GetAsInteger("TradeSummaryID"));
        else FillTradeSummaryFromNormLibrary(target);
    }
    for (const char* f : {"IsConcreteNorm", "SummaryNormItemTypeID", "OrganizeMeasureType", "IsComponentNormItem",
                          "NormSummaryFilterType", "NormSummaryType", "OrganizeMeasureFilterType"})
        Transfer(target, source, f);
    if (RecordHasField(target, "ResidueFactor") && RecordHasField(source, "ResidueFactor")) {
        target->SetAsFloat("ResidueFactor", source->GetAsFloat("ResidueFactor"));
        // The float written above cannot tell null from a number, so a null source empties the
        // field again.
        if (source->IsNull("ResidueFactor")) target->SetNull("ResidueFactor");
    }
    for (const char* f : {"FBFXMainNormItemID", "CSXMMainNormItemID", "MainNormItemID"}) Transfer(target, source, f);
}

// Tries the norm library's trade summary first and falls back to the project option. A record
// without a DBID field, or whose norm library is not found, is left alone.
void TLumo4ImportLumoProjFile::FillTradeSummaryFromNormLibrary(IKiroRecord* rec) {
    if (!RecordHasField(rec, "DBID")) return;
    ComPtr<INormDBs> dbs = GetNormDBs(Ext->Registry().Get()).As<INormDBs>();
    if (!dbs || !dbs->FindNormDB(rec->GetAsInteger("DBID"))) return;
    std::int64_t id = -1;
    if (LibraryTradeSummaryID(Ext->Registry().Get(), rec, TradeSummaryTable.Get(), id)) {
        rec->SetAsInteger("TradeSummaryID", id);
        return;
    }
    ComPtr<IKiroPropTable> options = GetOptionTable(ProjectModel.Get());
    if (options && options->HasProperty("TradeSummaryID") && !options->IsNull("TradeSummaryID"))
        rec->SetAsInteger("TradeSummaryID", options->GetAsInteger("TradeSummaryID"));
}

void TLumo4ImportLumoProjFile::AfterTransfer() {
    TImportFunctions::FixUpTransferredRecords(Ext.Get(), ProjectModel.Get(), Policy);
    // Inside the transaction: a failing steel step undoes the import.
    EndImport(Ext.Get(), Policy.ProjectImportEndsWithOtherCostRunner, ProjectModel.Get());
    // Last: the host's operations see the main-norm links as they were copied.
    RemapMainNormItemIDs();
}

void TLumo4ImportLumoProjFile::RemapMainNormItemIDs() {
    ComPtr<IKiroTable> normItems = GetBQNormItemTable(ProjectModel.Get());
    if (!normItems || !normItems->GetSchemas()->Find("MainNormItemID")) return;
    for (int i = 0; i < normItems->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> rec = normItems->GetRecord(i);
        // A copied link still holds the source's ID. If source norm item 12 became 340, a copy
        // with MainNormItemID 12 has to point to 340.
        if (IsImportedRecord(rec.Get(), FBFXIDMap)) RemapIDField(rec.Get(), "MainNormItemID", FBFXIDMap);
    }
    RemapMeasureMainNormItemIDs(ProjectModel.Get(), FBFXIDMap, CSXMIDMap);
}
