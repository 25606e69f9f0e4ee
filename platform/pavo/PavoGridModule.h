#pragma once
// The host's grid module: a sub-module that shows one table or view of a
// model in a view grid inside a panel of a module's form. Every dialog that
// shows project data in a grid uses it (a caller with a grid class of its
// own passes a maker for it).
//
// Columns are the fields that carry a caption (every field but the key when
// none does), headed by their captions, in schema order; the fixed first
// column numbers the rows. Expressions show their text, Booleans a tick cell.
// Grid event handlers attached through IGridControlOwner decide about a
// cell: the first handler whose Accepts takes the cell answers whether it is
// read-only (a cell no handler takes is read-only), takes its edits (a tick
// offers "True" or "False") and its edit-button clicks. A handled cell other
// than a tick shows an edit button unless its handler's edit style is 0.

#include <functional>
#include <string>
#include <vector>

#include "ComObject.h"
#include "KiroGridEventHandler.h"
#include "KiroIntf.h"
#include "PavoIntf.h"
#include "VelaViewGrid.h"

class TPavoGridModule;

// The view grid of a grid module. Derived grid classes may draw or behave
// differently; the module keeps the data side.
class TPavoDataGrid : public TVelaCustomViewGrid {
public:
    explicit TPavoDataGrid(TComponent* owner);
    ~TPavoDataGrid() override;
    std::string ClassName() const override { return "TPavoDataGrid"; }

    // What the grid shows: a table, or a view of one (the other is cleared).
    void ShowTable(IKiroTable* table);
    void ShowView(IKiroView* view);
    // A list of views, the master view first; the base shows the first.
    virtual void ShowViews(const std::vector<ComPtr<IKiroView>>& views);
    // Reads the record count again and repaints (after the data changed).
    void RefreshData();
    void AddEventHandler(IKiroGridEventHandler* handler);
    void RemoveEventHandler(IKiroGridEventHandler* handler);

    // The record of a data row and the field of a data column; none for
    // fixed cells or outside the data.
    virtual ComPtr<IKiroRecord> RecordAt(int row) const;
    ComPtr<IKiroField> FieldAt(int col, int row) const;
    const std::vector<std::string>& ColumnFields() const { return columns_; }

protected:
    std::string QueryCellText(int col, int row) const override;
    void StoreCellText(int col, int row, const std::string& text) override;
    void QueryCellAttrs(int col, int row, TVelaCellAttrs& attrs) const override;
    void DoEditButtonClick(int col, int row) override;
    // The number of data rows shown.
    virtual int DataRowCount() const;

private:
    friend class TPavoGridModule;
    // The first attached handler that takes the cell, or none.
    IKiroGridEventHandler* HandlerFor(IKiroField* field, IKiroRecord* record) const;
    TKiroGridCell CellOf(int col, int row) const { return {nullptr, col, row}; }
    bool IsTickField(IKiroField* field) const { return field && field->GetDataType() == dtBoolean; }
    void ChooseColumns(IKiroTable* table);
    // Widths that fit the header and the rows on screen.
    void FitColumns();
    void QueryEdit(int col, int row, bool& canEdit) const;

    ComPtr<IKiroTable> table_;
    ComPtr<IKiroView> view_;
    std::vector<std::string> columns_;
    std::vector<ComPtr<IKiroGridEventHandler>> handlers_;
    TPavoGridModule* module_ = nullptr;
};

// Attaches grid event handlers to a grid module's grid.
struct IGridControlOwner : IUnknown {
    LUMO4_INTERFACE(IGridControlOwner, IUnknown, "{2C7B8E51-4F0A-4D6B-93C1-7E5A2D9B0F61}");
    virtual void AddEventHandler(IKiroGridEventHandler* handler) = 0;
    virtual void RemoveEventHandler(IKiroGridEventHandler* handler) = 0;
    // The grid control (none once its form freed it).
    virtual TPavoDataGrid* GetGridControl() = 0;
};

struct IGridModule : IUnknown {
    LUMO4_INTERFACE(IGridModule, IUnknown, "{8E3F4A17-6B2C-4C9D-A0E5-3D1B7F6C2A84}");
    // The identifier the module was created under.
    virtual std::string GetIdentifier() = 0;
    virtual void ShowTable(IKiroTable* table) = 0;
    virtual void ShowView(IKiroView* view) = 0;
    // Shows a list of views: the master view first, then its child view.
    virtual void ShowViews(const std::vector<ComPtr<IKiroView>>& views) = 0;
    virtual void Refresh() = 0;
};

// What the host registers for a grid identifier: the grid class to make and
// the event handlers to attach to every module made under it (made anew for
// each module, so the registry holds no handler and no handler's ties).
struct IPavoGridModuleClass : IUnknown {
    LUMO4_INTERFACE(IPavoGridModuleClass, IUnknown, "{6A1F3C52-9D7E-4B08-8E21-5C4D7A9B3E16}");
    virtual TPavoDataGrid* MakeGrid(TComponent* owner) = 0;
    virtual std::vector<ComPtr<IKiroGridEventHandler>> Handlers() = 0;
};

// Makes the grid control of a module (a derived grid class), owned by
// `owner`; the module sets its parent.
using TPavoGridMaker = std::function<TPavoDataGrid*(TComponent* owner)>;

// A grid module under `identifier`, its grid filling `parent` (owned by
// `parent`'s form, so it goes with the form; releasing the module first frees
// the grid at once). `registry` is the host's service registry of the caller.
// Without a maker, the grid class and handlers the host registered under
// `identifier` are used (a plain grid without handlers when there are none).
ComPtr<IGridModule> CreatePavoModule(IPavoRegistry* registry, const std::string& identifier, TWinControl* parent,
                                     const TPavoGridMaker& makeGrid = {});

// Registers the grid class and the maker of the handlers of `identifier`.
using TPavoGridHandlersMaker = std::function<std::vector<ComPtr<IKiroGridEventHandler>>()>;
void RegisterPavoGridModule(IPavoRegistry* registry, const std::string& identifier, TPavoGridMaker makeGrid,
                            TPavoGridHandlersMaker makeHandlers);
