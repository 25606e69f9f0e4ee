#pragma once
// The grid of the host's master-detail grid modules: each row of the master
// view followed by the rows of the child view that link to it. Rows that an
// import would add are yellow, rows it would change aqua (by the row's
// "NormItemUpdateMode", else its "UpdateMode": 1 and 2).

#include <vector>

#include "PavoGridModule.h"

class TKiroCustomGrid : public TPavoDataGrid {
public:
    explicit TKiroCustomGrid(TComponent* owner);
    std::string ClassName() const override { return "TKiroCustomGrid"; }

    // Master view first, then its child view (optional).
    void ShowViews(const std::vector<ComPtr<IKiroView>>& views) override;
    ComPtr<IKiroRecord> RecordAt(int row) const override;
    void AttachEventHandler(IKiroGridEventHandler* handler) { AddEventHandler(handler); }
    void DetachEventHandler(IKiroGridEventHandler* handler) { RemoveEventHandler(handler); }

protected:
    int DataRowCount() const override;
    void QueryCellAttrs(int col, int row, TVelaCellAttrs& attrs) const override;

private:
    // Lists the rows again from the live views.
    void BuildRows() const;

    ComPtr<IKiroView> master_;
    ComPtr<IKiroView> child_;
    mutable std::vector<ComPtr<IKiroRecord>> rows_;
};

// A grid maker for CreatePavoModule and RegisterPavoGridModule.
TPavoDataGrid* MakeKiroCustomGrid(TComponent* owner);
