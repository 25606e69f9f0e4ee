#pragma once
// The options dialog of the norm-item import.

#include "VelaApplication.h"

class TImportLumoDataForm : public TForm {
public:
    // `showOptions` shows the measure option; without it the form is 60
    // pixels lower.
    TImportLumoDataForm(TComponent* owner, bool showOptions);
    std::string ClassName() const override { return "TImportLumoDataForm"; }

    TPanel* pnlAttentions;
    TMemo* Memo1;
    TPanel* pnlOptions;
    TLabel* Label1;
    TBevel* Bevel1;
    TCheckBox* cbImportMeasure;
    TBevel* Bevel2;
    TPanel* pnlBtns;
    TLabel* Label2;
    TButton* Button1;
    TButton* Button2;
};
