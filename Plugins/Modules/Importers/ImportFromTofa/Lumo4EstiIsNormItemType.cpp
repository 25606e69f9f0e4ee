/*
 * Imports norm items for a project priced directly by norms, without bill items above them. Rows
 * reach the preview in two ways: FillItems reads them from an ordinary file's data set, while
 * Compare copies them out of a packed project. When the file is the one imported before,
 * CompareRecord marks each row against its mapped project record. Execute finds the title that
 * takes the items, imports them and runs the closing steps.
 */
#include "Lumo4EstiIsNormItemType.h"

#include <cmath>

#include "Lumo4CallFlags.h"
#include "Lumo4Common.h"
#include "Lumo4EndImport.h"
#include "PavoHostCalls.h"
#include "VelaDialogs.h"

TLumo4EstiIsNormItemType::TLumo4EstiIsNormItemType(ComPtr<IPavoExtension> Ext_, const TLumo4BuildPolicy& Policy_)
    : TLumo4EstiTypeIntfImpl(std::move(Ext_), Policy_) {}

ComPtr<IKiroTable> TLumo4EstiIsNormItemType::GetMainTable(IKiroModel* Model) { return FindTable(Model, "FBFX:NormItem"); }

bool TLumo4EstiIsNormItemType::CheckPricingMode(std::uint8_t BidMode) {
    if (BidMode == kBidModeNorm) return true;
    ShowPrompt(kNormProjectBillFile);
    return false;
}

void TLumo4EstiIsNormItemType::CheckPackedProject(ITofaBidIntf* Source) { RequirePackedTable(Source, "Rimo", "NormItem"); }

void TLumo4EstiIsNormItemType::ConfirmDeleteOldItems() {
    ConfirmDeleteItemsOfOtherFile(GetBQNormItemTable(ProjectModel().Get()).Get(), kDeleteOldNormItems);
}

void TLumo4EstiIsNormItemType::DeleteOldItems() {
    if (!ClearOnImport) return;
    ComPtr<IKiroModel> project = ProjectModel();
    if (ComPtr<IKiroTable> norms = GetBQNormItemTable(project.Get())) norms->ClearWithDetails();
    DeleteTitlesButRoot(GetNormItemTitleTable(project.Get()).Get());
}

void TLumo4EstiIsNormItemType::ClearMapTables() {
    TLumo4EstiTypeIntfImpl::ClearMapTables();
    if (!ClearOnImport) return;
    if (ComPtr<IKiroTable> norms = GetBQNormItemTable(ProjectModel().Get())) norms->ClearWithDetails();
}

ComPtr<IKiroTable> TLumo4EstiIsNormItemType::FillItems(IKiroModel* Preview, ITofaBidIntf* Source) {
    ComPtr<IKiroTable> table = FindTable(Preview, "FBFX:NormItem");
    LUMO4_CHECK(table);
    // A packed project gets its table back as it is here, because its rows are added later by
    // Compare.
    if (!Source || Source->IsPlatformFile()) return table;
    Bid = Source;
    TClientDataSet dataSet;
    Source->LoadNormItems(&dataSet);
    ComPtr<IKiroTable> projectNorms = GetBQNormItemTable(ProjectModel().Get());
    // The match between data set columns and table fields is worked out once and used for every
    // row.
    const TDataSetColumns columns = DataSetColumnsOf(dataSet, table.Get());
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        ComPtr<IKiroRecord> rec = CopyDataSetRow(dataSet, Source->GetNormDBID(), table.Get(), columns);
        // The stored map speaks of the file imported before, so rows of another file are not
        // compared and keep their default mode.
        if (IsSameFile && projectNorms) CompareRecord(rec.Get(), projectNorms.Get(), false);
    }
    return table;
}

ComPtr<IKiroTable> TLumo4EstiIsNormItemType::FillMeasureItems(IKiroModel* Preview, ITofaBidIntf* Source) {
    // No measure items are read for this project type; the table is handed back as it stands.
    if (Source) Bid = Source;
    ComPtr<IKiroTable> table = FindTable(Preview, "CSXM:MeasureItem");
    LUMO4_CHECK(table);
    return table;
}

void TLumo4EstiIsNormItemType::Compare(IKiroModel* Preview, ITofaBidIntf* Source) {
    TempModel = Preview;
    Bid = Source;
    if (Source && Source->IsPlatformFile()) FillFromPackedProject();
}

void TLumo4EstiIsNormItemType::FillFromPackedProject() {
    ComPtr<IKiroModel> model = Bid->GetPlatformModel();
    ComPtr<IKiroDatabase> db = model ? model->FindDatabase("Rimo") : ComPtr<IKiroDatabase>();
    ComPtr<IKiroTable> source = db ? db->FindTable("NormItem") : ComPtr<IKiroTable>();
    ComPtr<IKiroTable> dest = FindTable(TempModel.Get(), "FBFX:NormItem");
    // A source table also implies a database, which is why db is used further down without another
    // test.
    LUMO4_CHECK(source && dest);
    ComPtr<IKiroTable> projectNorms = GetBQNormItemTable(ProjectModel().Get());
    for (int i = 0; i < source->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> s = source->GetRecord(i);
        ComPtr<IKiroRecord> rec = dest->NewRecord();
        // The packed id is carried over because CompareRecord looks up the mapped project record
        // by it; kKeepDestID stops the assignment from replacing it.
        rec->SetID(s->GetID());
        AssignRecordWithExpr(rec.Get(), s.Get(), kKeepDestID, kIgnoreErrors);
        // Written after the general assignment, so that this text of the quantity wins over the
        // one just copied.
        if (rec->FindField("QuantityExpr")) rec->SetExpression("QuantityExpr", PlatformQuantityText(s.Get()));
        ApplyPreviewDefaults(rec.Get());
        dest->Append(rec.Get());
        // Under the plain policy rows are neither compared here nor followed by their conversion
        // records below.
        if (IsSameFile && projectNorms && !Policy.PackedProjectTakenPlain) CompareRecord(rec.Get(), projectNorms.Get(), true);
    }
    if (Policy.PackedProjectTakenPlain) return;
    ComPtr<IKiroTable> conv = db->FindTable("ConvInfo");
    ComPtr<IKiroTable> convDest = FindTable(TempModel.Get(), "FBFX:ConvInfo");
    // The table tests stand in the loop condition, so a project or preview without "ConvInfo" just
    // skips this step.
    for (int i = 0; conv && convDest && i < conv->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> copy = convDest->NewRecord();
        copy->SetID(conv->GetRecord(i)->GetID());
        AssignRecordWithExpr(copy.Get(), conv->GetRecord(i).Get(), kKeepDestID, kIgnoreErrors);
        convDest->Append(copy.Get());
    }
}

void TLumo4EstiIsNormItemType::CompareRecord(IKiroRecord* TempRec, IKiroTable* ProjectTable, bool) {
    // No map entry and a mapped record that is gone both come out as new.
    ComPtr<IKiroRecord> p = ProjectTable->FindRecord(FindMappedItemID(TempRec->GetID(), ProjectTable->GetName()));
    if (!p) {
        TempRec->SetAsInteger("UpdateMode", kUpdateModeNew);
        return;
    }
    // Quantities count as equal below a difference of 0.00001, which hides rounding: 2.5 against
    // 2.500004 stays as it was, 2.5 against 2.51 is a change. Description and unit are compared as
    // text.
    const bool changed = !KiroSameText(p->GetAsString("Description"), TempRec->GetAsString("Description")) ||
                         !KiroSameText(p->GetAsString("Unit"), TempRec->GetAsString("Unit")) ||
                         std::fabs(p->GetAsFloat("QuantityExpr") - TempRec->GetAsFloat("QuantityExpr")) >= 0.00001;
    // A row without differences keeps the mode it already had; nothing is reset here.
    if (changed) TempRec->SetAsInteger("UpdateMode", kUpdateModeChanged);
}

// Norm items have no bill or measure parent here, so both ids are ignored and the item goes under
// the title found by Execute.
void TLumo4EstiIsNormItemType::SetParentIDs(std::int64_t, std::int64_t, IKiroRecord* Rec) {
    if (Rec->FindField("NormItemTitleID")) Rec->SetAsInteger("NormItemTitleID", LeafTitleID);
}

void TLumo4EstiIsNormItemType::Execute(IKiroModel* Preview, const TTofaProgress& Progress_) {
    TLumo4EstiTypeIntfImpl::Execute(Preview, Progress_);
    ComPtr<IKiroTable> titles = FindTable(ProjectModel().Get(), "FBFX:NormItemTitle");
    // Has to be set before ImportNormItems, since SetParentIDs writes this value into the records;
    // -1 stands for a project without titles.
    LeafTitleID = titles && titles->GetRecordCount() > 0 ? GetLeafTitleID(titles.Get(), "PID") : -1;
    ImportNormItems("FBFX:NormItem");
    // Inside the import: a failing steel step undoes it, and the file's
    // identity is not saved.
    EndImport(Ext.Get(), Policy.TofaNormImportEndsWithOtherCostRunner);
}
