#pragma once
// The estimation type of a project priced by bills of quantities: bill items
// and measure items with their specs, work scopes and norm items.

#include "Lumo4EstiTypeIntfImpl.h"
#include "VelaIntKeyHash.h"

class TLumo4EstiIsBQItemType final : public TLumo4EstiTypeIntfImpl {
public:
    TLumo4EstiIsBQItemType(ComPtr<IPavoExtension> Ext, const TLumo4BuildPolicy& Policy);

    std::uint8_t GetEstiType() override { return 1; }
    ComPtr<IKiroTable> GetMainTable(IKiroModel* Model) override;
    void Execute(IKiroModel* TempModel, const TTofaProgress& Progress) override;

    // A new bill or measure item's library id, type and further values.
    void FillBQLibraryFields(IKiroRecord* N);

protected:
    bool CheckNormDB(ITofaBidIntf* Bid) override;
    bool CheckBQDB(std::int64_t BQDBID) override;
    void DeleteOldItems() override;
    void ConfirmDeleteOldItems() override;
    void ClearMapTables() override;
    void SetParentIDs(std::int64_t ParentID, std::int64_t WorkScopeID, IKiroRecord* Rec) override;
    bool FindNewParent(IKiroRecord* Row, std::int64_t& ParentID, std::int64_t& WorkScopeID) override;
    std::string GetParentIDFieldName() override { return "BillItemID"; }
    bool CheckPricingMode(std::uint8_t BidMode) override;
    // The items of database "Lumo": table "BQItem".
    void CheckPackedProject(ITofaBidIntf* Bid) override;
    std::string GetUpdateModeFieldName() override { return "NormItemUpdateMode"; }
    // An unchanged item whose number of norm items changed becomes changed.
    void CompareSource() override;

private:
    void CompareNormItemCounts(const std::string& Prefix, const std::string& Name, const std::string& ParentField);
    void ImportCheckedItems(TIntKeyHash& Hash, const std::string& TableName, const std::string& TitleField,
                            std::int64_t TitleID);
    std::int64_t MapMeasureItem(IKiroRecord* R, IKiroTable* ProjectTable, TIntKeyHash& Hash);
    void SetMeasureGrossRateTemplet(IKiroRecord* Rec);
    void MapAndAssign(IKiroRecord* R, IKiroTable* ProjectTable, TIntKeyHash& Hash, std::int64_t MappedID);
    void ImportBQChildTable(TIntKeyHash* Hash, const std::string& TableName, bool ByMap);
    void NotifyMeasureItemEditor();

    std::int64_t BQTitleID = -1;
    std::int64_t TradeID = -1;
    std::int64_t TradeSummaryID = -1;
    std::int64_t MeasureTitleID = -1;
    TIntKeyHash BQItemHash{257};
    TIntKeyHash WorkScopeHash{257};
    TIntKeyHash MeasureItemHash{257};
};
