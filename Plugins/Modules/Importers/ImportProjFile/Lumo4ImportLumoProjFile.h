#pragma once
// The norm-item import: replaces the norm items of the open project's
// divisional works, and on request those of its measures, by the norm items
// of another host project file of the same norm library. All or nothing: the
// import runs in one transaction inside the update bracket.

#include <string>

#include "ComObject.h"
#include "IImportExecutor.h"
#include "KiroDataTransfer.h"
#include "Lumo4BuildPolicy.h"
#include "PavoIntf.h"
#include "VelaIntKeyHash.h"

class TLumo4ImportLumoProjFile final : public ComObject<IImportExecutor> {
public:
    TLumo4ImportLumoProjFile(ComPtr<IPavoExtension> ext, const TLumo4BuildPolicy& policy);
    // The command; `kind` is not used.
    void Execute(std::int32_t kind) override;

    bool ChooseAndImport();
    bool LoadSourceProject(const std::string& fileName);
    void Import();
    void ClearNormItems();
    void ClearMeasureItemTitles();
    void TransferDivisionalWorks() { RunTransfer("FBFXToFBFX.xfr"); }
    void TransferAllToDivisionalWorks() { RunTransfer("AllToFBFX.xfr"); }
    void TransferAll() {
        ClearMeasureItemTitles();
        RunTransfer("AllToAll.xfr");
    }
    void RunTransfer(const std::string& ruleName);
    void AfterRecordTransfer(TKiroDataTransfer& sender, IKiroRecord* target, const TKiroDataTransferContext& context,
                             void* data, bool& accept);
    void FixTransferredRecord(TKiroDataTransfer& sender, IKiroRecord* target, const TKiroDataTransferContext& context);
    void AfterTransfer();
    void RemapMainNormItemIDs();

    // State, open to the tests.
    ComPtr<IPavoExtension> Ext;
    const TLumo4BuildPolicy& Policy;
    ComPtr<IKiroModel> ProjectModel;
    ComPtr<IKiroModel> SourceModel;
    ComPtr<IKiroTable> TradeSummaryTable;
    ComPtr<IKiroTable> GrossRateTempletDict;
    std::int64_t ProjectNormDBID = 0;
    bool HasMeasureNormItems = false;
    bool ImportMeasures = false;
    bool SourceAccepted = false;
    TIntKeyHash FBFXIDMap{257};
    TIntKeyHash CSXMIDMap{257};

private:
    void CopyNormItemFields(IKiroRecord* target, IKiroRecord* source);
    void FillTradeSummaryFromNormLibrary(IKiroRecord* rec);
    void Transfer(IKiroRecord* target, IKiroRecord* source, const char* field, const char* linkedTable = "");
};
