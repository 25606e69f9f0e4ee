/*
 * Builds the options dialog in code: a disabled panel of notes on top, an optional panel with the
 * measure check box below it, and a button panel in the space left. Each control is owned by the
 * form, so nothing is deleted by hand. The caller shows the form modally, compares the result with
 * mrOk and reads cbImportMeasure itself.
 */
#include "ImportLumoFrm.h"

#include "Lumo4ImportCore.h"

TImportLumoDataForm::TImportLumoDataForm(TComponent* owner, bool showOptions) : TForm(owner) {
    SetName("ImportLumoDataForm");
    SetCaption("导入Lumo文件选项");
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    SetImporterDialogFont(*this);
    SetClientSize(379, 281);

    pnlAttentions = new TPanel(this);
    pnlAttentions->SetName("pnlAttentions");
    pnlAttentions->SetParent(this);
    pnlAttentions->SetHeight(161);
    pnlAttentions->SetAlign(alTop);
    // The disabled panel also keeps the memo inside it from taking focus or input.
    pnlAttentions->SetEnabled(false);
    Memo1 = new TMemo(this);
    Memo1->SetName("Memo1");
    Memo1->SetParent(pnlAttentions);
    Memo1->SetBounds(8, 8, 363, 145);
    Memo1->SetReadOnly(true);
    Memo1->SetBorderStyle(bsNoBorder);
    Memo1->SetColor(clMenuBar);
    for (const char* line : {"", "【 对导入数据的说明 】", "     ",
                             "    1、导入子目后，综合单价和清单综合合价重新计算； ",
                             "    2、根据当前工程的预算书设置，自动刷新导入的子目的信息； ",
                             "    3、当两份数据的估价表不同时，按当前工程的估价表内容显示； ",
                             "    4、属于标准图集的导入子目，不保存标准图集标志； ",
                             "    5、导入子目的“单价构成表”默认为当前工程下拉选择的第一个；",
                             "    6、在报表预览界面执行导入后，报表不会立即刷新；"})
        Memo1->Lines().Add(line);

    pnlOptions = new TPanel(this);
    pnlOptions->SetName("pnlOptions");
    pnlOptions->SetParent(this);
    // Controls aligned to the top are stacked by their Top, so 161, the height of the notes panel,
    // puts this panel beneath it.
    pnlOptions->SetTop(161);
    pnlOptions->SetHeight(59);
    pnlOptions->SetAlign(alTop);
    Label1 = new TLabel(this);
    Label1->SetName("Label1");
    Label1->SetParent(pnlOptions);
    Label1->SetCaption("导入规则设置");
    Label1->SetBounds(8, 6, 72, 13);
    Bevel1 = new TBevel(this);
    Bevel1->SetName("Bevel1");
    Bevel1->SetParent(pnlOptions);
    Bevel1->SetShape(bsTopLine);
    Bevel1->SetBounds(88, 12, 283, 2);
    cbImportMeasure = new TCheckBox(this);
    cbImportMeasure->SetName("cbImportMeasure");
    cbImportMeasure->SetParent(pnlOptions);
    cbImportMeasure->SetCaption("导入措施项目");
    cbImportMeasure->SetBounds(24, 28, 200, 17);
    Bevel2 = new TBevel(this);
    Bevel2->SetName("Bevel2");
    Bevel2->SetParent(pnlOptions);
    Bevel2->SetShape(bsTopLine);
    Bevel2->SetBounds(8, 54, 363, 2);

    pnlBtns = new TPanel(this);
    pnlBtns->SetName("pnlBtns");
    pnlBtns->SetParent(this);
    pnlBtns->SetAlign(alClient);
    Label2 = new TLabel(this);
    Label2->SetName("Label2");
    Label2->SetParent(pnlBtns);
    Label2->SetCaption("注意：导入时将清空当前数据!");
    Label2->SetBounds(8, 24, 170, 13);
    Button1 = new TButton(this);
    Button1->SetName("Button1");
    Button1->SetParent(pnlBtns);
    Button1->SetCaption("开始");
    // A modal result on the button closes the dialog without a click handler.
    Button1->SetModalResult(mrOk);
    Button1->SetBounds(210, 18, 75, 25);
    Button2 = new TButton(this);
    Button2->SetName("Button2");
    Button2->SetParent(pnlBtns);
    Button2->SetCaption("取消");
    Button2->SetModalResult(mrCancel);
    Button2->SetBounds(294, 18, 75, 25);

    // Hiding the 59-pixel panel lets the button panel move up, and the form shrinks to match: the
    // client height goes from 281 to 221, which leaves the buttons 60 pixels instead of 61.
    pnlOptions->SetVisible(showOptions);
    if (!showOptions) SetHeight(Height() - 60);
}
