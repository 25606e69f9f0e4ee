#pragma once
// The takeoff import dialog: the user picks a takeoff file, sees its bill,
// measure and norm items in a preview marking what changed since the last
// import, ticks rows and imports them.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "KiroIntf.h"
#include "Lumo4BuildPolicy.h"
#include "Lumo4ImportFromTofaEventHandler.h"
#include "Lumo4TofaToKiroAdaptor.h"
#include "PavoBaseForm.h"
#include "PavoGridModule.h"
#include "TBXPageControl.h"
#include "VelaActions.h"
#include "VelaApplication.h"
#include "VelaControls.h"

// Texts of the dialog.
inline constexpr const char* kTofaFormCaption = "导入OdevaTofa文件";
inline constexpr const char* kTofaFileFilter = "Tofa工程文件(*.Tofa,*.Tofa9)|*.Tofa;*.Tofa9|所有文件(*.*)|*";
inline constexpr const char* kTofaFileMissing = "您选择的文件不存在,请重新选择!";
inline constexpr const char* kTofaOpenFailed = "打开当前选择的Tofa工程文件出错, 请重新选择文件!\n\r详细信息:%s";
inline constexpr const char* kTofaImportDone = "导入Tofa工程文件完成!\r\n注意：在报表预览界面执行导入后，报表不会立即刷新；";
inline constexpr const char* kTofaImportFailed = "导入Tofa文件失败!\n\r详细信息: %s";
inline constexpr const char* kTofaHintBQ = "提示: 没有调整过的清单默认不显示。";
inline constexpr const char* kTofaHintNorm = "提示: 没有调整过的子目默认不显示。";

class TLumo4ImportFromTofaForm : public TPavoBaseForm {
public:
    // Makes the adaptor (which loads the takeoff server) and the three grid
    // modules; fails when either cannot be made.
    TLumo4ImportFromTofaForm(ComPtr<IPavoExtension> Ext, const TLumo4BuildPolicy& Policy);
    ~TLumo4ImportFromTofaForm() override;
    std::string ClassName() const override { return "TLumo4ImportFromTofaForm"; }

    void acSelectAllExecute(TObject* Sender);
    void acCancelAllExecute(TObject* Sender);
    void acDisplaySelectedExecute(TObject* Sender);
    void acDisplayDiffExecute(TObject* Sender);
    void acDisplayAllExecute(TObject* Sender);
    void acBrowserExecute(TObject* Sender);
    void acImportFromTofaExecute(TObject* Sender);
    void acCloseExecute(TObject*) {}
    void OpenDialogTofaCanClose(TObject* Sender, bool& CanClose);
    void FormClose(TObject* Sender, TCloseAction& Action);

    ILumo4TofaToKiroAdaptor* Adaptor() const { return Adaptor_.Get(); }
    bool Opened() const { return Opened_; }

    // Components, named as scripts find them.
    TGroupBox* GroupBox1 = nullptr;
    TLabel* Label1 = nullptr;
    TEdit* edtTofaPath = nullptr;
    TButton* Button1 = nullptr;
    TPanel* TBXAlignmentPanel1 = nullptr;
    TTBXPageControl* pgcGrid = nullptr;
    TTabSheet* tabBQItemSheet = nullptr;
    TTabSheet* tabMeasureItemSheet = nullptr;
    TTabSheet* tabNormItemSheet = nullptr;
    TToolBar* tbBQItem = nullptr;
    TToolBar* tbMeasure = nullptr;
    TToolBar* tbNorm = nullptr;
    TPanel* pnlBQItemGrid = nullptr;
    TPanel* pnlMeasureItemGrid = nullptr;
    TPanel* pnlNormItem = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* TBXLabel1 = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* TBXLabel2 = nullptr;
    TLabel* tbxlbMsg = nullptr;
    TButton* Button2 = nullptr;
    TButton* Button3 = nullptr;
    TProgressBar* pbImportProcess = nullptr;
    TOpenDialog* OpenDialogTofa = nullptr;
    TActionList* ActionList1 = nullptr;
    TAction* acSelectAll = nullptr;
    TAction* acCancelAll = nullptr;
    TAction* acDisplaySelected = nullptr;
    TAction* acDisplayDiff = nullptr;
    TAction* acDisplayAll = nullptr;
    TAction* acBrowser = nullptr;
    TAction* acImportFromTofa = nullptr;
    TAction* acClose = nullptr;

private:
    void BuildComponents();
    TToolBar* BuildToolBar(TTabSheet* sheet, const char* name, const char* prefix, std::size_t page);
    void CreateGrids();
    // The unit column of the three grids and the measure-item choice column
    // of the measure grid.
    void AttachUnitHandler();
    void DetachUnitHandler();
    void ShowTables();
    void SetupPages();
    void ApplyFilter(const std::string& Filter);
    void CheckToolItems(int Index);
    void SetAllChecked(bool Value);
    void UpdateImportEnabled();
    void BuildToolItemTable();
    bool BillPricing();

    ComPtr<IPavoExtension> Ext;
    const TLumo4BuildPolicy& Policy;
    bool Opened_ = false;
    ComPtr<IKiroModel> TempModel;
    ComPtr<ILumo4TofaToKiroAdaptor> Adaptor_;
    ComPtr<IGridModule> BQGrid, MeasureGrid, NormGrid;
    std::vector<ComPtr<IGridModule>> Grids;
    ComPtr<IKiroTable> MainTable, MeasureTable, NormMainTable;
    ComPtr<IKiroView> MainView, MeasureView, NormView, MeasureNormView, NormMainView;
    ComPtr<TUnitFieldEventHandler> UnitHandler;
    ComPtr<TMeasureChoiceEventHandler> MeasureChoiceHandler;
    // The toolbar item of each page (bill items, measure items, norm items)
    // and role (select all, cancel all, show ticked, changed, all); an
    // item's tag is page * kToolItemRoles + role.
    static constexpr std::size_t kToolItemPages = 3;
    static constexpr std::size_t kToolItemRoles = 5;
    std::array<std::array<TToolItem*, kToolItemRoles>, kToolItemPages> ToolItems{};
};
