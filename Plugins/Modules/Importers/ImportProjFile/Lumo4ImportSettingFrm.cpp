/*
 * Builds a fixed-size modal dialog with two radio groups and an OK and Cancel pair, so that the
 * caller reads the answers from the groups' item indexes after mrOk.
 */
#include "Lumo4ImportSettingFrm.h"

#include "Lumo4ImportCore.h"

TLumo4ImportSettingForm::TLumo4ImportSettingForm(TComponent* owner) : TForm(owner) {
    SetName("Lumo4ImportSettingForm");
    SetCaption("设置导入规则");
    SetBorderStyle(bsDialog);
    SetPosition(poMainFormCenter);
    SetImporterDialogFont(*this);
    SetClientSize(262, 169);

    // Both groups share one shape and start on index 0, so confirming untouched means the
    // project's own prices and clearing first. At 60 high, the groups at 8 and 72 end at 68 and
    // 132, just above the buttons at 138.
    auto radioGroup = [&](const char* name, const char* caption, int top, const char* first, const char* second) {
        auto* group = new TRadioGroup(this);
        group->SetName(name);
        group->SetParent(this);
        group->SetCaption(caption);
        group->SetBounds(8, top, 246, 60);
        group->Items().Add(first);
        group->Items().Add(second);
        group->SetItemIndex(0);
        return group;
    };
    rgMarketPrice = radioGroup("rgMarketPrice", "如果市场价不同取", 8, "当前工程的市场价    ", "导入工程的市场价");
    rgDataSetting = radioGroup("rgDataSetting", "如果工程中已有数据", 72, "清空原有数据再导入   ", "直接追加到当前工程中");

    btnOK = new TButton(this);
    btnOK->SetName("btnOK");
    btnOK->SetParent(this);
    btnOK->SetCaption("确定");
    btnOK->SetModalResult(mrOk);
    btnOK->SetDefault(true);
    btnOK->SetBounds(98, 138, 75, 25);
    btnCancel = new TButton(this);
    btnCancel->SetName("btnCancel");
    btnCancel->SetParent(this);
    btnCancel->SetCaption("取消");
    btnCancel->SetModalResult(mrCancel);
    btnCancel->SetBounds(179, 138, 75, 25);
}
