/*
 * Builds a grid and a form whose handlers only record what happened, in public fields that can be
 * read afterwards. The grid computes its texts on demand and stores nothing but the ticks. On the
 * form, releasing the mouse on a link cell notes the row, rebuilds the popup menu and opens it; a
 * click on a menu item then adds an entry to picked. The action takes its enabled state from the
 * edit and keeps the answer of its confirmation.
 */
#pragma once
// A small form of the kind the module's dialogs are: an edit, a combo box,
// an action whose update depends on the edit, a confirmation, a grid of
// 1,000 rows with tick cells and a popup menu on its link cells.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VelaActions.h"
#include "VelaApplication.h"
#include "VelaViewGrid.h"

// Column 0 fixed, column 1 a tick box, column 2 a link cell, column 3 text
// with an edit button on even rows.
class TDemoGrid : public TVelaCustomViewGrid {
public:
    explicit TDemoGrid(TComponent* owner, int dataRows) : TVelaCustomViewGrid(owner) {
        SetFixedRows(1);
        SetFixedCols(1);
        // The header comes on top of dataRows, so 1000 data rows give grid rows 0 to 1000.
        ChangeSize(4, dataRows + 1);
        // The row > 0 tests keep the header free of tick boxes, link style and buttons. Edit
        // buttons appear on rows 2, 4, 6 and so on.
        OnQueryCellAttr = [](TVelaCustomViewGrid*, int col, int row, TVelaCellAttrs& attrs) {
            if (row > 0 && col == 1) attrs.Switch = 1;
            if (row > 0 && col == 2) {
                attrs.FontColor = clBlue;
                attrs.FontStyle = fsUnderline;
            }
            if (row > 0 && col == 3 && row % 2 == 0) attrs.EditButton = 1;
        };
        OnEditButtonClick = [this](TVelaCustomViewGrid*, int, int row) { ButtonClicks.push_back(row); };
    }
    std::vector<int> ButtonClicks;
    // Returns grid row numbers in ascending order; the first data row is 1.
    std::set<int> TickedRows() const {
        std::set<int> rows;
        for (std::size_t r = 0; r < ticks_.size(); ++r)
            if (ticks_[r]) rows.insert(static_cast<int>(r));
        return rows;
    }

protected:
    // "T" and "F" are the texts of a tick cell, and StoreCellText takes the same "T" back.
    std::string QueryCellText(int col, int row) const override {
        if (row == 0) return col == 1 ? "选择" : col == 3 ? "名称" : "";
        switch (col) {
            case 0: return std::to_string(row);
            case 1: return ticks_[static_cast<std::size_t>(row)] ? "T" : "F";
            case 2: return "行识别";
            default: return "item " + std::to_string(row);
        }
    }
    // Anything but exactly "T" clears the tick. Texts for other columns are dropped, so those
    // cells keep their computed text.
    void StoreCellText(int col, int row, const std::string& text) override {
        if (col == 1) ticks_[static_cast<std::size_t>(row)] = text == "T";
    }
    // One entry per grid row, header included, lets a row number index ticks_ directly. Added rows
    // start unticked, and shrinking loses the ticks of the rows cut off.
    void DoSizeChanged(int, int, int, int newRows) override { ticks_.resize(static_cast<std::size_t>(newRows), false); }

private:
    std::vector<bool> ticks_;
};

class TDemoForm : public TForm {
public:
    TDemoForm() : TForm(nullptr) {
        SetName("frmDemo");
        SetCaption("演示窗体");
        SetBounds(0, 0, 640, 480);

        auto* top = new TPanel(this);
        top->SetName("pnlTop");
        top->SetParent(this);
        top->SetHeight(72);
        top->SetAlign(alTop);
        auto* label = new TLabel(this);
        label->SetParent(top);
        label->SetCaption("Excel表:");
        label->SetBounds(8, 10, 60, 17);
        edtName = new TEdit(this);
        edtName->SetName("edtName");
        edtName->SetParent(top);
        edtName->SetBounds(80, 8, 300, 23);
        cmbKind = new TComboBox(this);
        cmbKind->SetName("cmbKind");
        cmbKind->SetParent(top);
        cmbKind->SetStyle(csDropDownList);
        cmbKind->SetBounds(80, 40, 200, 23);
        for (const char* item : {"封面", "分部分项工程量清单表", "措施项目"}) cmbKind->Items().Add(item);
        cmbKind->OnChange = [this](TObject*) { ++kindChanges; };

        auto* bottom = new TPanel(this);
        bottom->SetParent(this);
        bottom->SetHeight(40);
        bottom->SetAlign(alBottom);
        acGo = new TAction(this);
        acGo->SetName("acGo");
        acGo->SetCaption("导入");
        // Runs on each update of the action, so the state follows the edit without a change
        // handler there: empty text disables it.
        acGo->OnUpdate = [this](TObject*) { acGo->SetEnabled(!edtName->Text().empty()); };
        acGo->OnExecute = [this](TObject*) { confirmAnswer = ConfirmDlg("是否清空原有数据?"); };
        btnGo = new TButton(this);
        btnGo->SetName("btnGo");
        btnGo->SetParent(bottom);
        // The button gets no caption or click handler of its own here; it relies on acGo for both.
        btnGo->SetAction(acGo);
        btnGo->SetBounds(440, 8, 90, 25);
        btnGo->SetAnchors(akTop | akRight);
        auto* btnClose = new TButton(this);
        btnClose->SetName("btnClose");
        btnClose->SetParent(bottom);
        btnClose->SetCaption("关闭");
        btnClose->SetModalResult(mrOk);
        btnClose->SetBounds(540, 8, 90, 25);
        btnClose->SetAnchors(akTop | akRight);

        grdRows = new TDemoGrid(this, 1000);
        grdRows->SetName("grdRows");
        grdRows->SetParent(this);
        grdRows->SetAlign(alClient);
        menu = new TPopupMenu(this);
        grdRows->OnMouseUp = [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
            const TGridCoord cell = grdRows->MouseCoord(x, y);
            // Only a left click on column 2 below the header goes on.
            if (button != mbLeft || cell.X != 2 || cell.Y < 1) return;
            // Set before the menu opens, because the item handlers read menuRow when they are
            // clicked.
            menuRow = cell.Y;
            BuildMenu();
            // The menu's corner is the top right of the cell, turned from grid into screen
            // coordinates.
            const TRect r = grdRows->CellRect(cell.X, cell.Y);
            const TPoint p = grdRows->ClientToScreen({r.Right, r.Top});
            menu->Popup(p.X, p.Y);
        };
    }

    // Starting from an empty menu means that checks made for one row do not show up for the next.
    void BuildMenu() {
        menu->Items().Clear();
        menu->AddLabel("请选择合适的记录类型匹配");
        menu->AddSeparator();
        for (int tag : {1, 2}) {
            TMenuItem* item = menu->AddItem(tag == 1 ? "标题" : "清单");
            item->SetAutoCheck(true);
            item->SetTag(tag);
            // The captured item has to be alive when its handler runs; the handler goes with the
            // item it belongs to.
            item->OnClick = [this, item](TObject*) { picked.push_back({menuRow, item->Tag(), item->Checked()}); };
        }
    }

    // One entry per click, in order, so the same row and tag may occur more than once.
    struct TPick {
        int row;
        std::intptr_t tag;
        bool checked;
    };
    TEdit* edtName;
    TComboBox* cmbKind;
    TAction* acGo;
    TButton* btnGo;
    TDemoGrid* grdRows;
    TPopupMenu* menu;
    int kindChanges = 0;
    // Here and in menuRow, -1 means that nothing has happened yet.
    int confirmAnswer = -1;
    int menuRow = -1;
    std::vector<TPick> picked;
};
