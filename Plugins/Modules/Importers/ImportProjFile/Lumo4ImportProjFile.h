#pragma once
// The same-kind project import: copies another project file of the open
// project's kind into it (".Lumo4" into a bill-priced project, ".Rimo9" into a
// norm-priced one) through the data transfer, with record handlers that
// re-parent titles, defer quantity expressions, remember which norm item came
// from which, and map resources onto the project's own. All or nothing: the
// import runs in one transaction inside the update bracket.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ComObject.h"
#include "IImportExecutor.h"
#include "KiroDataTransfer.h"
#include "Lumo4BuildPolicy.h"
#include "PavoIntf.h"
#include "VelaIntKeyHash.h"

class TLumo4ImportProjFile final : public ComObject<IImportExecutor> {
public:
    TLumo4ImportProjFile(ComPtr<IPavoExtension> ext, const TLumo4BuildPolicy& policy);
    // The command; `kind` is not used.
    void Execute(std::int32_t kind) override;

    bool ChooseAndImport();
    bool LoadSourceProject(const std::string& fileName);
    void Import();
    void EnsureItemTitles();
    bool HasItemTitles(IKiroModel* model);
    bool HasMeasureItemTitles(IKiroModel* model);
    void AttachItemsToNewTitle(IKiroTable* titleTable, IKiroTable* itemTable, const std::string& parentField);
    void ClearTables();
    std::string GetFileFilter() const;
    std::string GetNormModeRuleName();
    void RunTransfer(const std::string& ruleName);
    void AfterTransfer();
    void RemapNormItemLinks();

    // The transfer's handlers.
    void AfterRecordTransferAppend(TKiroDataTransfer& sender, IKiroRecord* target, const TKiroDataTransferContext& context,
                                   void* data, bool& accept);
    void AfterRecordTransferClear(TKiroDataTransfer& sender, IKiroRecord* target, const TKiroDataTransferContext& context,
                                  void* data, bool& accept);
    void FixTransferredRecord(TKiroDataTransfer& sender, IKiroRecord* target, const TKiroDataTransferContext& context);
    void CreateTargetRecord(TKiroDataTransfer& sender, IKiroRecord* source, IKiroTable* targetTable,
                            ComPtr<IKiroRecord>& target, bool& handled, bool& fill);
    void TransferNotify(TKiroDataTransfer& sender, int stage, const std::string& text, int position, bool& abort,
                        const TKiroDataTransferContext& context);

    // State, open to the tests.
    ComPtr<IPavoExtension> Ext;
    const TLumo4BuildPolicy& Policy;
    ComPtr<IKiroModel> ProjectModel;
    ComPtr<IKiroPropTable> OptionTable;
    ComPtr<IKiroModel> SourceModel;
    bool BillMode = false;
    bool ClearFirst = false;
    bool UseImportedMarketPrices = false;
    std::int64_t DefaultTradeSummaryID = -1;
    ComPtr<IKiroTable> TradeSummaryTable;
    ComPtr<IKiroTable> BQTradeSummaryTable;
    ComPtr<IKiroTable> GrossRateTempletDict;
    TIntKeyHash FBFXIDMap{257};
    TIntKeyHash CSXMIDMap{257};
    std::vector<ComPtr<IKiroField>> DeferredFields;
    std::vector<std::string> DeferredTexts;

private:
    void DeferQuantityExpressions(IKiroRecord* target);
    void Defer(IKiroRecord* target, const char* fieldName);
    // False when an installation-fee title has no norm item to carry.
    bool KeepInstallationFeeTitle(IKiroRecord* source);
    void TakeResourceCodeOfType300(TKiroDataTransfer& sender, IKiroRecord* target, IKiroRecord* source,
                                   const TKiroDataTransferContext& context);
    void CopyNormItemFields(IKiroRecord* target, IKiroRecord* source);
    void CopyMeasureTitleFields(IKiroRecord* target, IKiroRecord* source);
    void CopyMeasureItemFields(IKiroRecord* target, IKiroRecord* source);
    void FixBillModeRecord(IKiroRecord* target, IKiroRecord* source);
    void SetGrossRateTemplet(IKiroRecord* dest, IKiroRecord* src);
    void FillTradeSummaryFromNormLibrary(IKiroRecord* rec);
    void Transfer(IKiroRecord* target, IKiroRecord* source, const char* field, const char* linkedTable = "");

    // How the handlers copy one field between a pair of tables, found once
    // for all the pair's records (as TransferFieldValue does it per record).
    struct TFieldCopy {
        enum TMode { None, Reference, Expression, IntoExpression, Value } mode = None;
        int to = -1;
        int from = -1;
        ComPtr<IKiroTable> linked;  // Reference: the table that must hold the record named
    };
    static TFieldCopy ResolveFieldCopy(IKiroTable* target, IKiroTable* source, const char* field,
                                       const char* linkedTable);
    // By table pair, then by the handlers' field and table name literals.
    std::map<std::pair<IKiroTable*, IKiroTable*>, std::map<std::pair<const char*, const char*>, TFieldCopy>> FieldCopies;
    bool TradeSummaryExists(IKiroRecord* rec, const char* field);
};
