#pragma once
// Grid event handlers: objects a grid asks about the cells of its records.
// A grid asks every attached handler's Accepts for a cell and calls the hooks
// of the first handler that accepts it; a hook answers True when it handled
// the event (the grid then skips its own behaviour).

#include <string>
#include <utility>
#include <vector>

#include "ComObject.h"
#include "KiroIntf.h"

// Where in the grid an event happens.
struct TKiroGridCell {
    IUnknown* grid = nullptr;  // the grid asking, if it wants to be known
    int col = -1;
    int row = -1;
};

// How a cell is drawn.
struct TKiroCellAttribute {
    std::uint32_t color = 0xFFFFFFFF;      // background, 0xRRGGBB; all bits set: the grid's own
    std::uint32_t fontColor = 0xFFFFFFFF;  // likewise
    bool bold = false;
    int alignment = -1;  // -1 the grid's own, 0 left, 1 right, 2 centre
};

struct IKiroGridEventHandler : IUnknown {
    LUMO4_INTERFACE(IKiroGridEventHandler, IUnknown, "{9DA9A027-8884-45EF-A334-5533A3F1C603}");
    // Whether the handler applies to the cell of `field` in `record`.
    virtual bool Accepts(IKiroField* field, IKiroRecord* record) = 0;
    virtual bool MatchRecord(IKiroRecord* record) = 0;
    virtual bool DoQueryCellValue(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, std::string& text) = 0;
    virtual bool DoUpdateCellValue(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, const std::string& text) = 0;
    virtual bool DoQueryCellAttribute(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, TKiroCellAttribute& attribute) = 0;
    // The editor of a cell is hidden with the edited text.
    virtual bool DoQueryEditHide(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, std::string& text, bool& accept) = 0;
    virtual bool DoQueryEditorMode(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, int& mode) = 0;
    virtual bool DoQueryEditStyle(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, int& style) = 0;
    virtual bool DoGetDropDownList(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, std::vector<std::string>& items) = 0;
    // Items of a tree list: (level, text).
    virtual bool DoGetTreeViewList(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record,
                                   std::vector<std::pair<int, std::string>>& items) = 0;
    virtual bool DoDropDownListSelected(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, int index, std::string& text) = 0;
    virtual bool DoTreeViewListSelected(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, int index, std::string& text) = 0;
    virtual bool DoGetEditText(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, std::string& text) = 0;
    virtual bool DoEditButtonClick(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record) = 0;
    virtual bool DoQueryReadOnly(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, bool& readOnly) = 0;
    virtual bool DoMoveCurrent(const TKiroGridCell& cell, IKiroRecord* record) = 0;
    virtual bool DoKeyDown(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, int& key, int shift) = 0;
    virtual bool DoDblClick(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record) = 0;
    virtual bool DoMouseDown(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, int button, int shift, int x, int y) = 0;
    virtual bool DoMouseUp(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, int button, int shift, int x, int y) = 0;
    virtual bool DoExit(const TKiroGridCell& cell) = 0;
    virtual bool DoQueryRowLevel(IKiroRecord* record, int& level) = 0;
};

// The base of handlers: accepts nothing and handles no event.
class TKiroGridEventHandler : public ComObject<IKiroGridEventHandler> {
public:
    bool Accepts(IKiroField*, IKiroRecord*) override { return false; }
    bool MatchRecord(IKiroRecord*) override { return false; }
    bool DoQueryCellValue(const TKiroGridCell&, IKiroField*, IKiroRecord*, std::string&) override { return false; }
    bool DoUpdateCellValue(const TKiroGridCell&, IKiroField*, IKiroRecord*, const std::string&) override { return false; }
    bool DoQueryCellAttribute(const TKiroGridCell&, IKiroField*, IKiroRecord*, TKiroCellAttribute&) override { return false; }
    bool DoQueryEditHide(const TKiroGridCell&, IKiroField*, IKiroRecord*, std::string&, bool&) override { return false; }
    bool DoQueryEditorMode(const TKiroGridCell&, IKiroField*, IKiroRecord*, int&) override { return false; }
    bool DoQueryEditStyle(const TKiroGridCell&, IKiroField*, IKiroRecord*, int&) override { return false; }
    bool DoGetDropDownList(const TKiroGridCell&, IKiroField*, IKiroRecord*, std::vector<std::string>&) override { return false; }
    bool DoGetTreeViewList(const TKiroGridCell&, IKiroField*, IKiroRecord*, std::vector<std::pair<int, std::string>>&) override {
        return false;
    }
    bool DoDropDownListSelected(const TKiroGridCell&, IKiroField*, IKiroRecord*, int, std::string&) override { return false; }
    bool DoTreeViewListSelected(const TKiroGridCell&, IKiroField*, IKiroRecord*, int, std::string&) override { return false; }
    bool DoGetEditText(const TKiroGridCell&, IKiroField*, IKiroRecord*, std::string&) override { return false; }
    bool DoEditButtonClick(const TKiroGridCell&, IKiroField*, IKiroRecord*) override { return false; }
    bool DoQueryReadOnly(const TKiroGridCell&, IKiroField*, IKiroRecord*, bool&) override { return false; }
    bool DoMoveCurrent(const TKiroGridCell&, IKiroRecord*) override { return false; }
    bool DoKeyDown(const TKiroGridCell&, IKiroField*, IKiroRecord*, int&, int) override { return false; }
    bool DoDblClick(const TKiroGridCell&, IKiroField*, IKiroRecord*) override { return false; }
    bool DoMouseDown(const TKiroGridCell&, IKiroField*, IKiroRecord*, int, int, int, int) override { return false; }
    bool DoMouseUp(const TKiroGridCell&, IKiroField*, IKiroRecord*, int, int, int, int) override { return false; }
    bool DoExit(const TKiroGridCell&) override { return false; }
    bool DoQueryRowLevel(IKiroRecord*, int&) override { return false; }
};
