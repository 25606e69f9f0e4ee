/*
 * Rebuilds the project's steel-adjustment norm items on each run: the old ones are deleted with
 * their details, then the detail table is scanned and one new item is added per qualifying title.
 * The constructor decides whether the step applies and gathers the library, the tables and the
 * item's identifier, throwing when an enabled project lacks one of them. The removal, the scan and
 * the adding share titlesWithItem_, which keeps a title from getting a second item.
 */
#include "Lumo4SetSteelAdjustNormItemImpl.h"

#include <vector>

#include "KiroExpression.h"
#include "KiroExtData.h"
#include "KiroTransaction.h"
#include "Lumo4Check.h"
#include "Lumo4Common.h"
#include "Lumo4NormItemImporter.h"

namespace {

constexpr const char* kActualSteelQuantity = "ActualSteelQuantity";
constexpr const char* kSteelAdjustNormItemIDEntry = "SteelAdjustNormItemID";

// An integer field that the record may lack; null and missing read as
// `absent`.
std::int64_t IntegerOr(IKiroRecord* rec, const char* name, std::int64_t absent) {
    ComPtr<IKiroField> f = rec->FindField(name);
    return f && !f->IsNull() ? f->GetAsInteger() : absent;
}

// Closes the library's item query however the step ends.
class TItemQuery {
public:
    explicit TItemQuery(INormDB* db) : db_(db) { db_->OpenItemQuery(-1, -1); }
    ~TItemQuery() { db_->CloseItemQuery(); }
    // A copy would close the same query twice.
    TItemQuery(const TItemQuery&) = delete;
    TItemQuery& operator=(const TItemQuery&) = delete;

private:
    INormDB* db_;
};

}  // namespace

void TLumo4SetSteelAdjustNormItemImpl::SetSteelAdjustNormItems(IPavoExtension* ext) {
    TLumo4SetSteelAdjustNormItemImpl step(ext);
    step.UpdateSteelAdjustNormItems();
}

TLumo4SetSteelAdjustNormItemImpl::TLumo4SetSteelAdjustNormItemImpl(IPavoExtension* ext) {
    ComPtr<IKiroModel> model = GetProjModel(ext);
    ComPtr<IKiroPropTable> options = model ? GetOptionTable(model.Get()) : nullptr;
    // Only presence counts: an option that holds 0 enables the step as much as one that holds 1.
    Enabled_ = options && options->HasProperty(kActualSteelQuantity) && !options->IsNull(kActualSteelQuantity);
    if (!Enabled_) return;

    // Set only when enabled; otherwise the pointers stay null, and UpdateSteelAdjustNormItems
    // returns before it touches them.
    ProjectModel_ = model;
    NormDB_ = GetProjectNormDB(ext->Registry().Get());
    if (!NormDB_) {
        // Looked up for the message alone, which shows 0 when there is no project parameter.
        ComPtr<ILumo4ProjectParam> param = GetProjectParam(ext->Registry().Get());
        throw EBusinessError("The project's norm library " + std::to_string(param ? param->GetNormDBID() : 0) +
                             " is not installed");
    }
    NormItemTitleTable_ = GetNormItemTitleTable(model.Get());
    NormItemTable_ = GetBQNormItemTable(model.Get());
    LMMDetailTable_ = GetBQNormLMMDetailTable(model.Get());
    LUMO4_CHECK(NormItemTitleTable_ && NormItemTable_ && LMMDetailTable_,
                "the project lacks a norm-item title, norm-item or detail table");
    const TKiroExtData extData(NormItemTable_->GetExtData());
    LUMO4_CHECK(extData.HasEntry(kSteelAdjustNormItemIDEntry),
                "the norm-item table names no steel-adjustment norm item");
    SteelAdjustNormItemID_ = extData.GetAsInteger(kSteelAdjustNormItemIDEntry);
}

bool TLumo4SetSteelAdjustNormItemImpl::IsSteelAdjustNormItem(IKiroRecord* normItem) const {
    // Both numbers must match, so an item with the same "DBItemID" from another library is kept.
    return IntegerOr(normItem, "DBID", -1) == NormDB_->GetID() &&
           IntegerOr(normItem, "DBItemID", -1) == SteelAdjustNormItemID_;
}

void TLumo4SetSteelAdjustNormItemImpl::UpdateSteelAdjustNormItems() {
    if (!Enabled_) return;
    // The library item first: a library that cannot give it leaves the
    // project as it was.
    TItemQuery query(NormDB_.Get());
    // The query guard is declared before this model and so is destroyed after it: the query stays
    // open until the last import from the library item is done.
    ComPtr<IKiroModel> libraryItem = NormDB_->LocateItem(SteelAdjustNormItemID_, 0);
    if (!libraryItem)
        throw EBusinessError("The norm library " + std::to_string(NormDB_->GetID()) +
                             " holds no steel-adjustment norm item " + std::to_string(SteelAdjustNormItemID_));

    try {
        RunInTransaction(ProjectModel_.Get(), [&] {
            // Must precede the scan, which relies on the emptied title set and should not meet
            // details of old adjustment items.
            RemoveSteelAdjustNormItems();
            // The count is read once, so details appended during the scan are not visited.
            for (int i = LMMDetailTable_->GetRecordCount() - 1; i >= 0; --i) {
                ComPtr<IKiroRecord> detail = LMMDetailTable_->GetRecord(i);
                // A detail whose norm item or resource is gone cannot qualify.
                ComPtr<IKiroRecord> normItem = detail->GetLinkRecord("~NormItemID");
                ComPtr<IKiroRecord> resource = normItem ? detail->GetLinkRecord("~ResID") : nullptr;
                if (!resource) continue;
                const std::int64_t titleID = IntegerOr(normItem.Get(), "NormItemTitleID", 0);
                // With three qualifying details under title 7, the first met adds the item and the
                // other two stop here.
                if (HasSteelAdjustNormItem(titleID)) continue;
                // The resource and its norm item must both carry 1; a missing or null field reads
                // as 0 and rules the detail out.
                if (IntegerOr(resource.Get(), "SteelTypeID", 0) != 1) continue;
                if (IntegerOr(normItem.Get(), "FormboardTypeID", 0) != 1) continue;
                AddSteelAdjustNormItem(titleID, libraryItem.Get());
            }
        });
    } catch (...) {
        // The rollback restores the tables but not this set in memory, which would still name
        // titles whose new items are gone.
        titlesWithItem_.clear();
        throw;
    }
}

void TLumo4SetSteelAdjustNormItemImpl::RemoveSteelAdjustNormItems() {
    std::unordered_set<std::int64_t> removed;
    // Runs downwards because a deletion shifts the later records: after deleting 3, the former 4
    // sits at 3 and has already been seen.
    for (int i = NormItemTable_->GetRecordCount() - 1; i >= 0; --i) {
        ComPtr<IKiroRecord> normItem = NormItemTable_->GetRecord(i);
        if (!IsSteelAdjustNormItem(normItem.Get())) continue;
        // Taken before the deletion, while the record is still in the table; the second loop finds
        // the details by it.
        removed.insert(normItem->GetID());
        NormItemTable_->Delete(i);
    }
    // Cleared before the early return, so a run that removes nothing also starts with an empty
    // set.
    titlesWithItem_.clear();
    if (removed.empty()) return;
    // A removed item's details go with it, so no detail is left without its
    // norm item.
    for (int i = LMMDetailTable_->GetRecordCount() - 1; i >= 0; --i) {
        ComPtr<IKiroRecord> detail = LMMDetailTable_->GetRecord(i);
        if (removed.count(IntegerOr(detail.Get(), "NormItemID", 0))) LMMDetailTable_->Delete(i);
    }
}

// After the removal no title holds an item of the project's library, so the
// titles that do are exactly those this run added to.
bool TLumo4SetSteelAdjustNormItemImpl::HasSteelAdjustNormItem(std::int64_t titleID) const {
    return titlesWithItem_.count(titleID) != 0;
}

void TLumo4SetSteelAdjustNormItemImpl::AddSteelAdjustNormItem(std::int64_t titleID, IKiroModel* libraryItem) {
    ComPtr<IKiroRecord> item = NormItemTable_->NewRecord();
    item->SetAsInteger("NormItemTitleID", titleID);
    NormItemTable_->Append(item.Get());
    TLumo4NormItemImporter::ImportSingleNormItem(SteelAdjustNormItemID_, libraryItem, item.Get());
    // The item counts as the library's by its "DBID", whatever the library
    // item itself holds.
    item->SetAsInteger("DBID", NormDB_->GetID());
    // Written after the import, so it replaces any quantity expression the library item brought
    // along.
    item->SetExpression("QuantityExpr", kKiroSteelAdjustQuantity);
    titlesWithItem_.insert(titleID);
}
