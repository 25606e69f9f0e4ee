#pragma once
// The pick dialog of the matching: the candidates of one result row, of
// which the user ticks one (or none) as the row's history bill item.

#include <cstdint>
#include <string>

#include "KiroIntf.h"
#include "Lumo4GridEventHandler.h"
#include "PavoBaseForm.h"
#include "PavoGridModule.h"

class TPanel;
class TButton;

class TLumo4BQItemMatchSelectForm : public TPavoBaseForm {
public:
    // The candidates go into the pick table under their own identifiers; the
    // row's present match comes ticked.
    TLumo4BQItemMatchSelectForm(ComPtr<IPavoExtension> ext, IKiroView* candidates, IKiroRecord* resultRow);
    ~TLumo4BQItemMatchSelectForm() override;
    std::string ClassName() const override { return "TLumo4BQItemMatchSelectForm"; }

    // The "BQItemID" of the first ticked record, or -1 when none is ticked.
    std::int64_t GetSelectedBQItemID();

    ComPtr<IGridModule> GridModule;
    ComPtr<IKiroTable> PickTable;
    TPanel* pnlGrid = nullptr;
    TButton* btnOk = nullptr;
    TButton* btnCancel = nullptr;

private:
    ComPtr<IKiroModel> pickModel_;
};

// The "selected" column of the pick dialog works as a single choice: a tick
// unticks every other record, and an untick leaves the record ticked.
class TLumo4SelectBQItemsHandler final : public TLumo4GridEventHandlerImpl {
public:
    using TLumo4GridEventHandlerImpl::TLumo4GridEventHandlerImpl;
    bool Accepts(IKiroField* field, IKiroRecord* record) override;
    bool DoQueryEditHide(const TKiroGridCell& cell, IKiroField* field, IKiroRecord* record, std::string& text,
                         bool& accept) override;
};
