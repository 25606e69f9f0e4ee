/*
 * Imports bill items, measure items and what hangs on them from a preview model into the project.
 * Checks of pricing mode, packed content and libraries come with overrides that clear old project
 * rows and compare norm item counts. Execute then writes the ticked items first and records pairs
 * of preview id and project id in hashes. Specs, work scopes and norm items are attached through
 * those hashes, so parents have to be imported before their children. A separate persistent map
 * ties preview rows to project records, which lets a later import update them instead of adding
 * them again.
 */
#include "Lumo4EstiIsBQItemType.h"

#include <optional>
#include <unordered_map>

#include "Lumo4CallFlags.h"
#include "Lumo4BQItemAdditionalFieldValue.h"
#include "Lumo4Business.h"
#include "Lumo4Common.h"
#include "Lumo4ProjectItems.h"
#include "Lumo4TofaBidIntfImpl.h"
#include "VelaDialogs.h"
#include "VelaIntArrays.h"
#include "VelaNumbers.h"
#include "VelaRegExpr.h"

namespace {

// Updates of the project keep what cannot be assigned as it was.
void AssignRecord(IKiroRecord* Dest, IKiroRecord* Src) {
    try {
        AssignRecordWithExpr(Dest, Src, kKeepDestID, kRaiseErrors);
    } catch (const std::exception&) {
    }
}

// Takes the records out of the view first, so that the caller's loop walks a fixed list while it
// writes to the models.
std::vector<ComPtr<IKiroRecord>> Rows(IKiroView* view) {
    std::vector<ComPtr<IKiroRecord>> rows;
    for (int i = 0; i < view->GetRecordCount(); ++i) rows.push_back(view->GetRecord(i));
    return rows;
}

// Gives -1 for a missing table as well as for an empty one.
std::int64_t FirstID(IKiroTable* table) { return table && table->GetRecordCount() > 0 ? table->GetRecord(0)->GetID() : -1; }

}  // namespace

TLumo4EstiIsBQItemType::TLumo4EstiIsBQItemType(ComPtr<IPavoExtension> Ext_, const TLumo4BuildPolicy& Policy_)
    : TLumo4EstiTypeIntfImpl(std::move(Ext_), Policy_) {}

ComPtr<IKiroTable> TLumo4EstiIsBQItemType::GetMainTable(IKiroModel* Model) { return FindTable(Model, "FBFX:BQItem"); }

bool TLumo4EstiIsBQItemType::CheckPricingMode(std::uint8_t BidMode) {
    if (BidMode != kBidModeNorm) return true;
    ShowPrompt(kBillProjectNormFile);
    return false;
}

void TLumo4EstiIsBQItemType::CheckPackedProject(ITofaBidIntf* Source) { RequirePackedTable(Source, "Lumo", "BQItem"); }

bool TLumo4EstiIsBQItemType::CheckNormDB(ITofaBidIntf* Source) {
    // A packed project made without norm library and without norm items has
    // nothing the norm library could disagree with.
    if (Policy.PackedProjectWithoutNormsPasses && Source->IsPlatformFile() && Source->GetNormDBID() == 0) {
        ComPtr<IKiroModel> model = Source->GetPlatformModel();
        ComPtr<IKiroDatabase> db = model ? model->FindDatabase("Lumo") : ComPtr<IKiroDatabase>();
        ComPtr<IKiroTable> norms = db ? db->FindTable("NormItem") : ComPtr<IKiroTable>();
        // A missing model, database or table counts as having no norm items, and so passes as
        // well.
        if (!norms || norms->GetRecordCount() == 0) return true;
    }
    return TLumo4EstiTypeIntfImpl::CheckNormDB(Source);
}

bool TLumo4EstiIsBQItemType::CheckBQDB(std::int64_t BQDBID) {
    ComPtr<ILumo4ProjectParam> param = GetProjectParam(Registry());
    // Without project parameters there is nothing to match, so the library is refused with the
    // prompt.
    if (param && BQDBID == param->GetBQDBID()) return true;
    ShowPrompt(kBQDBDiffers);
    return false;
}

void TLumo4EstiIsBQItemType::ConfirmDeleteOldItems() {
    ConfirmDeleteItemsOfOtherFile(GetBQItemTable(ProjectModel().Get()).Get(), kDeleteOldBQItems);
}

void TLumo4EstiIsBQItemType::DeleteOldItems() {
    if (!ClearOnImport) return;
    ComPtr<IKiroModel> project = ProjectModel();
    // Bill items go with what hangs on them: norm items, specs, work scopes.
    if (GetBQItemTable(project.Get())) RemoveProjItemsByBQItemID(project.Get(), -1);
    if (ComPtr<IKiroTable> norms = GetBQNormItemTable(project.Get())) norms->ClearWithDetails();
    DeleteTitlesButRoot(GetBQItemTitleTable(project.Get()).Get());
}

void TLumo4EstiIsBQItemType::ClearMapTables() {
    TLumo4EstiTypeIntfImpl::ClearMapTables();
    // The base call above runs in either case; project rows are cleared only when the import is
    // set to clear.
    if (!ClearOnImport) return;
    ComPtr<IKiroModel> project = ProjectModel();
    if (ComPtr<IKiroTable> norms = GetBQNormItemTable(project.Get())) norms->ClearWithDetails();
    if (GetBQItemTable(project.Get())) RemoveProjItemsByBQItemID(project.Get(), -1);
}

void TLumo4EstiIsBQItemType::CompareSource() {
    // Counts are compared for a repeated import of the same file, since otherwise the mapped ids
    // would not speak of the same items.
    if (!Bid || !IsSameFileID(Bid.Get())) return;
    CompareNormItemCounts("FBFX:", "BQItem", "BQItemID");
    CompareNormItemCounts("CSXM:", "MeasureItem", "MeasureItemID");
}

void TLumo4EstiIsBQItemType::CompareNormItemCounts(const std::string& Prefix, const std::string& Name,
                                                   const std::string& ParentField) {
    const std::string tableName = Prefix + Name;
    ComPtr<IKiroTable> preview = FindTable(TempModel.Get(), tableName);
    ComPtr<IKiroModel> project = ProjectModel();
    ComPtr<IKiroTable> projectTable = FindTable(project.Get(), tableName);
    ComPtr<IKiroTable> projectNorms = FindTable(project.Get(), Prefix + "NormItem");
    // The comparison needs all three tables and a stored count in the preview; if one is missing,
    // the update modes stay as they are.
    if (!preview || !projectTable || !projectNorms || !preview->GetSchemas()->Find("NormItemCount")) return;
    // The project's norm items of each item, counted in one pass over them
    // when the parent field holds integers; otherwise each item's are
    // selected by the filter.
    ComPtr<IKiroFieldSchema> parent = projectNorms->GetSchemas()->Find(ParentField);
    const bool countOnce = parent && (parent->GetFieldKind() == fkLink || parent->GetDataType() == dtInteger);
    std::optional<std::unordered_map<std::int64_t, int>> counts;
    const auto normCount = [&](std::int64_t itemID) {
        if (!countOnce)
            return projectNorms->CreateView(ParentField + "=" + std::to_string(itemID), 0, 0)->GetRecordCount();
        // The optional tells "not counted yet" from "counted, none found". Norm items with parents
        // 7, 7 and 9 give 7 a count of 2 and 9 a count of 1, and a later question for 8 is
        // answered with 0 without a second pass.
        if (!counts) {
            counts.emplace();
            const int at = parent->GetIndex();
            for (int i = 0; i < projectNorms->GetRecordCount(); ++i) {
                ComPtr<IKiroRecord> norm = projectNorms->GetRecord(i);
                // A norm item without a parent belongs to no item and must not be counted under
                // some default id.
                if (!norm->IsNullAt(at)) ++(*counts)[norm->GetAsIntegerAt(at)];
            }
        }
        const auto it = counts->find(itemID);
        return it == counts->end() ? 0 : it->second;
    };
    for (int i = 0; i < preview->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> row = preview->GetRecord(i);
        // New and already changed rows keep their mode, so this pass can only turn unchanged into
        // changed.
        if (row->GetAsInteger("UpdateMode") != kUpdateModeUnchanged) continue;
        ComPtr<IKiroRecord> p = projectTable->FindRecord(FindMappedItemID(row->GetID(), tableName));
        if (!p) continue;
        // A preview row with 3 norm items against 2 in the project becomes changed, although its
        // own fields agree.
        if (row->GetAsInteger("NormItemCount") != normCount(p->GetID())) row->SetAsInteger("UpdateMode", kUpdateModeChanged);
    }
}

void TLumo4EstiIsBQItemType::Execute(IKiroModel* Preview, const TTofaProgress& Progress_) {
    TLumo4EstiTypeIntfImpl::Execute(Preview, Progress_);
    // Pairs left from an earlier run would attach children to the wrong project items.
    BQItemHash.Clear();
    WorkScopeHash.Clear();
    MeasureItemHash.Clear();
    ComPtr<IKiroModel> project = ProjectModel();
    ComPtr<IKiroTable> bqTitles = GetBQItemTitleTable(project.Get());
    // GetLeafTitleID is not asked about an empty title table; -1 is then written as the title of
    // new items.
    BQTitleID = bqTitles && bqTitles->GetRecordCount() > 0 ? GetLeafTitleID(bqTitles.Get(), "PID") : -1;
    ComPtr<IKiroTable> measureTitles = GetMeasureItemTitleTable(project.Get());
    MeasureTitleID = measureTitles && measureTitles->GetRecordCount() > 0 ? GetLeafTitleID(measureTitles.Get(), "PID") : -1;
    TradeID = FirstID(GetTradeTable(project.Get()).Get());
    TradeSummaryID = FirstID(FindTable(project.Get(), "TradeSummary").Get());
    // The order matters from here on. Both item imports fill the hashes that the child tables and
    // norm items look their parents up in, and work scopes must be in before norm items so that
    // WorkScopeHash can resolve them.
    ImportCheckedItems(BQItemHash, "FBFX:BQItem", "BQItemTitleID", BQTitleID);
    ImportCheckedItems(MeasureItemHash, "CSXM:MeasureItem", "MeasureItemTitleID", MeasureTitleID);
    ImportBQChildTable(nullptr, "FBFX:BQSpec", false);
    ImportBQChildTable(&WorkScopeHash, "FBFX:BQWorkScope", true);
    ImportNormItems("FBFX:NormItem");
    ImportNormItems("CSXM:NormItem");
    NotifyMeasureItemEditor();
}

void TLumo4EstiIsBQItemType::ImportCheckedItems(TIntKeyHash& Hash, const std::string& TableName,
                                                const std::string& TitleField, std::int64_t TitleID) {
    ComPtr<IKiroTable> preview = FindTable(TempModel.Get(), TableName);
    ComPtr<IKiroTable> projectTable = RequireProjectTable(TableName);
    if (!preview) return;
    ComPtr<IKiroView> checked = preview->CreateView("IsChecked", 0, 0);
    for (const ComPtr<IKiroRecord>& r : Rows(checked.Get())) {
        // A project item chosen for the row goes before the stored map. Without a usable choice
        // MapMeasureItem gives -1 and the row continues on the normal path.
        if (RecordHasField(r.Get(), "Lumo4MeasureItemID")) {
            const std::int64_t chosenID = MapMeasureItem(r.Get(), projectTable.Get(), Hash);
            if (chosenID != -1) {
                SetMeasureGrossRateTemplet(projectTable->FindRecord(chosenID).Get());
                // The chosen project item keeps its own field values. Its style and template are
                // set and the choice is saved in the map, but the preview row is not assigned to
                // it.
                SetMappedItemID(r.Get(), chosenID, TableName);
                continue;
            }
        }
        // A ticked row is always written: into the record the map ties it to,
        // or as a new item when there is none.
        const std::int64_t mappedID = FindMappedItemID(r->GetID(), TableName);
        if (ComPtr<IKiroRecord> p = mappedID == -1 ? nullptr : projectTable->FindRecord(mappedID)) {
            if (r->GetAsInteger("UpdateMode") == kUpdateModeChanged) {
                MapAndAssign(r.Get(), projectTable.Get(), Hash, mappedID);
                StepProgress();
            } else {
                // An unchanged item is not rewritten, but it still needs its pair in the hash, or
                // its specs, work scopes and norm items would find no parent.
                Hash.Add(r->GetID(), p->GetID());
            }
            continue;
        }
        ComPtr<IKiroRecord> n = projectTable->NewRecord();
        AssignRecord(n.Get(), r.Get());
        // Set after the assignment, so that a title id copied from the preview row cannot replace
        // the project's own title.
        if (RecordHasField(n.Get(), TitleField.c_str())) n->SetAsInteger(TitleField, TitleID);
        if (RecordHasField(n.Get(), "EstiStyle")) n->SetAsInteger("EstiStyle", 2);
        projectTable->Append(n.Get());
        FillBQLibraryFields(n.Get());
        // Saved once the record is appended, so that the next import finds this item through
        // FindMappedItemID and does not add it a second time.
        SetMappedItemID(r.Get(), n->GetID(), TableName);
        Hash.Add(r->GetID(), n->GetID());
        StepProgress();
    }
}

// Resolves the choice in two steps, as the field of the same name means a list row first and a
// project item second. With 3 in the preview row, list record 3 is read; if that holds 120 and the
// project has item 120, the result is 120 and the pair is added to the hash. Each miss gives -1.
std::int64_t TLumo4EstiIsBQItemType::MapMeasureItem(IKiroRecord* R, IKiroTable* ProjectTable, TIntKeyHash& Hash) {
    if (R->IsNull("Lumo4MeasureItemID")) return -1;
    ComPtr<IKiroTable> list = FindTable(TempModel.Get(), "CSXM:Lumo4MeasureItem");
    ComPtr<IKiroRecord> choice = list ? list->FindRecord(R->GetAsInteger("Lumo4MeasureItemID")) : ComPtr<IKiroRecord>();
    // "[空]" stands for no project item, and an item that is gone links to
    // nothing: both import the row as a new item.
    if (!choice || choice->IsNull("Lumo4MeasureItemID")) return -1;
    const std::int64_t id = choice->GetAsInteger("Lumo4MeasureItemID");
    ComPtr<IKiroRecord> item = ProjectTable->FindRecord(id);
    if (!item) return -1;
    if (RecordHasField(item.Get(), "EstiStyle")) item->SetAsInteger("EstiStyle", 2);
    Hash.Add(R->GetID(), id);
    return id;
}

void TLumo4EstiIsBQItemType::SetMeasureGrossRateTemplet(IKiroRecord* Rec) {
    if (!Rec || !RecordHasField(Rec, "GrossRateTempletID")) return;
    ComPtr<IKiroPropTable> options = GetOptionTable(Rec->GetTable()->GetModel().Get());
    // A project without the option leaves the template alone, whereas an option that exists but is
    // null clears it.
    if (!options || !options->HasProperty("CSXMGrossRateTempletID")) return;
    if (options->IsNull("CSXMGrossRateTempletID")) Rec->SetNull("GrossRateTempletID");
    else Rec->SetAsInteger("GrossRateTempletID", options->GetAsInteger("CSXMGrossRateTempletID"));
}

void TLumo4EstiIsBQItemType::MapAndAssign(IKiroRecord* R, IKiroTable* ProjectTable, TIntKeyHash& Hash,
                                          std::int64_t MappedID) {
    ComPtr<IKiroRecord> p = MappedID == -1 ? nullptr : ProjectTable->FindRecord(MappedID);
    if (!p) return;
    // The pair is added before the assignment, so the children keep their parent even when
    // AssignRecord drops a failure.
    Hash.Add(R->GetID(), p->GetID());
    AssignRecord(p.Get(), R);
}

void TLumo4EstiIsBQItemType::FillBQLibraryFields(IKiroRecord* N) {
    ComPtr<ILumo4BQDBInfo> lib = GetProjectBQDBInfo(Registry());
    // Without a project library the id compared below is 0.
    const std::int64_t libID = lib ? lib->GetDBID() : 0;
    if (N->GetAsInteger("DBID") != libID && lib) {
        // The project library may list further ids that stand for it. If the item's library id is
        // in that list, the item is moved to the project's own id: with project library 20 and
        // list "12,15,18", an item of library 15 becomes one of 20.
        const std::string list = lib->GetDBIDList();
        // The policy selects which form of list is accepted. The pattern asks for digits at both
        // ends and at least two commas, as in "12,15,18"; the other form goes by IsNumeric.
        const bool listUsable = Policy.ForeignBQItemsByIDListForm ? ExecRegExpr(R"(^\d+\,[\d+,]*\,\d+$)", list)
                                                                  : IsNumeric(list);
        if (listUsable)
            for (std::int64_t id : StrToIntArray(list, ","))
                if (id == N->GetAsInteger("DBID")) {
                    N->SetAsInteger("DBID", libID);
                    break;
                }
    }
    // Checked after the replacement above, so only an item whose library id still differs gets
    // type 2.
    if (Policy.ForeignBQItemsByIDListForm && N->GetAsInteger("DBID") != libID && RecordHasField(N, "BQItemType"))
        N->SetAsInteger("BQItemType", 2);
    TLumo4BQItemAdditionalFielValue(Ext, ProjectModel(), Policy).FillAdditionalFields(N);
    // Has to follow FillAdditionalFields, which may clear "DBItemID" when the library or its item
    // is not found. Such a bill item becomes type 1 and loses its section and trade, overriding
    // the type 2 set above.
    if (RecordHasField(N, "DBItemID") && N->IsNull("DBItemID") && KiroSameText(N->GetTable()->GetName(), "FBFX:BQItem")) {
        if (RecordHasField(N, "BQItemType")) N->SetAsInteger("BQItemType", 1);
        if (RecordHasField(N, "SectionID")) N->SetNull("SectionID");
        if (RecordHasField(N, "TradeID")) N->SetNull("TradeID");
    }
}

void TLumo4EstiIsBQItemType::ImportBQChildTable(TIntKeyHash* Hash, const std::string& TableName, bool ByMap) {
    ComPtr<IKiroTable> projectTable = RequireProjectTable(TableName);
    // Children that are not mapped are replaced as a whole: the old ones of each imported item are
    // removed before the preview's are added, or a repeated import would double them. With no
    // imported items there is nothing to select.
    if (!ByMap && BQItemHash.Count() > 0) {
        std::vector<std::int64_t> ids;
        for (const auto& node : BQItemHash.Nodes()) ids.push_back(node.second);
        ComPtr<IKiroView> old = projectTable->CreateView("BQItemID in [" + IntArrayToStr(ids, ",") + "]", 0, 0);
        // Goes backwards, so that the indexes still to be visited stay valid if the view shrinks
        // with each removal.
        for (int i = old->GetRecordCount() - 1; i >= 0; --i) projectTable->Remove(old->GetRecord(i).Get());
    }
    ComPtr<IKiroTable> preview = FindTable(TempModel.Get(), TableName);
    if (!preview) return;
    for (int i = 0; i < preview->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> c = preview->GetRecord(i);
        std::int64_t projectBQ = 0;
        // A child whose item was not imported, for example because it was not ticked, is skipped.
        if (c->IsNull("BQItemID") || !BQItemHash.Find(c->GetAsInteger("BQItemID"), projectBQ)) continue;
        ComPtr<IKiroRecord> target;
        if (ByMap) {
            // A mapped child is updated in place; one whose project record is gone is made anew
            // and mapped again below.
            const std::int64_t mapped = FindMappedItemID(c->GetID(), TableName);
            if (mapped != -1) target = projectTable->FindRecord(mapped);
        }
        const bool isNew = !target;
        if (isNew) target = projectTable->NewRecord();
        CopyAllFieldValues(target.Get(), c.Get());
        // Must follow the copy, which brings in the preview's item id; the child would otherwise
        // point to a foreign item.
        target->SetAsInteger("BQItemID", projectBQ);
        if (isNew) projectTable->Append(target.Get());
        // Work scopes pass a hash because norm items refer to them later. Specs pass none: they
        // are rebuilt each time and need no map entry.
        if (Hash) {
            Hash->Add(c->GetID(), target->GetID());
            if (isNew) SetMappedItemID(c.Get(), target->GetID(), TableName);
        }
        StepProgress();
    }
}

// Returns true when the row has no imported parent, and false when ParentID has been set. Measure
// norm items are looked up by measure item, the rest by bill item.
bool TLumo4EstiIsBQItemType::FindNewParent(IKiroRecord* Row, std::int64_t& ParentID, std::int64_t& WorkScopeID) {
    if (KiroSameText(Row->GetTable()->GetName(), "CSXM:NormItem")) {
        if (Row->IsNull("MeasureItemID")) return true;
        return !MeasureItemHash.Find(Row->GetAsInteger("MeasureItemID"), ParentID);
    }
    if (Row->IsNull("BQItemID") || !BQItemHash.Find(Row->GetAsInteger("BQItemID"), ParentID)) return true;
    std::int64_t scope = 0;
    // The work scope is optional: if it is empty or was not imported, WorkScopeID keeps the
    // caller's value and the row still has a parent.
    if (RecordHasField(Row, "BQWorkScopeID") && !Row->IsNull("BQWorkScopeID") &&
        WorkScopeHash.Find(Row->GetAsInteger("BQWorkScopeID"), scope))
        WorkScopeID = scope;
    return false;
}

void TLumo4EstiIsBQItemType::SetParentIDs(std::int64_t ParentID, std::int64_t WorkScopeID, IKiroRecord* Rec) {
    if (KiroSameText(Rec->GetTable()->GetName(), "FBFX:NormItem")) {
        Rec->SetAsInteger("BQItemID", ParentID);
        Rec->SetAsInteger("BQWorkScopeID", WorkScopeID);
    } else {
        Rec->SetAsInteger("MeasureItemID", ParentID);
    }
}

void TLumo4EstiIsBQItemType::NotifyMeasureItemEditor() {
    const std::string id = Ext->Module()->Identifier() + ".MeasureItemEditor";
    ComPtr<IUnknown> editor = Registry()->FindFirstInstance(id);
    // Without a running editor there is nothing to refresh, and the import is already written by
    // then.
    if (!editor) return;
    if (ComPtr<ILumo4MeasureItemEditor> measure = editor.As<ILumo4MeasureItemEditor>())
        if (measure->GetNeedRefresh()) measure->Refresh();
}
