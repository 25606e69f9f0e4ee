#pragma once
// The estimation type of a project priced by norm items: the norm items of a
// norm-mode takeoff file, all under the project's leaf norm-item title.

#include "Lumo4EstiTypeIntfImpl.h"

class TLumo4EstiIsNormItemType final : public TLumo4EstiTypeIntfImpl {
public:
    TLumo4EstiIsNormItemType(ComPtr<IPavoExtension> Ext, const TLumo4BuildPolicy& Policy);

    std::uint8_t GetEstiType() override { return 2; }
    ComPtr<IKiroTable> GetMainTable(IKiroModel* Model) override;
    ComPtr<IKiroTable> FillItems(IKiroModel* TempModel, ITofaBidIntf* Bid) override;
    ComPtr<IKiroTable> FillMeasureItems(IKiroModel* TempModel, ITofaBidIntf* Bid) override;
    void Compare(IKiroModel* TempModel, ITofaBidIntf* Bid) override;
    void Execute(IKiroModel* TempModel, const TTofaProgress& Progress) override;
    // By description, unit and quantity; the code is not compared.
    void CompareRecord(IKiroRecord* TempRec, IKiroTable* ProjectTable, bool FromPlatformFile) override;

protected:
    void DeleteOldItems() override;
    void ConfirmDeleteOldItems() override;
    void ClearMapTables() override;
    void SetParentIDs(std::int64_t ParentID, std::int64_t WorkScopeID, IKiroRecord* Rec) override;
    std::string GetParentIDFieldName() override { return ""; }
    bool CheckPricingMode(std::uint8_t BidMode) override;
    // The norm items of database "Rimo": table "NormItem".
    void CheckPackedProject(ITofaBidIntf* Bid) override;

private:
    void FillFromPackedProject();

    std::int64_t LeafTitleID = -1;
};
