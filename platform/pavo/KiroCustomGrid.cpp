/*
 * Flattens a master view and its optional child view into one list of records, rows_, and colours
 * the rows by their update mode. ShowViews stores both views and starts the base grid's refresh,
 * which asks DataRowCount for the size; that call rebuilds rows_, and RecordAt then maps grid rows
 * onto it. Without a master view the counting and lookup fall back to the base grid.
 */
#include "KiroCustomGrid.h"

#include <unordered_map>

TKiroCustomGrid::TKiroCustomGrid(TComponent* owner) : TPavoDataGrid(owner) {}

TPavoDataGrid* MakeKiroCustomGrid(TComponent* owner) { return new TKiroCustomGrid(owner); }

// Both views must be stored before ShowView, since its refresh already calls the DataRowCount
// override.
void TKiroCustomGrid::ShowViews(const std::vector<ComPtr<IKiroView>>& views) {
    master_ = views.empty() ? nullptr : views[0];
    child_ = views.size() > 1 ? views[1] : nullptr;
    ShowView(master_.Get());
}

// Masters A and B, where A has children a1 and a2, give the rows A, a1, a2, B. A child whose link
// is null or matches no listed master gets no row.
void TKiroCustomGrid::BuildRows() const {
    rows_.clear();
    if (!master_) return;
    // The child's link field to the master's table.
    std::string link;
    ComPtr<IKiroTable> masterTable = master_->GetTable();
    ComPtr<IKiroTable> childTable = child_ ? child_->GetTable() : ComPtr<IKiroTable>();
    if (childTable && masterTable) {
        ComPtr<IKiroFieldSchemas> schemas = childTable->GetSchemas();
        // The first link field that points to the master's table wins; with none, only master rows
        // are listed.
        for (int i = 0; i < schemas->GetCount() && link.empty(); ++i) {
            ComPtr<IKiroFieldSchema> s = schemas->GetItem(i);
            if (s->GetFieldKind() == fkLink && KiroSameText(s->GetLinkTable(), masterTable->GetName())) link = s->GetName();
        }
    }
    std::unordered_map<std::int64_t, std::vector<ComPtr<IKiroRecord>>> children;
    // A link was found only if child_ is set, so it needs no check of its own here. Grouping first
    // spares a scan of all children for each master.
    if (!link.empty())
        for (int i = 0; i < child_->GetRecordCount(); ++i) {
            ComPtr<IKiroRecord> c = child_->GetRecord(i);
            if (!c->IsNull(link)) children[c->GetAsInteger(link)].push_back(c);
        }
    for (int i = 0; i < master_->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> m = master_->GetRecord(i);
        rows_.push_back(m);
        auto found = children.find(m->GetID());
        if (found != children.end()) rows_.insert(rows_.end(), found->second.begin(), found->second.end());
    }
}

int TKiroCustomGrid::DataRowCount() const {
    if (!master_) return TPavoDataGrid::DataRowCount();
    BuildRows();
    return static_cast<int>(rows_.size());
}

// Reads the list left by the last DataRowCount call and does not rebuild it, so a lookup per cell
// stays cheap.
ComPtr<IKiroRecord> TKiroCustomGrid::RecordAt(int row) const {
    if (!master_) return TPavoDataGrid::RecordAt(row);
    const int index = row - FixedRows();
    if (index < 0 || index >= static_cast<int>(rows_.size())) return {};
    return rows_[static_cast<std::size_t>(index)];
}

void TKiroCustomGrid::QueryCellAttrs(int col, int row, TVelaCellAttrs& attrs) const {
    // The base may switch the edit button on, so it has to run before the button is cleared.
    TPavoDataGrid::QueryCellAttrs(col, row, attrs);
    // The rows are ticked and looked at, never picked from a list.
    attrs.EditButton = 0;
    if (col < FixedCols()) return;
    ComPtr<IKiroRecord> record = RecordAt(row);
    if (!record) return;
    ComPtr<IKiroField> mode = record->FindField("NormItemUpdateMode");
    // The second name is tried only when the first field is absent; a first field that is null
    // leaves the row uncoloured.
    if (!mode) mode = record->FindField("UpdateMode");
    if (!mode || mode->IsNull()) return;
    const std::int64_t value = mode->GetAsInteger();
    if (value == 1) attrs.Color = clYellow;
    else if (value == 2) attrs.Color = clAqua;
}
