/*
 * Shows a table or view in a grid and routes cell questions and edits through attached event
 * handlers. CreatePavoModule picks the grid class, attaches the registered handlers and wraps the
 * grid in a module that forwards its calls. Showing data picks the columns, then sizes the grid,
 * then fits the widths, each step using the result of the one before. Grid and module hold raw
 * pointers to each other, and whichever is destroyed first clears the other's, so either the form
 * or the module may go first.
 */
#include "PavoGridModule.h"

#include <algorithm>
#include <stdexcept>

#include "VelaText.h"

namespace {

bool IsTrueWord(const std::string& text) { return SameTextAscii(text, "T") || SameTextAscii(text, "True"); }

}  // namespace

// ---------------------------------------------------------------- the module

class TPavoGridModule final : public ComObject<IGridModule, IGridControlOwner> {
public:
    TPavoGridModule(std::string identifier, TPavoDataGrid* grid) : identifier_(std::move(identifier)), grid_(grid) {
        grid_->module_ = this;
    }
    // The back pointer is cleared before the delete; otherwise the grid's destructor would call
    // GridGone on a module that is being destroyed.
    ~TPavoGridModule() override {
        if (!grid_) return;
        grid_->module_ = nullptr;
        delete grid_;
    }

    std::string GetIdentifier() override { return identifier_; }
    void ShowTable(IKiroTable* table) override { Grid().ShowTable(table); }
    void ShowView(IKiroView* view) override { Grid().ShowView(view); }
    void ShowViews(const std::vector<ComPtr<IKiroView>>& views) override { Grid().ShowViews(views); }
    void Refresh() override { Grid().RefreshData(); }
    void AddEventHandler(IKiroGridEventHandler* handler) override { Grid().AddEventHandler(handler); }
    void RemoveEventHandler(IKiroGridEventHandler* handler) override { Grid().RemoveEventHandler(handler); }
    TPavoDataGrid* GetGridControl() override { return grid_; }

    // The form freed the grid before the module was released.
    void GridGone() { grid_ = nullptr; }

private:
    // Calls that need the grid throw once the form has freed it, while GetGridControl returns null
    // so that a caller can test for it.
    TPavoDataGrid& Grid() {
        if (!grid_) throw std::logic_error("The grid of module " + identifier_ + " was freed with its form");
        return *grid_;
    }
    std::string identifier_;
    TPavoDataGrid* grid_;
};

namespace {

class TPavoGridModuleClass final : public ComObject<IPavoGridModuleClass> {
public:
    TPavoGridModuleClass(TPavoGridMaker make, TPavoGridHandlersMaker handlers)
        : make_(std::move(make)), handlers_(std::move(handlers)) {}
    TPavoDataGrid* MakeGrid(TComponent* owner) override { return make_ ? make_(owner) : new TPavoDataGrid(owner); }
    // Runs the maker on every call, so two modules under one identifier share handlers only if the
    // maker itself returns the same ones.
    std::vector<ComPtr<IKiroGridEventHandler>> Handlers() override {
        return handlers_ ? handlers_() : std::vector<ComPtr<IKiroGridEventHandler>>{};
    }

private:
    TPavoGridMaker make_;
    TPavoGridHandlersMaker handlers_;
};

// Keeps the grid class apart from other services of the identifier: "Demo.Items" is registered as
// "Demo.Items.GridClass".
std::string GridClassService(const std::string& identifier) { return identifier + ".GridClass"; }

}  // namespace

void RegisterPavoGridModule(IPavoRegistry* registry, const std::string& identifier, TPavoGridMaker makeGrid,
                            TPavoGridHandlersMaker handlers) {
    if (!registry) throw std::invalid_argument("RegisterPavoGridModule: no registry");
    ComPtr<TPavoGridModuleClass> cls = MakeCom<TPavoGridModuleClass>(std::move(makeGrid), std::move(handlers));
    registry->AddInstance(GridClassService(identifier), ComPtr<IUnknown>(cls->Identity()));
}

ComPtr<IGridModule> CreatePavoModule(IPavoRegistry* registry, const std::string& identifier, TWinControl* parent,
                                     const TPavoGridMaker& makeGrid) {
    if (!registry) throw std::invalid_argument("CreatePavoModule: no registry");
    if (!parent) throw std::invalid_argument("CreatePavoModule: no panel for " + identifier);
    // The form is preferred as owner; a panel that is on no form yet owns the grid itself.
    TComponent* owner = parent->ParentForm() ? static_cast<TComponent*>(parent->ParentForm()) : parent;
    // A maker passed by the caller skips the lookup altogether, so the handlers registered for the
    // identifier are not attached either.
    ComPtr<IUnknown> found = makeGrid ? ComPtr<IUnknown>() : registry->FindFirstInstance(GridClassService(identifier));
    ComPtr<IPavoGridModuleClass> cls = found ? found.As<IPavoGridModuleClass>() : ComPtr<IPavoGridModuleClass>();
    TPavoDataGrid* grid = makeGrid ? makeGrid(owner) : cls ? cls->MakeGrid(owner) : new TPavoDataGrid(owner);
    if (cls)
        for (const ComPtr<IKiroGridEventHandler>& handler : cls->Handlers()) grid->AddEventHandler(handler.Get());
    // The control is named by the part after the last dot: "Demo.Items" gives "Items", and an
    // identifier without a dot is used whole.
    const std::size_t dot = identifier.rfind('.');
    grid->SetName(dot == std::string::npos ? identifier : identifier.substr(dot + 1));
    grid->SetParent(parent);
    grid->SetAlign(alClient);
    ComPtr<TPavoGridModule> module = MakeCom<TPavoGridModule>(identifier, grid);
    return ComPtr<IGridModule>(static_cast<IGridModule*>(module.Get()));
}

// ---------------------------------------------------------------- the grid

TPavoDataGrid::TPavoDataGrid(TComponent* owner) : TVelaCustomViewGrid(owner) {
    // One fixed column for the row numbers and one fixed row for the captions; RefreshData adds 1
    // to both sizes to match.
    SetFixedCols(1);
    SetFixedRows(1);
    ChangeSize(2, 1);
    SetColWidths(0, 36);
    OnQueryCellEdit = [this](TVelaCustomViewGrid*, int col, int row, bool& canEdit) { QueryEdit(col, row, canEdit); };
}

TPavoDataGrid::~TPavoDataGrid() {
    if (module_) module_->GridGone();
}

// The view must be cleared, because counting and record lookup prefer a view over a table.
void TPavoDataGrid::ShowTable(IKiroTable* table) {
    table_ = table;
    view_ = nullptr;
    ChooseColumns(table);
    RefreshData();
    FitColumns();
}

// The table behind the view is kept for the schemas, which supply the columns and headings; the
// records still come from the view. A null view empties the grid.
void TPavoDataGrid::ShowView(IKiroView* view) {
    view_ = view;
    table_ = view ? view->GetTable() : ComPtr<IKiroTable>();
    ChooseColumns(table_.Get());
    RefreshData();
    FitColumns();
}

void TPavoDataGrid::FitColumns() {
    constexpr int kMinWidth = 60;
    for (int col = FixedCols(); col < ColCount(); ++col) {
        SetColSuitWidth(col, true);
        if (ColWidths(col) < kMinWidth) SetColWidths(col, kMinWidth);
    }
}

// The second pass runs only when no field has a caption. One captioned field is enough to hide all
// those without.
void TPavoDataGrid::ChooseColumns(IKiroTable* table) {
    columns_.clear();
    if (!table) return;
    ComPtr<IKiroFieldSchemas> schemas = table->GetSchemas();
    for (int i = 0; i < schemas->GetCount(); ++i)
        if (!schemas->GetItem(i)->GetCaption().empty()) columns_.push_back(schemas->GetItem(i)->GetName());
    if (!columns_.empty()) return;
    for (int i = 0; i < schemas->GetCount(); ++i)
        if (schemas->GetItem(i)->GetFieldKind() != fkKey) columns_.push_back(schemas->GetItem(i)->GetName());
}

void TPavoDataGrid::ShowViews(const std::vector<ComPtr<IKiroView>>& views) {
    ShowView(views.empty() ? nullptr : views.front().Get());
}

int TPavoDataGrid::DataRowCount() const {
    return view_ ? view_->GetRecordCount() : table_ ? table_->GetRecordCount() : 0;
}

// With 3 columns and 10 records the grid becomes 4 by 11. DataRowCount is virtual, so a derived
// grid can list more rows than the view has records.
void TPavoDataGrid::RefreshData() {
    const int records = DataRowCount();
    ChangeSize(static_cast<int>(columns_.size()) + 1, records + 1);
    Invalidate();
}

// Null is ignored, and a handler added twice is held twice; RemoveEventHandler drops every entry
// of it at once. The order of adding is the order in which HandlerFor asks.
void TPavoDataGrid::AddEventHandler(IKiroGridEventHandler* handler) {
    if (handler) handlers_.emplace_back(handler);
}

void TPavoDataGrid::RemoveEventHandler(IKiroGridEventHandler* handler) {
    auto same = [&](const ComPtr<IKiroGridEventHandler>& h) { return SameObject(h.Get(), handler); };
    handlers_.erase(std::remove_if(handlers_.begin(), handlers_.end(), same), handlers_.end());
}

// The count is read live, so a row that the grid still shows after records were deleted yields
// none until the next refresh.
ComPtr<IKiroRecord> TPavoDataGrid::RecordAt(int row) const {
    const int index = row - FixedRows();
    if (index < 0) return {};
    if (view_) return index < view_->GetRecordCount() ? view_->GetRecord(index) : ComPtr<IKiroRecord>();
    if (table_) return index < table_->GetRecordCount() ? table_->GetRecord(index) : ComPtr<IKiroRecord>();
    return {};
}

// Gives none also when the record lacks the field, so callers must check the result even for a
// cell inside the grid.
ComPtr<IKiroField> TPavoDataGrid::FieldAt(int col, int row) const {
    const int index = col - FixedCols();
    if (index < 0 || index >= static_cast<int>(columns_.size())) return {};
    ComPtr<IKiroRecord> record = RecordAt(row);
    return record ? record->FindField(columns_[static_cast<std::size_t>(index)]) : ComPtr<IKiroField>();
}

// Accepts a null field or record and answers null, which lets callers pass the result of a failed
// lookup straight in. The returned pointer is borrowed from handlers_.
IKiroGridEventHandler* TPavoDataGrid::HandlerFor(IKiroField* field, IKiroRecord* record) const {
    if (!field || !record) return nullptr;
    for (const ComPtr<IKiroGridEventHandler>& handler : handlers_)
        if (handler->Accepts(field, record)) return handler.Get();
    return nullptr;
}

std::string TPavoDataGrid::QueryCellText(int col, int row) const {
    if (row < FixedRows()) {
        const int index = col - FixedCols();
        if (index < 0 || index >= static_cast<int>(columns_.size()) || !table_) return {};
        ComPtr<IKiroFieldSchema> schema = table_->GetSchemas()->Find(columns_[static_cast<std::size_t>(index)]);
        if (!schema) return {};
        return schema->GetCaption().empty() ? schema->GetName() : schema->GetCaption();
    }
    // Numbering starts at 1: with one fixed row, grid row 3 shows "3".
    if (col < FixedCols()) return std::to_string(row - FixedRows() + 1);
    ComPtr<IKiroField> field = FieldAt(col, row);
    if (!field) return {};
    std::string text;
    ComPtr<IKiroRecord> record = field->GetRecord();
    // The handler is asked before the null check, so it can supply text for an empty field as
    // well. Its text counts only if it returns true.
    if (IKiroGridEventHandler* handler = HandlerFor(field.Get(), record.Get()))
        if (handler->DoQueryCellValue(CellOf(col, row), field.Get(), record.Get(), text)) return text;
    // A null Boolean is drawn as an unticked cell instead of a blank one.
    if (field->IsNull()) return IsTickField(field.Get()) ? "F" : std::string();
    if (IsTickField(field.Get())) return field->GetAsBoolean() ? "T" : "F";
    return field->GetAsString();
}

void TPavoDataGrid::QueryCellAttrs(int col, int row, TVelaCellAttrs& attrs) const {
    TVelaCustomViewGrid::QueryCellAttrs(col, row, attrs);
    ComPtr<IKiroField> field = FieldAt(col, row);
    if (!field) return;
    // Tick cells return before any handler is asked, so they get no edit button.
    if (IsTickField(field.Get())) {
        attrs.Switch = 1;
        attrs.Alignment = taCenter;
        return;
    }
    ComPtr<IKiroRecord> record = field->GetRecord();
    IKiroGridEventHandler* handler = HandlerFor(field.Get(), record.Get());
    // The handler is asked for its style only when the grid wants the edit button attribute.
    if (!handler || !attrs.Asks(caEditButton)) return;
    // Starts at 1, so a handler that leaves the style alone gets a button.
    int style = 1;
    handler->DoQueryEditStyle(CellOf(col, row), field.Get(), record.Get(), style);
    attrs.EditButton = style != 0 ? 1 : 0;
}

// Can only narrow what the grid allows: a false `canEdit` stays false. Keys are never editable,
// even when a handler takes them.
void TPavoDataGrid::QueryEdit(int col, int row, bool& canEdit) const {
    ComPtr<IKiroField> field = FieldAt(col, row);
    ComPtr<IKiroRecord> record = field ? field->GetRecord() : ComPtr<IKiroRecord>();
    IKiroGridEventHandler* handler = HandlerFor(field.Get(), record.Get());
    // A handler implies a field, so the order of these tests keeps GetFieldKind off a null field.
    if (!canEdit || !handler || field->GetFieldKind() == fkKey) {
        canEdit = false;
        return;
    }
    bool readOnly = false;
    handler->DoQueryReadOnly(CellOf(col, row), field.Get(), record.Get(), readOnly);
    canEdit = !readOnly;
}

void TPavoDataGrid::StoreCellText(int col, int row, const std::string& text) {
    ComPtr<IKiroField> field = FieldAt(col, row);
    if (!field) return;
    ComPtr<IKiroRecord> record = field->GetRecord();
    const bool tick = IsTickField(field.Get());
    // Ticks reach the handler as "True" or "False" whatever was typed: "t" may become "True", and
    // a word other than "T" or "True" becomes "False".
    std::string edited = tick ? (IsTrueWord(text) ? "True" : "False") : text;
    bool accept = true;
    IKiroGridEventHandler* handler = HandlerFor(field.Get(), record.Get());
    // The handler may rewrite `edited`, clear `accept`, or return true to say it dealt with the
    // edit itself. The field is written here only if it returns false and `accept` is still true.
    const bool handled = handler && handler->DoQueryEditHide(CellOf(col, row), field.Get(), record.Get(), edited, accept);
    if (!handled && accept) {
        // The text is parsed again because the handler may have changed it.
        if (tick) field->SetAsBoolean(IsTrueWord(edited));
        else if (field->GetFieldKind() == fkExpression) field->SetExpression(edited);
        else field->SetAsString(edited);
    }
    // Runs after a refused edit too, so the cell goes back to the stored value, and picks up rows
    // that the handler added or removed.
    RefreshData();
}

void TPavoDataGrid::DoEditButtonClick(int col, int row) {
    ComPtr<IKiroField> field = FieldAt(col, row);
    ComPtr<IKiroRecord> record = field ? field->GetRecord() : ComPtr<IKiroRecord>();
    if (IKiroGridEventHandler* handler = HandlerFor(field.Get(), record.Get()))
        handler->DoEditButtonClick(CellOf(col, row), field.Get(), record.Get());
    // The base class is told of the click even when no handler takes the cell.
    TVelaCustomViewGrid::DoEditButtonClick(col, row);
    RefreshData();
}
