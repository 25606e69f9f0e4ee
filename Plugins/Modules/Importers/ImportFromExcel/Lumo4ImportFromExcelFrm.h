#pragma once
// The Excel import dialog: a catalogue of import kinds on the left; on the
// right the workbook, the sheet and (for bill items) a history project, the
// mapping grid showing the sheet, and the actions that recognise columns and
// rows, tick rows and import. The dialog prepares everything up to the
// import table and checks the ticked rows; the import itself is the
// command's callback.

#include <cstdint>
#include <memory>
#include <string>

#include "ComPtr.h"
#include "KiroIntf.h"
#include "Lumo4BuildPolicy.h"
#include "Lumo4ExcelImportRequest.h"
#include "Lumo4ImportExcelState.h"
#include "PavoBaseForm.h"
#include "VelaActions.h"
#include "VelaApplication.h"

class TKiroExcelDataAdapter;
struct TKiroCheckedNumber;
class TKiroExcelImportFrame;
class TVEGRecord;
class TGridWorkbook;
class TLumo4ImportLog;

class TLumo4ImportFromExcelForm : public TPavoBaseForm {
public:
    TLumo4ImportFromExcelForm(ComPtr<IPavoExtension> ext, std::uint8_t kind, const TLumo4BuildPolicy& policy);
    ~TLumo4ImportFromExcelForm() override;
    std::string ClassName() const override { return "TLumo4ImportFromExcelForm"; }

    // Locks the dialog to `kind` (the other nodes are removed) or unlocks it.
    void LockImportKind(bool locked, std::uint8_t kind);
    void SetImportLog(TLumo4ImportLog* log) { Log = log; }
    void SetOnImport(TExcelImportEvent onImport) { OnImport = std::move(onImport); }

    std::uint8_t GetKind() const { return Kind; }
    // Whether the catalogue offers the current kind: a kind the project's
    // pricing mode (or region) does not offer has no node, even when the
    // command locked the dialog to it.
    bool OffersCurrentKind() const;
    IImportExcelInfo* GetExcelInfo() const { return ExcelInfo.Get(); }
    // The last press of the import button ran its import to the end.
    bool Imported() const { return imported_; }

    // The workbook to open, as if the user had chosen it.
    void OpenWorkbook(const std::string& fileName);

    TPanel* pnlCatalog;
    TTreeView* tvCatalog;
    TSplitter* Splitter1;
    TGroupBox* grpInputs;
    TEdit* edtExcel;
    TButton* btnDB;
    TComboBox* cmbSheet;
    TEdit* edtLumo;
    TButton* btnLumo;
    TToolBar* tbGrid;
    TPanel* pnlExcelGrid;
    TPanel* pnlButtons;
    TButton* Button1;
    TButton* Button2;
    TButton* btnImport;
    TButton* btnCancel;
    TActionList* acList;
    TAction* acExcel;
    TAction* acLumo;
    TAction* acHindReconized;
    TAction* acDisplayAll;
    TAction* acSelectAll;
    TAction* acCancelAll;
    TAction* acCol;
    TAction* acRow;
    TAction* acImport;
    TAction* acCancel;
    TOpenDialog* dlgOpen;
    TPopupMenu* PopupMenu;

private:
    void CreateComponents();
    void CreateCatalog();
    void CreateInputs(TWinControl* parent);
    void CreateActions();
    void CreateButtons(TWinControl* parent);
    TAction* NewAction(const char* name, const char* caption, TNotifyEvent onExecute);

    void SelectImportKind(std::uint8_t kind);
    void SetupCatalog(int pricingMode);
    void SetOSMCaption();
    void RemoveNodesOtherThan(std::uint8_t kind);
    void RemoveNodesOfKind(std::uint8_t kind);

    void ListSheets();
    void ChooseSheet();
    void PickSheet(int index);
    void LoadSheet();
    void LoadSheetWithRules();
    void OpenHistoryProject();
    void ClearHistory();
    void ClearInputs();
    void RecreateImportFrame();
    bool RestoreExcelFile();
    bool HasRecognizedRows();
    ComPtr<TImportDataFromExcel> NewImportStrategy();
    // The import table of the ticked records the checker passes; each
    // record it rejects is unticked and, with its reason, logged.
    ComPtr<IKiroModel> BuildValidRows(TKiroExcelDataAdapter& adapter, TImportDataFromExcel& checker);
    bool KeepsTickedRecord(TImportDataFromExcel& checker, TVEGRecord& record, const std::string* code,
                           std::string& message, TKiroCheckedNumber& number);
    void RestoreWindowState() { SetWindowState(wsNormal); }
    bool ImportTableIsEmpty() const;
    void ShowRejectedRows(TImportDataFromExcel& strategy);
    std::string GetSheetName() const;

    void acExcelExecute(TObject*);
    void acLumoExecute(TObject*);
    void acImportExecute(TObject*);
    bool ReadyToImport();
    bool NothingLeftToImport(TImportDataFromExcel& strategy);
    bool RunImportCallback(const ComPtr<TImportDataFromExcel>& strategy);
    void ImportOnce();
    void ImportKeepingOutcome();
    void EndSuccessfulImport();
    void acSelectAllExecute(TObject*);
    void acCancelAllExecute(TObject*);
    void acListUpdate(TAction* action, bool& handled);
    void tvCatalogClick(TObject*);
    void cmbSheetChange(TObject*);

    ComPtr<IPavoExtension> Ext;
    const TLumo4BuildPolicy& policy_;
    ComPtr<IImportExcelInfo> ExcelInfo;
    std::uint8_t Kind = 0;
    bool Locked = false;
    TExcelImportEvent OnImport;
    std::unique_ptr<TKiroExcelImportFrame> Frame;
    ComPtr<IKiroModel> ExcelModel;
    ComPtr<IKiroModel> HistoryModel;
    TLumo4ImportLog* Log = nullptr;  // the command's
    bool imported_ = false;
    // The workbook opened (edtExcel shows it), or none.
    std::string excelFile_;
    // The workbook as read to list its sheets, while the sheet first chosen
    // loads from it; a sheet picked later reads the file again, so that the
    // workbook's cells are not held beside the grid's.
    const TGridWorkbook* listed_ = nullptr;
};
