#include "Lumo4ImportFromExcelFrm.h"

#include <stdexcept>

#include "ExcelGridFactory.h"
#include "VelaText.h"
#include "KiroExcelDataAdapter.h"
#include "KiroExcelImportFram.h"
#include "Lumo4Common.h"
#include "Lumo4ImportDataStrategy.h"
#include "Lumo4ImportCore.h"
#include "Lumo4ImportExcelConst.h"
#include "Lumo4ImportLog.h"
#include "Lumo4EndImport.h"
#include "PavoHostCalls.h"
#include "VelaDialogs.h"
#include "VEGRecords.h"
#include "VelaExcelGrid.h"
#include "VelaPaths.h"
#include "Lumo4ImportFormat.h"
#include "VelaRegExpr.h"
#include "GridWorkbook.h"
#include "XLSWorkbook.h"

namespace {

constexpr int kCatalogWidth = 161;
// The bid-evaluation materials' sheet where any owner's sheet will do.
constexpr const char* kAnyOwnerSheetPattern = ".*甲方.*";

// A failure of the kind's rule file, shown with the file's name.
class ERuleFileError : public std::runtime_error {
public:
    ERuleFileError(const std::string& fileName, const std::string& why)
        : std::runtime_error(FormatImportText(kMsgRuleFileError, {fileName, why})) {}
};

std::int64_t IntegerOption(IKiroModel* model, const char* name) {
    ComPtr<IKiroPropTable> options = GetOptionTable(model);
    if (!options || !options->HasProperty(name) || options->IsNull(name)) return 0;
    return options->GetAsInteger(name);
}

std::string TextOption(IKiroModel* model, const char* name) {
    ComPtr<IKiroPropTable> options = GetOptionTable(model);
    if (!options || !options->HasProperty(name) || options->IsNull(name)) return {};
    return options->GetAsString(name);
}

// The position of the item whose text is exactly `text` (letter case
// included), or -1.
int IndexOfExactly(const TStrings& items, const std::string& text) {
    for (int i = 0; i < items.Count(); ++i)
        if (items[i] == text) return i;
    return -1;
}

// A record-type code the row recognition gave: neither none nor "None".
bool IsRecognizedType(const std::string& code) { return !code.empty() && code != "None"; }

TLabel* NewLabel(TComponent* owner, TWinControl* parent, const char* caption, int left, int top) {
    auto* label = new TLabel(owner);
    label->SetParent(parent);
    label->SetCaption(caption);
    label->SetBounds(left, top, 64, 17);
    return label;
}

}  // namespace

TLumo4ImportFromExcelForm::TLumo4ImportFromExcelForm(ComPtr<IPavoExtension> ext, std::uint8_t kind,
                                                     const TLumo4BuildPolicy& policy)
    : TPavoBaseForm(ext), Ext(std::move(ext)), policy_(policy) {
    CreateComponents();
    ExcelInfo = CreateImportExcelInfo(Ext.Get(), policy_);
    SetOSMCaption();
    SelectImportKind(kind);
    RecreateImportFrame();
    SetWindowState(wsMaximized);
    imported_ = false;
    SetupCatalog(RequireProjectParam(Ext.Get())->GetEstiType());
}

TLumo4ImportFromExcelForm::~TLumo4ImportFromExcelForm() {
    OnImport = nullptr;
    ExcelInfo = nullptr;
    Frame.reset();
}

// ---------------------------------------------------------------- building

TAction* TLumo4ImportFromExcelForm::NewAction(const char* name, const char* caption, TNotifyEvent onExecute) {
    auto* action = new TAction(this);
    action->SetName(name);
    action->SetCaption(caption);
    action->SetActionList(acList);
    action->OnExecute = std::move(onExecute);
    return action;
}

void TLumo4ImportFromExcelForm::CreateActions() {
    acList = new TActionList(this);
    acList->SetName("acList");
    acList->OnUpdate = [this](TAction* action, bool& handled) { acListUpdate(action, handled); };
    acExcel = NewAction("acExcel", "选择", [this](TObject* s) { acExcelExecute(s); });
    acLumo = NewAction("acLumo", "选择", [this](TObject* s) { acLumoExecute(s); });
    acHindReconized = NewAction("acHindReconized", "隐藏已识别行", [this](TObject*) {
        if (Frame) Frame->Grid->HideSelectedRows();
    });
    acDisplayAll = NewAction("acDisplayAll", "显示所有行", [this](TObject*) {
        if (Frame) Frame->Grid->ShowAllRows();
    });
    acSelectAll = NewAction("acSelectAll", "全部选择", [this](TObject* s) { acSelectAllExecute(s); });
    acCancelAll = NewAction("acCancelAll", "全部取消", [this](TObject* s) { acCancelAllExecute(s); });
    acCol = NewAction("acCol", "识别列", [this](TObject*) {
        if (Frame) Frame->RecognizeFields();
    });
    acRow = NewAction("acRow", "识别行", [this](TObject*) {
        if (Frame) Frame->RecognizeRecords();
    });
    acImport = NewAction("acImport", "导入", [this](TObject* s) { acImportExecute(s); });
    acCancel = NewAction("acCancel", "关闭", [](TObject*) {});
}

void TLumo4ImportFromExcelForm::CreateCatalog() {
    pnlCatalog = new TPanel(this);
    pnlCatalog->SetName("pnlCatalog");
    pnlCatalog->SetParent(this);
    pnlCatalog->SetBevelOuter(bvNone);
    pnlCatalog->SetWidth(kCatalogWidth);
    pnlCatalog->SetAlign(alLeft);
    pnlCatalog->SetPadding(5);
    tvCatalog = new TTreeView(this);
    tvCatalog->SetName("tvCatalog");
    tvCatalog->SetParent(pnlCatalog);
    tvCatalog->SetAlign(alClient);
    tvCatalog->SetReadOnly(true);
    tvCatalog->SetHideSelection(false);
    tvCatalog->OnClick = [this](TObject* s) { tvCatalogClick(s); };
    for (int kind = 0; kind < policy_.ExcelStrategyKinds && kind < kImportKindCount; ++kind) {
        TTreeNode* node = tvCatalog->Items().Add(kImportKinds[kind].CatalogueCaption);
        // The node's kind is its selected-image index; positions shift when
        // nodes are removed.
        node->SetSelectedIndex(kind);
        node->SetImageIndex(kind);
    }
    Splitter1 = new TSplitter(this);
    Splitter1->SetName("Splitter1");
    Splitter1->SetParent(this);
    Splitter1->SetWidth(4);
    Splitter1->SetAlign(alLeft);
}

void TLumo4ImportFromExcelForm::CreateInputs(TWinControl* parent) {
    grpInputs = new TGroupBox(this);
    grpInputs->SetName("grpInputs");
    grpInputs->SetParent(parent);
    grpInputs->SetHeight(104);
    grpInputs->SetAlign(alTop);
    const int editLeft = 80, editWidth = 520;
    NewLabel(this, grpInputs, "Excel表:", 12, 24);
    edtExcel = new TEdit(this);
    edtExcel->SetName("edtExcel");
    edtExcel->SetParent(grpInputs);
    edtExcel->SetReadOnly(true);
    edtExcel->SetBounds(editLeft, 20, editWidth, 23);
    btnDB = new TButton(this);
    btnDB->SetName("btnDB");
    btnDB->SetParent(grpInputs);
    btnDB->SetAction(acExcel);
    btnDB->SetBounds(editLeft + editWidth + 8, 19, 64, 25);

    NewLabel(this, grpInputs, "数据表:", 12, 50);
    cmbSheet = new TComboBox(this);
    cmbSheet->SetName("cmbSheet");
    cmbSheet->SetParent(grpInputs);
    cmbSheet->SetStyle(csDropDownList);
    cmbSheet->SetBounds(editLeft, 46, editWidth, 23);
    cmbSheet->OnChange = [this](TObject* s) { cmbSheetChange(s); };

    NewLabel(this, grpInputs, "历史工程:", 12, 76);
    edtLumo = new TEdit(this);
    edtLumo->SetName("edtLumo");
    edtLumo->SetParent(grpInputs);
    edtLumo->SetBounds(editLeft, 72, editWidth, 23);
    btnLumo = new TButton(this);
    btnLumo->SetName("btnLumo");
    btnLumo->SetParent(grpInputs);
    btnLumo->SetAction(acLumo);
    btnLumo->SetBounds(editLeft + editWidth + 8, 71, 64, 25);
}

void TLumo4ImportFromExcelForm::CreateButtons(TWinControl* parent) {
    pnlButtons = new TPanel(this);
    pnlButtons->SetName("pnlButtons");
    pnlButtons->SetParent(parent);
    pnlButtons->SetBevelOuter(bvNone);
    pnlButtons->SetHeight(41);
    pnlButtons->SetAlign(alBottom);
    auto place = [&](const char* name, TAction* action, int left, TAnchors anchors) {
        auto* button = new TButton(this);
        button->SetName(name);
        button->SetParent(pnlButtons);
        button->SetAction(action);
        button->SetBounds(left, 8, 80, 25);
        button->SetAnchors(anchors);
        return button;
    };
    const int right = pnlButtons->Width();
    Button1 = place("Button1", acCol, 8, akLeft | akTop);
    Button2 = place("Button2", acRow, 96, akLeft | akTop);
    btnImport = place("btnImport", acImport, right - 176, akRight | akTop);
    btnCancel = place("btnCancel", acCancel, right - 88, akRight | akTop);
    btnCancel->SetModalResult(mrCancel);
    // Escape closes the dialog as the close button does.
    btnCancel->SetCancel(true);
}

void TLumo4ImportFromExcelForm::CreateComponents() {
    SetName("Lumo4ImportFromExcelForm");
    SetCaption(kImportExcelFormCaption);
    SetBounds(0, 0, 1000, 680);
    CreateActions();
    CreateCatalog();

    auto* pnlRight = new TPanel(this);
    pnlRight->SetName("pnlRight");
    pnlRight->SetParent(this);
    pnlRight->SetBevelOuter(bvNone);
    pnlRight->SetAlign(alClient);
    CreateButtons(pnlRight);
    CreateInputs(pnlRight);

    tbGrid = new TToolBar(this);
    tbGrid->SetName("tbGrid");
    tbGrid->SetParent(pnlRight);
    tbGrid->SetHeight(28);
    tbGrid->SetAlign(alTop);
    tbGrid->AddItem(acHindReconized);
    tbGrid->AddItem(acDisplayAll);
    tbGrid->AddSeparator();
    tbGrid->AddItem(acSelectAll);
    tbGrid->AddItem(acCancelAll);

    pnlExcelGrid = new TPanel(this);
    pnlExcelGrid->SetName("pnlExcelGrid");
    pnlExcelGrid->SetParent(pnlRight);
    pnlExcelGrid->SetBevelOuter(bvNone);
    pnlExcelGrid->SetAlign(alClient);

    dlgOpen = new TOpenDialog(this);
    dlgOpen->SetName("dlgOpen");

    PopupMenu = new TPopupMenu(this);
    PopupMenu->SetName("PopupMenu");
    const std::pair<const char*, TAction*> items[] = {
        {"N1", acHindReconized}, {"N2", acDisplayAll}, {"N3", nullptr}, {"N4", acSelectAll}, {"N5", acCancelAll}};
    for (const auto& [name, action] : items) {
        TMenuItem* item = action ? PopupMenu->AddItem(action->Caption()) : PopupMenu->AddSeparator();
        item->SetName(name);
        if (action) item->SetAction(action);
    }
}

// ---------------------------------------------------------------- catalogue

void TLumo4ImportFromExcelForm::SetOSMCaption() {
    ComPtr<IKiroTable> table = FindTable(RequireProjectParam(Ext.Get())->GetProjModel().Get(), "MaterialForEvaluation");
    if (!table || table->GetCaption().empty()) return;
    if (tvCatalog->Items().TopCount() > kImportKindOSM)
        tvCatalog->Items().Top(kImportKindOSM)->SetText(table->GetCaption());
}

void TLumo4ImportFromExcelForm::SelectImportKind(std::uint8_t kind) {
    Kind = kind;
    if (kind < tvCatalog->Items().TopCount()) tvCatalog->SetSelected(tvCatalog->Items().Top(kind));
    ExcelInfo->SetCurrentKind(kind);
}

void TLumo4ImportFromExcelForm::RemoveNodesOfKind(std::uint8_t kind) {
    for (int i = tvCatalog->Items().TopCount() - 1; i >= 0; --i) {
        TTreeNode* node = tvCatalog->Items().Top(i);
        if (node->SelectedIndex() == kind) node->Delete();
    }
}

void TLumo4ImportFromExcelForm::RemoveNodesOtherThan(std::uint8_t kind) {
    for (int i = tvCatalog->Items().TopCount() - 1; i >= 0; --i) {
        TTreeNode* node = tvCatalog->Items().Top(i);
        if (node->SelectedIndex() != kind) node->Delete();
    }
    if (tvCatalog->Items().TopCount() > 0) tvCatalog->SetSelected(tvCatalog->Items().Top(0));
}

void TLumo4ImportFromExcelForm::SetupCatalog(int pricingMode) {
    if (pricingMode != kPricingModeBQ) {
        LockImportKind(true, kImportKindNormItem);
        return;
    }
    RemoveNodesOfKind(kImportKindNormItem);
    // Without the provisional-price kind the region does not matter.
    if (policy_.ExcelStrategyKinds <= kImportKindProvisionalResource) return;
    const std::string region = TextOption(RequireProjectParam(Ext.Get())->GetProjModel().Get(), "Region");
    if (!SameTextIgnoringCase(region, "陕西")) RemoveNodesOfKind(kImportKindProvisionalResource);
}

void TLumo4ImportFromExcelForm::LockImportKind(bool locked, std::uint8_t kind) {
    Locked = locked;
    Kind = kind;
    ExcelInfo->SetCurrentKind(kind);
    if (locked) RemoveNodesOtherThan(kind);
}

bool TLumo4ImportFromExcelForm::OffersCurrentKind() const {
    for (int i = 0; i < tvCatalog->Items().TopCount(); ++i)
        if (tvCatalog->Items().Top(i)->SelectedIndex() == Kind) return true;
    return false;
}

void TLumo4ImportFromExcelForm::tvCatalogClick(TObject*) {
    if (Locked) return;
    TTreeNode* node = tvCatalog->Selected();
    if (!node) return;
    Kind = static_cast<std::uint8_t>(node->SelectedIndex());
    ExcelInfo->SetCurrentKind(Kind);
    if (RestoreExcelFile()) OpenWorkbook(TrimText(ExcelInfo->GetCurrentState()->GetExcelFile()));
}

bool TLumo4ImportFromExcelForm::RestoreExcelFile() {
    ComPtr<IExcelStateInfo> state = ExcelInfo->GetCurrentState();
    const std::string file = state ? TrimText(state->GetExcelFile()) : std::string();
    // A kind without a workbook, or whose workbook is gone, shows nothing:
    // no rows of the previous kind stay on screen to be imported as this one.
    if (!FileExists(file)) {
        ClearInputs();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- inputs

std::string TLumo4ImportFromExcelForm::GetSheetName() const { return cmbSheet->Text(); }

void TLumo4ImportFromExcelForm::RecreateImportFrame() {
    ExcelModel = nullptr;
    Frame.reset();
    Frame = std::make_unique<TKiroExcelImportFrame>(nullptr);
    Frame->SetParent(pnlExcelGrid);
    Frame->SetAlign(alClient);
    Frame->SetPopupMenu(PopupMenu);
}

void TLumo4ImportFromExcelForm::ClearInputs() {
    excelFile_.clear();
    edtExcel->SetText("");
    cmbSheet->Items().Clear();
    edtLumo->SetText("");
    RecreateImportFrame();
}

void TLumo4ImportFromExcelForm::acExcelExecute(TObject*) {
    dlgOpen->Filter = kExcelFileFilter;
    dlgOpen->FileName.clear();
    if (dlgOpen->Execute()) OpenWorkbook(dlgOpen->FileName);
}

void TLumo4ImportFromExcelForm::OpenWorkbook(const std::string& fileName) {
    if (fileName.empty()) {
        ClearInputs();
        return;
    }
    try {
        excelFile_ = fileName;
        edtExcel->SetText(fileName);
        ListSheets();
        ComPtr<IExcelStateInfo> state = ExcelInfo->GetCurrentState();
        if (state) {
            state->SetExcelFile(fileName);
            state->SetSheetName(cmbSheet->ItemIndex() >= 0 ? cmbSheet->Text() : std::string());
        }
    } catch (const std::exception& e) {
        ShowPrompt(FormatImportText(kMsgOpenFileError, {kFileKindExcel, e.what()}));
        excelFile_.clear();
        edtExcel->SetText("");
        cmbSheet->Items().Clear();
        RecreateImportFrame();
    }
}

void TLumo4ImportFromExcelForm::ListSheets() {
    cmbSheet->Items().Clear();
    // The file is read once: the sheet chosen now loads from the workbook
    // its name was listed from.
    TGridWorkbook workbook;
    workbook.Read(TrimText(excelFile_));
    const TSheets& sheets = workbook.Workbook().Sheets;
    for (int i = 0; i < sheets.Count(); ++i) cmbSheet->Items().Add(sheets[i].Name());
    if (cmbSheet->Items().Count() == 0) return;
    struct TListedScope {
        const TGridWorkbook*& slot;
        ~TListedScope() { slot = nullptr; }
    } scope{listed_};
    listed_ = &workbook;
    ChooseSheet();
}

void TLumo4ImportFromExcelForm::PickSheet(int index) {
    // Selecting in code raises no change event; the sheet is loaded here.
    cmbSheet->SetItemIndex(index);
    cmbSheetChange(cmbSheet);
}

void TLumo4ImportFromExcelForm::ChooseSheet() {
    cmbSheet->SetItemIndex(-1);
    ComPtr<IExcelStateInfo> state = ExcelInfo->GetCurrentState();
    const std::string remembered = state ? state->GetSheetName() : std::string();
    if (!remembered.empty()) {
        // The remembered sheet itself before one of a name alike but for
        // letter case.
        const int index = IndexOfExactly(cmbSheet->Items(), remembered);
        if (index >= 0) return PickSheet(index);
        const int alike = cmbSheet->Items().IndexOf(remembered);
        if (alike >= 0) return PickSheet(alike);
    }
    if (Kind < kImportKindCount) {
        const TVelaRegExpr pattern(Kind == kImportKindOSM && policy_.OSMSheetIsAnyOwnerSheet
                                       ? kAnyOwnerSheetPattern
                                       : kImportKinds[Kind].SheetNamePattern);
        for (int i = 0; i < cmbSheet->Items().Count(); ++i)
            if (pattern.Exec(cmbSheet->Items()[i])) return PickSheet(i);
    }
    if (cmbSheet->Items().Count() > 0 && cmbSheet->ItemIndex() < 0) PickSheet(0);
}

void TLumo4ImportFromExcelForm::cmbSheetChange(TObject*) {
    if (ComPtr<IExcelStateInfo> state = ExcelInfo->GetCurrentState()) state->SetSheetName(cmbSheet->Text());
    try {
        LoadSheet();
    } catch (const ERuleFileError& e) {
        // Without its rules the kind cannot be imported: nothing of another
        // kind's grid may stay importable.
        ShowPrompt(e.what());
        ClearInputs();
    } catch (const std::exception&) {
        // A sheet that cannot be loaded leaves an empty grid.
        RecreateImportFrame();
    }
}

void TLumo4ImportFromExcelForm::LoadSheet() {
    if (cmbSheet->ItemIndex() < 0) return;
    LoadSheetWithRules();
    Frame->RecognizeFields();
    Frame->RecognizeRecords();
}

void TLumo4ImportFromExcelForm::LoadSheetWithRules() {
    ComPtr<IExcelStateInfo> state = ExcelInfo->GetCurrentState();
    if (!state) throw std::runtime_error(kMsgNoExcelState);
    const std::string ruleFile = state->GetRuleFileName();
    std::unique_ptr<pugi::xml_document> rules;
    pugi::xml_node node;
    try {
        rules = LoadRuleDocument(ruleFile);
        node = FindExcelGridRule(*rules);
        if (!node) throw std::runtime_error("no element \"ExcelGridRule\"");
        Frame->LoadGridRule(node);
    } catch (const std::exception& e) {
        throw ERuleFileError(ruleFile, e.what());
    }
    if (cmbSheet->Text().empty()) return;
    // The sheet at the position picked: another sheet of a name alike but
    // for letter case or blanks is never loaded in its place.
    if (listed_)
        Frame->LoadFromWorkbook(*listed_, cmbSheet->ItemIndex(), cmbSheet->Text());
    else
        Frame->LoadFromExcel(TrimText(excelFile_), cmbSheet->ItemIndex(), cmbSheet->Text());
    Frame->Repaint();
}

// ---------------------------------------------------------------- history project

void TLumo4ImportFromExcelForm::acLumoExecute(TObject*) {
    dlgOpen->Filter = kProjectFileFilter;
    dlgOpen->FileName.clear();
    if (!dlgOpen->Execute()) return;
    try {
        edtLumo->SetText(dlgOpen->FileName);
        OpenHistoryProject();
        if (ComPtr<IExcelStateInfo> state = ExcelInfo->GetCurrentState()) state->SetHistoryFile(dlgOpen->FileName);
    } catch (const std::exception& e) {
        ShowPrompt(FormatImportText(kMsgOpenFileError, {kFileKindLumo, e.what()}));
        edtLumo->SetText("");
    }
}

void TLumo4ImportFromExcelForm::ClearHistory() {
    edtLumo->SetText("");
    HistoryModel = nullptr;
}

void TLumo4ImportFromExcelForm::OpenHistoryProject() {
    const std::string fileName = TrimText(edtLumo->Text());
    bool sameLibraries = false;
    try {
        HistoryModel = GetLumo4KiroFile(Ext->Registry().Get(), fileName);
        IKiroModel* project = RequireProjectParam(Ext.Get())->GetProjModel().Get();
        sameLibraries = IntegerOption(project, "BQDBID") == IntegerOption(HistoryModel.Get(), "BQDBID") &&
                        IntegerOption(project, "NormDBID") == IntegerOption(HistoryModel.Get(), "NormDBID");
    } catch (const std::exception&) {
        ClearHistory();
        edtLumo->SetText(fileName);
        throw std::runtime_error(FormatImportText(kMsgHistoryUnreadable, {fileName}));
    }
    if (!sameLibraries) {
        ShowPrompt(kMsgOtherLibraries);
        ClearHistory();
    }
}

// ---------------------------------------------------------------- actions

void TLumo4ImportFromExcelForm::acListUpdate(TAction* action, bool& handled) {
    // The history edit and the six actions follow the inputs together.
    if (action != acImport && action != acLumo && action != acSelectAll && action != acCancelAll && action != acCol &&
        action != acRow)
        return;
    const bool workbook = FileExists(excelFile_);
    const bool historyAllowed = Kind == kImportKindBQItem && workbook;
    edtLumo->SetEnabled(historyAllowed);
    if (!historyAllowed && !edtLumo->Text().empty()) edtLumo->SetText("");
    bool canImport = workbook && !cmbSheet->Text().empty();
    const std::string history = TrimText(edtLumo->Text());
    if (!history.empty()) canImport = canImport && FileExists(history);
    acImport->SetEnabled(canImport);
    acLumo->SetEnabled(edtLumo->Enabled());
    for (TAction* follower : {acSelectAll, acCancelAll, acCol, acRow}) follower->SetEnabled(canImport);
    handled = true;
}

void TLumo4ImportFromExcelForm::acSelectAllExecute(TObject*) {
    if (!Frame) return;
    ComPtr<IVEGRecordIterator> records = Frame->Grid->GetOriginRecords();
    for (records->First(); !records->IsDone(); records->Next()) {
        ComPtr<IVEGRecord> record = records->CurrentItem();
        if (!record->GetRecordTypeCode().empty() && !record->GetSelected()) record->SetSelected(true);
    }
    Frame->Grid->Invalidate();
}

void TLumo4ImportFromExcelForm::acCancelAllExecute(TObject*) {
    if (!Frame) return;
    ComPtr<IVEGRecordIterator> records = Frame->Grid->GetOriginRecords();
    for (records->First(); !records->IsDone(); records->Next()) records->CurrentItem()->SetSelected(false);
    Frame->Grid->Invalidate();
}

bool TLumo4ImportFromExcelForm::HasRecognizedRows() {
    if (!Frame) return false;
    return TVEGOriginRecordIterator::Any(*Frame->Grid, [](TVEGOriginRecord& record) {
        const std::string* code = record.FindRecordTypeCode();
        return code && IsRecognizedType(*code);
    });
}

// The strategy of this press's import, for the current kind: it checks the
// ticked rows, is given the import table once the rows that passed are built
// into it, and goes to the command with it. A later press, of this kind or
// another, makes its own.
ComPtr<TImportDataFromExcel> TLumo4ImportFromExcelForm::NewImportStrategy() {
    ComPtr<IKiroModel> project = RequireProjectParam(Ext.Get())->GetProjModel();
    ComPtr<TImportDataFromExcel> strategy = CreateImportStrategy(Ext.Get(), project.Get(), nullptr, Kind, policy_);
    if (!strategy) throw std::runtime_error("The import kind " + std::to_string(Kind) + " cannot be imported");
    return strategy;
}

// The rows are checked in the walk that builds the import table: a record
// is checked before it would be copied, as a walk of the checks over every
// ticked record before the build would check it.
ComPtr<IKiroModel> TLumo4ImportFromExcelForm::BuildValidRows(TKiroExcelDataAdapter& adapter,
                                                             TImportDataFromExcel& checker) {
    std::string message;
    adapter.OnCheckRecord = [&](TVEGRecord& record, const std::string* code, TKiroCheckedNumber& number) {
        return KeepsTickedRecord(checker, record, code, message, number);
    };
    ComPtr<IKiroModel> model;
    try {
        model = adapter.Execute();
    } catch (...) {
        adapter.OnCheckRecord = nullptr;
        throw;
    }
    adapter.OnCheckRecord = nullptr;
    Frame->Grid->Invalidate();
    return model;
}

bool TLumo4ImportFromExcelForm::KeepsTickedRecord(TImportDataFromExcel& checker, TVEGRecord& record,
                                                  const std::string* code, std::string& message,
                                                  TKiroCheckedNumber& number) {
    if (code && *code == "Title") return true;
    // One walk over the row gives both answers: the reason is empty
    // exactly for a valid row and for one of no recognised type.
    checker.GetGridRowError(record, code, message, &number);
    const bool invalid = !code || !IsRecognizedType(*code) || !message.empty();
    // A valid record keeps the tick it has.
    if (!invalid) return true;
    record.SetSelected(false);
    // The row as the user finds it in Excel, not the grid's data row.
    if (Log) Log->AddNotImported(std::to_string(ExcelRowNoOf(*Frame->Grid, record)), message);
    return false;
}

bool TLumo4ImportFromExcelForm::ImportTableIsEmpty() const {
    if (!ExcelModel || ExcelModel->GetDatabaseCount() == 0) return true;
    ComPtr<IKiroDatabase> db = ExcelModel->GetDatabase(0);
    return db->GetTableCount() == 0 || db->GetTable(0)->GetRecordCount() == 0;
}

void TLumo4ImportFromExcelForm::ShowRejectedRows(TImportDataFromExcel& strategy) {
    if (!Log || Log->IsLogEmpty()) return;
    try {
        // The page is written before an import run has given the log its
        // title: it gets the same one.
        std::string caption;
        strategy.GetKindCaption(caption);
        Log->SetLogTitle(PricingModeName(Ext.Get()), caption, GetSheetName());
        Log->OpenLogReport();
    } catch (const std::exception& e) {
        ShowPrompt(FormatImportText(kMsgLogNotWritten, {e.what()}));
    }
}

void TLumo4ImportFromExcelForm::acImportExecute(TObject*) {
    // The flag tells of this press only: one that stops short takes back
    // the success of an earlier one.
    imported_ = false;
    if (policy_.ExcelOutcomeInImportButton) ImportKeepingOutcome();
    else ImportOnce();
}

// Forgets a history project the box no longer names; false, the user told,
// when the grid has no recognized row to import.
bool TLumo4ImportFromExcelForm::ReadyToImport() {
    if (!FileExists(edtLumo->Text())) HistoryModel = nullptr;
    if (HasRecognizedRows()) return true;
    ShowPrompt(kMsgNoRecognizedRows);
    return false;
}

// Every ticked row was rejected: nothing to import, nothing cleared; the
// user still sees why the rows were left out.
bool TLumo4ImportFromExcelForm::NothingLeftToImport(TImportDataFromExcel& strategy) {
    if (!ImportTableIsEmpty()) return false;
    ShowPrompt(kMsgNoRecognizedRows);
    ShowRejectedRows(strategy);
    return true;
}

// Hands the import to the host's callback; true when it reports success.
bool TLumo4ImportFromExcelForm::RunImportCallback(const ComPtr<TImportDataFromExcel>& strategy) {
    if (!OnImport) return false;
    RestoreWindowState();
    strategy->ExcelModel = ExcelModel;
    return OnImport(TExcelImportRequest{Kind, ExcelModel, HistoryModel, GetSheetName(), strategy});
}

void TLumo4ImportFromExcelForm::ImportOnce() {
    if (!ReadyToImport()) return;
    if (Log) Log->ClearLog();
    ComPtr<TImportDataFromExcel> strategy;
    {
        TKiroExcelDataAdapter adapter(Frame->Grid);
        if (Kind == kImportKindBQItem && FileExists(edtLumo->Text())) OpenHistoryProject();
        strategy = NewImportStrategy();
        ExcelModel = BuildValidRows(adapter, *strategy);
    }
    if (NothingLeftToImport(*strategy)) return;
    if (RunImportCallback(strategy)) EndSuccessfulImport();
}

// The button says whether the last import ran to its end: until the
// callback reports success it is 0, so a failure on the way (the table, the
// history project, the checks) neither locks the bill nor lets the next
// press close the dialog. After a success the next press imports again and
// then closes the dialog (the button hands the form its result first).
void TLumo4ImportFromExcelForm::ImportKeepingOutcome() {
    if (!ReadyToImport()) return;
    btnImport->SetModalResult(mrNone);
    if (Log) Log->ClearLog();
    ComPtr<TImportDataFromExcel> strategy;
    {
        TKiroExcelDataAdapter adapter(Frame->Grid);
        ExcelModel = adapter.Execute();
        if (Kind == kImportKindBQItem && FileExists(edtLumo->Text())) OpenHistoryProject();
        strategy = NewImportStrategy();
        ExcelModel = BuildValidRows(adapter, *strategy);
    }
    if (NothingLeftToImport(*strategy)) return;
    if (!RunImportCallback(strategy)) return;
    btnImport->SetModalResult(mrOk);
    EndSuccessfulImport();
}

void TLumo4ImportFromExcelForm::EndSuccessfulImport() {
    imported_ = true;
    EndImport(Ext.Get(), policy_.ExcelImportEndsWithOtherCostRunner);
}
