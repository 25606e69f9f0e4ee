#pragma once
// The further values of a bill item or measure item that a takeoff import
// appends: the other fields of its bill-library item, its trade summary and
// its gross-rate template from the project's options.

#include "KiroIntf.h"
#include "Lumo4BuildPolicy.h"
#include "PavoIntf.h"

class TLumo4BQItemAdditionalFielValue {
public:
    TLumo4BQItemAdditionalFielValue(ComPtr<IPavoExtension> Ext, ComPtr<IKiroModel> Model,
                                    const TLumo4BuildPolicy& Policy);

    void FillAdditionalFields(IKiroRecord* Record);
    // Copies the library item's fields but "Code", "Description" and "Unit"
    // (in a transaction; a failure of the copy as a whole is undone and
    // dropped, a field that fails is left).
    void CopyLibraryItemFields(IKiroRecord* Record, IKiroModel* ItemModel);
    void FillGrossRateTemplet(IKiroRecord* Record);

private:
    ComPtr<IPavoExtension> Ext;
    ComPtr<IKiroModel> Model;
    ComPtr<IKiroPropTable> OptionTable;
    const TLumo4BuildPolicy& Policy;
};
