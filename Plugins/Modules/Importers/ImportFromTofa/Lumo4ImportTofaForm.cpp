/*
 * Runs the takeoff dialog from picking a file to importing the ticked rows. The adaptor supplies
 * the pricing mode, tables and temporary model; ShowTables fetches the tables and ApplyFilter
 * turns them into the views the grids show, with child views limited to the ids of the visible
 * parents. Ticks are written straight into the records, and the import is left to the adaptor.
 * `Opened_` together with the path text decides whether importing is enabled. The adaptor must
 * exist before the grids are made and must outlive the views, tables and model obtained through
 * it.
 */
#include "Lumo4ImportTofaForm.h"

#include "KiroCustomGrid.h"
#include "Lumo4Common.h"
#include "Lumo4ImportCore.h"
#include "Lumo4TofaBidIntfImpl.h"
#include "Lumo4TofaErrors.h"
#include "VelaDialogs.h"
#include "VelaIntArrays.h"
#include "VelaPaths.h"
#include "VelaText.h"

namespace {

// The hourglass while the dialog is busy, the default cursor on every way out.
class TBusyCursor {
public:
    // Messages are pumped at once so that the cursor change can take effect before the caller
    // blocks the thread.
    explicit TBusyCursor(TForm* form) : form_(form) {
        form_->SetCursor(crHourGlass);
        TApplication::Instance().ProcessMessages();
    }
    ~TBusyCursor() {
        form_->SetCursor(crDefault);
        TApplication::Instance().ProcessMessages();
    }
    // A copy would put the default cursor back when it was destroyed, while the original was still
    // busy.
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    TForm* form_;
};

// The view of `table` under `filter` restricted to the children of `parents`.
ComPtr<IKiroView> ChildView(IKiroTable* table, const std::string& filter, const char* linkField, IKiroView* parents) {
    if (!table) return {};
    const std::string ids = IntArrayToStr(GetRecordIDList(parents), ",");
    // With an empty filter and parents 3 and 8 this gives "(True) and (BQItemID in [3,8])". The
    // parentheses keep an operator inside the filter from mixing with the added condition. The ids
    // are fixed when the text is built, so a parent that later leaves its view does not take its
    // children out of this one.
    const std::string text = "(" + (filter.empty() ? std::string("True") : filter) + ") and (" + linkField + " in [" + ids + "])";
    return table->CreateView(text, 0, 0);
}

void SetViewsChecked(IKiroView* master, IKiroView* child, bool value) {
    for (IKiroView* view : {master, child}) {
        // The norm page has no child level and passes null for it.
        if (!view) continue;
        // From the last row: a view filtered by the tick loses rows as they
        // are unticked.
        std::vector<ComPtr<IKiroRecord>> rows;
        for (int i = view->GetRecordCount() - 1; i >= 0; --i) rows.push_back(view->GetRecord(i));
        // Writing starts after all rows of the view are held, so a row dropping out can no longer
        // shift the index of another.
        for (const ComPtr<IKiroRecord>& row : rows) row->SetAsBoolean("IsChecked", value);
    }
}

}  // namespace

// The base class is initialised before the members, so `Ext_` is copied there first and moved from
// afterwards. The body must use `Ext`, as the parameter has been emptied by then.
TLumo4ImportFromTofaForm::TLumo4ImportFromTofaForm(ComPtr<IPavoExtension> Ext_, const TLumo4BuildPolicy& Policy_)
    : TPavoBaseForm(Ext_), Ext(std::move(Ext_)), Policy(Policy_) {
    // The order matters: the grids need the panels as parents, and both the choice of tables and
    // the page setup ask the adaptor for the pricing mode.
    BuildComponents();
    Adaptor_ = TTofaToLumo4IntfFactory::CreateAdaptor(Ext, Policy);
    CreateGrids();
    // No file is open yet, so this leaves the import action disabled.
    UpdateImportEnabled();
    BuildToolItemTable();
    tbxlbMsg->SetCaption(BillPricing() ? kTofaHintBQ : kTofaHintNorm);
    LoadedAll();
}

TLumo4ImportFromTofaForm::~TLumo4ImportFromTofaForm() {
    // Has to run while `Grids` is still filled, because it walks that list to find where the
    // handlers were added.
    DetachUnitHandler();
    UnitHandler = nullptr;
    MeasureChoiceHandler = nullptr;
    // This drops one of two references; the modules stay alive through the three named grid
    // pointers, which are cleared last.
    Grids.clear();
    NormView = nullptr;
    MeasureNormView = nullptr;
    MainView = MeasureView = NormMainView = nullptr;
    MainTable = MeasureTable = NormMainTable = nullptr;
    TempModel = nullptr;
    // The adaptor unloads the takeoff server's library; everything the
    // server made goes before that.
    Adaptor_ = nullptr;
    BQGrid = MeasureGrid = NormGrid = nullptr;
}

// Needs `Adaptor_` to be set. When it is false the dialog works with a single norm table and
// leaves the bill and measure tables unset.
bool TLumo4ImportFromTofaForm::BillPricing() { return Adaptor_->GetEstiType() == kPricingModeBQ; }

// Components get this form as their owner, and the destructor deletes none of them. The actions
// come first because the buttons and toolbars built further down are tied to them.
void TLumo4ImportFromTofaForm::BuildComponents() {
    SetName("Lumo4ImportFromTofaForm");
    SetCaption(kTofaFormCaption);
    SetImporterDialogFont(*this);
    SetClientSize(782, 507);
    SetPosition(poScreenCenter);
    SetWindowState(wsMaximized);
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };

    ActionList1 = new TActionList(this);
    ActionList1->SetName("ActionList1");
    // `slot` is a reference to the member pointer, so the helper fills the member itself. The
    // stored lambda takes `handler` by value because it is called long after this helper has gone
    // out of scope.
    const auto action = [&](TAction*& slot, const char* name, const char* category, const char* caption,
                            void (TLumo4ImportFromTofaForm::*handler)(TObject*)) {
        slot = new TAction(this);
        slot->SetName(name);
        slot->SetCategory(category);
        slot->SetCaption(caption);
        slot->SetActionList(ActionList1);
        slot->OnExecute = [this, handler](TObject* sender) { (this->*handler)(sender); };
    };
    using F = TLumo4ImportFromTofaForm;
    action(acSelectAll, "acSelectAll", "Display", "全部选择", &F::acSelectAllExecute);
    action(acCancelAll, "acCancelAll", "Display", "全部取消", &F::acCancelAllExecute);
    action(acDisplaySelected, "acDisplaySelected", "Display", "只显示选择的项", &F::acDisplaySelectedExecute);
    action(acDisplayDiff, "acDisplayDiff", "Display", "只显示不同的项", &F::acDisplayDiffExecute);
    action(acDisplayAll, "acDisplayAll", "Display", "显示所有的项", &F::acDisplayAllExecute);
    action(acBrowser, "acBrowser", "ButtonEvent", "浏览", &F::acBrowserExecute);
    action(acImportFromTofa, "acImportFromTofa", "ButtonEvent", "导入", &F::acImportFromTofaExecute);
    action(acClose, "acClose", "ButtonEvent", "关闭", &F::acCloseExecute);

    GroupBox1 = new TGroupBox(this);
    GroupBox1->SetName("GroupBox1");
    GroupBox1->SetParent(this);
    GroupBox1->SetAlign(alTop);
    GroupBox1->SetHeight(48);
    Label1 = new TLabel(this);
    Label1->SetName("Label1");
    Label1->SetParent(GroupBox1);
    Label1->SetCaption("请选择Tofa工程文件路径:");
    Label1->SetBounds(10, 20, 140, 13);
    edtTofaPath = new TEdit(this);
    edtTofaPath->SetName("edtTofaPath");
    edtTofaPath->SetParent(GroupBox1);
    edtTofaPath->SetBounds(156, 16, 520, 21);
    // The path cannot be typed; it changes through the browse action, which also opens the file.
    edtTofaPath->SetEnabled(false);
    Button1 = new TButton(this);
    Button1->SetName("Button1");
    Button1->SetParent(GroupBox1);
    Button1->SetBounds(686, 14, 75, 25);
    Button1->SetAction(acBrowser);

    // The bottom: progress bar, then the legend, the hint and the buttons.
    pbImportProcess = new TProgressBar(this);
    pbImportProcess->SetName("pbImportProcess");
    pbImportProcess->SetParent(this);
    pbImportProcess->SetAlign(alBottom);
    pbImportProcess->SetHeight(16);
    pbImportProcess->SetStep(1);
    // Shown for the duration of an import only.
    pbImportProcess->SetVisible(false);
    auto* bottom = new TPanel(this);
    bottom->SetName("pnlBottom");
    bottom->SetParent(this);
    bottom->SetAlign(alBottom);
    bottom->SetHeight(36);
    bottom->SetBevelOuter(bvNone);
    const auto label = [&](TLabel*& slot, const char* name, const char* caption, int left, int width) {
        slot = new TLabel(this);
        slot->SetName(name);
        slot->SetParent(bottom);
        slot->SetCaption(caption);
        slot->SetBounds(left, 11, width, 13);
    };
    label(Label2, "Label2", "新增:", 8, 30);
    label(TBXLabel1, "TBXLabel1", "", 40, 40);
    // The caption is empty, so auto-sizing could collapse the colour patch, and a transparent
    // label would not paint its colour. The bounds set afterwards replace those given by the
    // helper.
    TBXLabel1->SetAutoSize(false);
    TBXLabel1->SetTransparent(false);
    TBXLabel1->SetColor(clYellow);
    TBXLabel1->SetBounds(40, 10, 40, 15);
    label(Label4, "Label4", "变化:", 90, 30);
    label(TBXLabel2, "TBXLabel2", "", 122, 40);
    TBXLabel2->SetAutoSize(false);
    TBXLabel2->SetTransparent(false);
    TBXLabel2->SetColor(clAqua);
    TBXLabel2->SetBounds(122, 10, 40, 15);
    // A starting text only; the constructor replaces it once the adaptor can tell the pricing
    // mode.
    label(tbxlbMsg, "tbxlbMsg", kTofaHintBQ, 180, 300);
    Button2 = new TButton(this);
    Button2->SetName("Button2");
    Button2->SetParent(bottom);
    Button2->SetBounds(620, 6, 75, 25);
    Button2->SetAction(acImportFromTofa);
    Button3 = new TButton(this);
    Button3->SetName("Button3");
    Button3->SetParent(bottom);
    Button3->SetBounds(700, 6, 75, 25);
    Button3->SetAction(acClose);
    // acCloseExecute has an empty body, so closing the dialog rests on this modal result.
    Button3->SetModalResult(mrCancel);

    TBXAlignmentPanel1 = new TPanel(this);
    TBXAlignmentPanel1->SetName("TBXAlignmentPanel1");
    TBXAlignmentPanel1->SetParent(this);
    TBXAlignmentPanel1->SetAlign(alClient);
    TBXAlignmentPanel1->SetBevelOuter(bvNone);
    pgcGrid = new TTBXPageControl(this);
    pgcGrid->SetName("pgcGrid");
    pgcGrid->SetParent(TBXAlignmentPanel1);
    pgcGrid->SetAlign(alClient);
    pgcGrid->SetTabPosition(tpTop);
    const auto page = [&](TTabSheet*& slot, const char* name, const char* caption, int image) {
        slot = new TTabSheet(this);
        slot->SetName(name);
        slot->SetPageControl(pgcGrid);
        slot->SetCaption(caption);
        slot->SetImageIndex(image);
    };
    page(tabBQItemSheet, "tabBQItemSheet", "清单项目", 0);
    page(tabMeasureItemSheet, "tabMeasureItemSheet", "措施项目", 1);
    page(tabNormItemSheet, "tabNormItemSheet", "定额子目", 2);
    // The last argument is the page's row in `ToolItems` and goes into the item tags, so it must
    // differ for each bar. The three bars share the same action objects.
    tbBQItem = BuildToolBar(tabBQItemSheet, "tbBQItem", "tbiBQItem", 0);
    tbMeasure = BuildToolBar(tabMeasureItemSheet, "tbMeasure", "tbiMeasure", 1);
    tbNorm = BuildToolBar(tabNormItemSheet, "tbNorm", "tbiNorm", 2);
    const auto gridPanel = [&](TPanel*& slot, const char* name, TTabSheet* sheet) {
        slot = new TPanel(this);
        slot->SetName(name);
        slot->SetParent(sheet);
        slot->SetAlign(alClient);
        slot->SetBevelOuter(bvNone);
    };
    gridPanel(pnlBQItemGrid, "pnlBQItemGrid", tabBQItemSheet);
    gridPanel(pnlMeasureItemGrid, "pnlMeasureItemGrid", tabMeasureItemSheet);
    gridPanel(pnlNormItem, "pnlNormItem", tabNormItemSheet);

    OpenDialogTofa = new TOpenDialog(this);
    OpenDialogTofa->SetName("OpenDialogTofa");
    OpenDialogTofa->Filter = kTofaFileFilter;
    OpenDialogTofa->OnCanClose = [this](TObject* sender, bool& canClose) { OpenDialogTofaCanClose(sender, canClose); };
}

TToolBar* TLumo4ImportFromTofaForm::BuildToolBar(TTabSheet* sheet, const char* name, const char* prefix,
                                                 std::size_t page) {
    auto* bar = new TToolBar(this);
    bar->SetName(name);
    bar->SetParent(sheet);
    bar->SetAlign(alTop);
    // The order gives each item its role number, separators not counted: select all 0, cancel all
    // 1, ticked 2, changed 3, all 4. The action handlers pass these numbers to CheckToolItems, so
    // reordering the list means changing them too.
    const std::pair<TAction*, const char*> items[] = {
        {acSelectAll, "SelectAll"}, {acCancelAll, "CancelAll"}, {nullptr, nullptr},
        {acDisplaySelected, "DisplaySelected"}, {acDisplayDiff, "DisplayDiff"}, {acDisplayAll, "DisplayAll"},
    };
    // For the measure page this starts at 1 * 5 = 5, so its items get tags 5 to 9 and its
    // "DisplayDiff" item gets 8.
    auto tag = static_cast<std::intptr_t>(page * kToolItemRoles);
    for (const auto& [act, role] : items) {
        if (!act) {
            bar->AddSeparator();
            continue;
        }
        TToolItem* item = bar->AddItem(act);
        item->SetName(std::string(prefix) + role);
        item->SetTag(tag++);
    }
    return bar;
}

void TLumo4ImportFromTofaForm::BuildToolItemTable() {
    for (TToolBar* bar : {tbBQItem, tbMeasure, tbNorm})
        for (int i = 0; i < bar->ItemCount(); ++i) {
            TToolItem* item = bar->Items(i);
            if (item->IsSeparator()) continue;
            const std::intptr_t tag = item->Tag();
            // With three pages of five roles the valid tags are 0 to 14; anything else would index
            // outside the table.
            if (tag < 0 || tag >= static_cast<std::intptr_t>(kToolItemPages * kToolItemRoles)) continue;
            const auto at = static_cast<std::size_t>(tag);
            // Reverses the tag formula: 8 gives page 8 / 5 = 1 and role 8 % 5 = 3. Slots that no
            // item claims stay null, and CheckToolItems skips them.
            ToolItems[at / kToolItemRoles][at % kToolItemRoles] = item;
        }
}

void TLumo4ImportFromTofaForm::CreateGrids() {
    IPavoRegistry* registry = Ext->Registry().Get();
    const std::string module = Ext->Module()->Identifier();
    BQGrid = CreatePavoModule(registry, module + ".BQItemGrid", pnlBQItemGrid);
    MeasureGrid = CreatePavoModule(registry, module + ".MeasureItemGrid", pnlMeasureItemGrid);
    NormGrid = CreatePavoModule(registry, module + ".NormItemGrid", pnlNormItem);
    // The list is for work that treats all grids alike, such as attaching handlers and refreshing;
    // it shares the modules with the named pointers.
    Grids = {BQGrid, MeasureGrid, NormGrid};
    // The handlers go in before ShowTables hands over the first views, so the first rows shown can
    // already pass through them.
    AttachUnitHandler();
    ShowTables();
    SetupPages();
}

void TLumo4ImportFromTofaForm::AttachUnitHandler() {
    UnitHandler = MakeCom<TUnitFieldEventHandler>(Ext);
    // A missing module, or one that does not offer IGridControlOwner, is passed over.
    for (const ComPtr<IGridModule>& grid : Grids)
        if (ComPtr<IGridControlOwner> owner = grid ? grid.As<IGridControlOwner>() : ComPtr<IGridControlOwner>())
            owner->AddEventHandler(UnitHandler.Get());
    MeasureChoiceHandler = MakeCom<TMeasureChoiceEventHandler>(Ext);
    // The measure grid thus carries two handlers, which DetachUnitHandler takes off separately.
    if (ComPtr<IGridControlOwner> owner = MeasureGrid ? MeasureGrid.As<IGridControlOwner>() : ComPtr<IGridControlOwner>())
        owner->AddEventHandler(MeasureChoiceHandler.Get());
}

void TLumo4ImportFromTofaForm::DetachUnitHandler() {
    // A null unit handler means that nothing was attached.
    if (!UnitHandler) return;
    for (const ComPtr<IGridModule>& grid : Grids)
        if (ComPtr<IGridControlOwner> owner = grid ? grid.As<IGridControlOwner>() : ComPtr<IGridControlOwner>())
            if (owner->GetGridControl()) owner->RemoveEventHandler(UnitHandler.Get());
    if (ComPtr<IGridControlOwner> owner = MeasureGrid ? MeasureGrid.As<IGridControlOwner>() : ComPtr<IGridControlOwner>())
        if (owner->GetGridControl() && MeasureChoiceHandler) owner->RemoveEventHandler(MeasureChoiceHandler.Get());
}

void TLumo4ImportFromTofaForm::SetupPages() {
    const std::uint8_t mode = Adaptor_->GetEstiType();
    // Imitated bill pricing is handled like norm pricing here: the norm page alone stays visible.
    // In both branches the page to keep is activated before others are hidden, so the active page
    // is not one of the hidden ones.
    if (mode != kPricingModeNorm && mode != kPricingModeImitatedBQ) {
        pgcGrid->SetActivePage(tabBQItemSheet);
        tabNormItemSheet->SetTabVisible(false);
    } else {
        pgcGrid->SetActivePage(tabNormItemSheet);
        tabBQItemSheet->SetTabVisible(false);
        tabMeasureItemSheet->SetTabVisible(false);
    }
}

// Runs once while the grids are created and again after a file has been opened, so the tables are
// fetched afresh and the views rebuilt without a filter.
void TLumo4ImportFromTofaForm::ShowTables() {
    if (BillPricing()) {
        MainTable = Adaptor_->GetMainTable();
        MeasureTable = Adaptor_->GetMeasureTable();
    } else {
        NormMainTable = Adaptor_->GetMainTable();
    }
    ApplyFilter("");
}

void TLumo4ImportFromTofaForm::ApplyFilter(const std::string& Filter) {
    if (BillPricing()) {
        MainView = MainTable->CreateView(Filter, 0, 0);
        MeasureView = MeasureTable->CreateView(Filter, 0, 0);
        // Changed norm items of the bill are found through a field of another name. The comparison
        // is with the exact text that acDisplayDiffExecute passes, so the two strings must be
        // changed together.
        const std::string normFilter = Filter == "UpdateMode <> 0" ? "NormItemUpdateMode <> 0" : Filter;
        TempModel = Adaptor_->GetTempModel();
        // `MainView` must already carry the new filter, as its ids limit the children. A norm item
        // therefore appears only if it passes the filter and its parent does too.
        NormView = ChildView(FindTable(TempModel.Get(), "FBFX:NormItem").Get(), normFilter, "BQItemID", MainView.Get());
        MeasureNormView =
            ChildView(FindTable(TempModel.Get(), "CSXM:NormItem").Get(), Filter, "MeasureItemID", MeasureView.Get());
        BQGrid->ShowViews({MainView, NormView});
        MeasureGrid->ShowViews({MeasureView, MeasureNormView});
    } else {
        // Norm pricing has one flat list, with no child view to keep in step.
        NormMainView = NormMainTable->CreateView(Filter, 0, 0);
        NormGrid->ShowViews({NormMainView});
    }
}

void TLumo4ImportFromTofaForm::CheckToolItems(int Index) {
    // The same role is marked on all three bars, so they agree whichever page is opened next. One
    // item per bar ends up checked, as the others are cleared in the same pass.
    for (auto& row : ToolItems)
        for (std::size_t j = 0; j < row.size(); ++j)
            if (row[j]) row[j]->SetChecked(static_cast<int>(j) == Index);
}

// Reaches the rows in the current views of the active page, not the whole tables. With the
// changed-only filter on, for example, select all leaves the hidden unchanged rows as they are.
void TLumo4ImportFromTofaForm::SetAllChecked(bool Value) {
    TTabSheet* active = pgcGrid->ActivePage();
    if (active == tabBQItemSheet) SetViewsChecked(MainView.Get(), NormView.Get(), Value);
    else if (active == tabMeasureItemSheet) SetViewsChecked(MeasureView.Get(), MeasureNormView.Get(), Value);
    else SetViewsChecked(NormMainView.Get(), nullptr, Value);
    // The ticks were written to the records directly, without a cell edit, so the grids are told
    // to redraw.
    for (const ComPtr<IGridModule>& grid : Grids) grid->Refresh();
}

void TLumo4ImportFromTofaForm::acSelectAllExecute(TObject*) {
    SetAllChecked(true);
    CheckToolItems(0);
}

void TLumo4ImportFromTofaForm::acCancelAllExecute(TObject*) {
    SetAllChecked(false);
    CheckToolItems(1);
}

void TLumo4ImportFromTofaForm::acDisplaySelectedExecute(TObject*) {
    // The tick field serves as the whole condition. The norm child view combines it with the
    // parent ids, giving "(IsChecked) and (BQItemID in [...])".
    ApplyFilter("IsChecked");
    CheckToolItems(2);
}

void TLumo4ImportFromTofaForm::acDisplayDiffExecute(TObject*) {
    ApplyFilter("UpdateMode <> 0");
    CheckToolItems(3);
}

void TLumo4ImportFromTofaForm::acDisplayAllExecute(TObject*) {
    ApplyFilter("");
    CheckToolItems(4);
}

void TLumo4ImportFromTofaForm::UpdateImportEnabled() {
    // Both conditions are needed: the file must still exist under the displayed path, and the
    // adaptor must have accepted it.
    acImportFromTofa->SetEnabled(FileExists(TrimText(edtTofaPath->Caption())) && Opened_);
}

void TLumo4ImportFromTofaForm::OpenDialogTofaCanClose(TObject*, bool& CanClose) {
    // Refusing to close keeps the file dialog open, so the user can choose again after the prompt.
    CanClose = FileExists(OpenDialogTofa->FileName);
    if (!CanClose) ShowPrompt(kTofaFileMissing);
}

void TLumo4ImportFromTofaForm::acBrowserExecute(TObject*) {
    // Being a local object, it restores the cursor on the early return after a cancelled file
    // dialog as well as on an exception.
    TBusyCursor busy(this);
    try {
        if (!OpenDialogTofa->Execute()) return;
        edtTofaPath->SetCaption(OpenDialogTofa->FileName);
        const std::string path = TrimText(edtTofaPath->Caption());
        // Cleared before Open, so a file that fails to open or is rejected does not inherit the
        // state of an earlier attempt.
        Opened_ = false;
        Adaptor_->Open(path);
        Opened_ = Adaptor_->CheckSource();
        if (Opened_) {
            ShowTables();
            // Once a file is accepted the dialog stays with it. After a rejected file the action
            // remains enabled for another choice.
            acBrowser->SetEnabled(false);
        } else {
            edtTofaPath->SetCaption("");
        }
        UpdateImportEnabled();
        // Must follow ShowTables, which resets the filter; the other way round the changed-only
        // view would be lost.
        if (Opened_ && Adaptor_->GetIsSameFile()) acDisplayDiffExecute(this);
    } catch (const std::exception& e) {
        // The exception may also come from ShowTables, when the flag was already true, so it is
        // cleared again here.
        Opened_ = false;
        ShowPrompt(FormatImportText(kTofaOpenFailed, {e.what()}));
        edtTofaPath->SetCaption("");
        UpdateImportEnabled();
    }
}

void TLumo4ImportFromTofaForm::acImportFromTofaExecute(TObject*) {
    pbImportProcess->SetVisible(true);
    // The form and both actions are disabled before messages are pumped, so a click waiting in the
    // queue cannot start a second import or close the dialog.
    SetEnabled(false);
    acImportFromTofa->SetEnabled(false);
    acClose->SetEnabled(false);
    TApplication::Instance().ProcessMessages();
    bool imported = false;
    try {
        pbImportProcess->SetMax(Adaptor_->GetCount());
        Adaptor_->ImportChecked([this](int done) { pbImportProcess->SetPosition(done); });
        // Fills the bar even if the last reported position was below the maximum.
        pbImportProcess->SetPosition(pbImportProcess->Max());
        // Set before the prompt, so the flag depends on ImportChecked having returned and not on
        // the message box.
        imported = true;
        ShowPrompt(kTofaImportDone);
    } catch (const std::exception& e) {
        ShowPrompt(FormatImportText(kTofaImportFailed, {e.what()}));
        pbImportProcess->SetPosition(0);
    }
    // Reached after success and after a caught failure alike, so the form becomes usable again
    // either way.
    pbImportProcess->SetVisible(false);
    SetEnabled(true);
    acClose->SetEnabled(true);
    // The same preview is imported once; a failed import may be retried.
    acImportFromTofa->SetEnabled(!imported);
}

// Puts back the unfiltered views and marks "show all" while the adaptor and grids still exist. The
// close action is left as the caller set it.
void TLumo4ImportFromTofaForm::FormClose(TObject*, TCloseAction&) { acDisplayAllExecute(this); }
