#pragma once
// The settings form of the same-kind project import: whose market prices win
// and whether the project's items are cleared first.

#include "VelaApplication.h"

class TLumo4ImportSettingForm : public TForm {
public:
    explicit TLumo4ImportSettingForm(TComponent* owner);
    std::string ClassName() const override { return "TLumo4ImportSettingForm"; }

    TRadioGroup* rgMarketPrice;  // 0: the project's market prices, 1: the imported file's
    TRadioGroup* rgDataSetting;  // 0: clear the project's items first, 1: append
    TButton* btnOK;
    TButton* btnCancel;
};
