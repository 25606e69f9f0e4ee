#pragma once
// The host's base form of a module's larger dialogs: a form that knows the
// extension handle it was made for.

#include "ComPtr.h"
#include "PavoIntf.h"
#include "VelaControls.h"

class TPavoBaseForm : public TForm {
public:
    explicit TPavoBaseForm(ComPtr<IPavoExtension> ext, TComponent* owner = nullptr);
    std::string ClassName() const override { return "TPavoBaseForm"; }
    IPavoExtension* GetExtension() const { return ext_.Get(); }

private:
    ComPtr<IPavoExtension> ext_;
};
