#pragma once
// The estimation type: the part of the takeoff import that knows the open
// project's pricing mode. It checks an opened takeoff source against the
// project, fills and compares the preview and writes the ticked rows.

#include <cstdint>
#include <functional>
#include <string>

#include "KiroIntf.h"
#include "Lumo4BuildPolicy.h"
#include "Lumo4TofaBidIntf.h"
#include "PavoIntf.h"

// Progress of an import: the number of records done so far.
using TTofaProgress = std::function<void(int done)>;

struct ILumo4EstiTypeIntf : IUnknown {
    LUMO4_INTERFACE(ILumo4EstiTypeIntf, IUnknown, "{D62D1385-48DC-4815-9166-9655906B46A7}");
    // Checks the source against the project; a failing check has shown its
    // prompt and gives False.
    virtual bool Check(ITofaBidIntf* Bid) = 0;
    virtual bool IsSameFileID(ITofaBidIntf* Bid) = 0;
    virtual ComPtr<IKiroTable> FillItems(IKiroModel* TempModel, ITofaBidIntf* Bid) = 0;
    virtual ComPtr<IKiroTable> FillMeasureItems(IKiroModel* TempModel, ITofaBidIntf* Bid) = 0;
    // 1 for bill pricing, 2 for norm pricing.
    virtual std::uint8_t GetEstiType() = 0;
    // "FBFX:BQItem" or "FBFX:NormItem" of the model's first database.
    virtual ComPtr<IKiroTable> GetMainTable(IKiroModel* Model) = 0;
    // Whether the source is the file of the previous import; valid after Check.
    virtual bool GetIsSameFile() = 0;
    virtual void SaveTofaFileID(const std::string& FileID) = 0;
    virtual void Compare(IKiroModel* TempModel, ITofaBidIntf* Bid) = 0;
    virtual void SetSource(IKiroModel* TempModel, ITofaBidIntf* Bid) = 0;
    // The progress maximum of Execute.
    virtual int GetCount() = 0;
    // Writes the ticked preview rows into the project.
    virtual void Execute(IKiroModel* TempModel, const TTofaProgress& Progress) = 0;
    virtual bool DirectInputNormItem(IKiroRecord* Rec) = 0;
};

// The two estimation types the factory chooses between by the project's
// "EstiType": 1 the bill-item type, 2 and 3 the norm-item type.
ComPtr<ILumo4EstiTypeIntf> NewLumo4EstiIsBQItemType(ComPtr<IPavoExtension> Ext, const TLumo4BuildPolicy& Policy);
ComPtr<ILumo4EstiTypeIntf> NewLumo4EstiIsNormItemType(ComPtr<IPavoExtension> Ext, const TLumo4BuildPolicy& Policy);
