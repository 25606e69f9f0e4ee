#pragma once
// The same-kind project import: copies another project file of the open
// project's kind into it (".Lumo4" into a bill-priced project, ".Rimo9" into a
// norm-priced one) through the data transfer, with record handlers that
// re-parent titles, defer quantity expressions, remember which norm item came
// from which, and map resources onto the project's own. All or nothing: the
// import runs in one transaction inside the update bracket.

#include <map>
#include <optional>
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

    // What a field's schema says it holds: a value or link field of
    // integers, Booleans or texts, a value field of floats, the key, or another.
    enum TFieldForm : std::uint8_t { ffOther, ffInteger, ffBoolean, ffFloat, ffText, ffKey };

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
    void Defer(IKiroRecord* target, const char* fieldName);
    // False when an installation-fee title has no norm item to carry.
    bool KeepInstallationFeeTitle(IKiroRecord* source);
    struct TTablePair;
    void TakeResourceCodeOfType300(TKiroDataTransfer& sender, IKiroRecord* target, IKiroRecord* source,
                                   const TKiroDataTransferContext& context, const TTablePair& pair);
    void CopyMeasureTitleFields(IKiroRecord* target, IKiroRecord* source);
    void CopyMeasureItemFields(IKiroRecord* target, IKiroRecord* source);
    void SetGrossRateTemplet(IKiroRecord* dest, IKiroRecord* src);
    void FillTradeSummaryFromNormLibrary(IKiroRecord* rec);
    void Transfer(IKiroRecord* target, IKiroRecord* source, const char* field, const char* linkedTable = "");

    // How the handlers copy one field between a pair of tables, found once
    // for all the pair's records (as TransferFieldValue does it per record).
    struct TFieldCopy {
        enum TMode { None, Reference, Expression, IntoExpression, Value } mode = None;
        int to = -1;
        int from = -1;
        TFieldForm toForm = ffOther, fromForm = ffOther;
        ComPtr<IKiroTable> linked;  // Reference: the table that must hold the record named
        // Expression: the text evaluated last and its value.
        std::optional<std::pair<std::string, double>> evaluated;
    };
    // Whether the target field holds what the copy of the source's text
    // into it would give it, as far as the fields' forms tell.
    static bool HoldsSourceValue(const TFieldCopy& copy, IKiroRecord* target, IKiroRecord* source);
    static TFieldCopy ResolveFieldCopy(IKiroTable* target, IKiroTable* source, const char* field,
                                       const char* linkedTable);
    // What the handlers ask of a target table and its source table, found
    // at the pair's first record: the target table's kind and the positions
    // of the fields they read and write (-1 where a table lacks one).
    struct TTablePair {
        IKiroTable* target = nullptr;  // the tables of its key
        IKiroTable* source = nullptr;
        std::string name;   // the target table's
        std::string local;
        std::string group;
        // The local names the handlers test for each record.
        enum TLocal { lcOther, lcBQItem, lcBQItemTitle, lcNormItemTitle, lcMeasureItem, lcMeasureItemTitle, lcLMMDetail };
        TLocal localKind = lcOther;
        bool fbfx = false, csxm = false;  // the group
        bool normItem = false, bqItem = false, billItem = false, resource = false, title = false;
        bool lmmDetail = false;  // "FBFX:LMMDetail"
        bool deferQuantity = false, deferValue = false;
        int deferred = -1;  // the target field deferred, if it has it
        // Whether both tables have the field (the handlers copy none else).
        bool overHighStat = true, overHighFilter = true, bookMark = true;
        // From the transfer's qualified target name, read at the pair's first
        // record: a root title table, "BusinessDB.FBFX:NormItem".
        bool targetNamed = false, rootTitle = false, fbfxNormItems = false;
        int grossRateTemplet = -1, tradeSummary = -1, normItemType = -1;  // target fields
        int innerGrossRateTemplet = -1, estiStyle = -1, sourceGrossRateTemplet = -1;
        int sourceTradeSummary = -1, sourceDBID = -1, sourceNormItemType = -1;
        int pumping = -1, sourcePumping = -1, lead = -1, sourceLead = -1;
        int linkVarInfo = -1, sourceLinkVarInfo = -1, residue = -1, sourceResidue = -1;
        int customType = -1, sourceCustomType = -1;
        int detailBQItem = -1, detailNormItem = -1;  // a detail's, when its norm-item field is a link
        ComPtr<IKiroTable> detailNormItems;          // where that link leads
        int normItemBQItem = -1;                     // that table's "BQItemID"
        // By the handlers' field and table name literals, in the order first
        // asked for; the handlers ask in the same order for every record, so
        // that the entry after the last one found is tried first.
        struct TCopyEntry {
            const char* field;
            const char* linkedTable;
            TFieldCopy copy;
        };
        std::vector<TCopyEntry> copies;
        std::size_t nextCopy = 0;
        TFieldCopy& CopyOf(const char* field, const char* linkedTable);
        // The copies of the fields the handlers copy for every record of
        // their tables, found with the pair.
        enum TNamedCopy : std::uint8_t {
            ncBQRateLocked, ncLockedBQRate, ncOverHighStatType, ncOverHighFilterType, ncQuantity, ncAddiCode,
            ncBudgetSupplyRate, ncUnPriceableRes, ncBudgetBaseQuantity, ncMarketBaseQuantity, ncBookMark,
            // CopyNormItemFields, in its order
            ncIsInteriorTrim, ncCustomProjectTypeID, ncNormSummaryFilterType, ncNormSummaryType,
            ncSummaryNormItemTypeID, ncOrganizeMeasureType, ncOrganizeMeasureFilterType, ncIsConcreteNorm,
            ncFBFXMainNormItemID, ncCSXMMainNormItemID, ncMainNormItemID, ncIsComponentNormItem, ncFormboardTypeID,
            ncCount
        };
        TFieldCopy named[ncCount];
        // The fields of each run of CopyNormItemFields' copies, as bits of
        // the records' first 64 fields (none: `runsMasked` False).
        struct TRun {
            int first, last;  // named copies
            std::uint64_t target = 0, source = 0;
        };
        TRun runs[2] = {{ncIsInteriorTrim, ncNormSummaryType}, {ncSummaryNormItemTypeID, ncFormboardTypeID}};
        bool runsMasked = false;
        // The forms of the tables' fields, by position.
        std::vector<TFieldForm> targetForms, sourceForms;
        TFieldForm TargetForm(int index) const { return FormAt(targetForms, index); }
        TFieldForm SourceForm(int index) const { return FormAt(sourceForms, index); }
        static TFieldForm FormAt(const std::vector<TFieldForm>& forms, int index) {
            return index >= 0 && static_cast<std::size_t>(index) < forms.size() ? forms[static_cast<std::size_t>(index)]
                                                                                 : ffOther;
        }
    };
    TTablePair& PairOf(IKiroRecord* target, IKiroRecord* source);
    // The same, from the context's tables where they are the last pair's.
    TTablePair& PairOf(const TKiroDataTransferContext& context, IKiroRecord* target, IKiroRecord* source);
    void DeferQuantityExpressions(IKiroRecord* target, const TTablePair& pair);
    void CopyNormItemFields(IKiroRecord* target, IKiroRecord* source, TTablePair& pair);
    // DealNormItemCustomType by the pair's field positions.
    void CopyCustomType(IKiroRecord* target, IKiroRecord* source, const TTablePair& pair);
    void FixBillModeRecord(IKiroRecord* target, IKiroRecord* source, TTablePair& pair);
    // SetGrossRateTemplet by the pair's field positions.
    void SetGrossRateTemplet(IKiroRecord* dest, IKiroRecord* src, const TTablePair& pair);
    void Transfer(IKiroRecord* target, IKiroRecord* source, TTablePair& pair, const char* field,
                  const char* linkedTable = "");
    void Transfer(IKiroRecord* target, IKiroRecord* source, TTablePair& pair, TTablePair::TNamedCopy name);
    void TransferCopy(IKiroRecord* target, IKiroRecord* source, TFieldCopy& copy);
    // The copies of a run, in its order.
    void TransferRun(IKiroRecord* target, IKiroRecord* source, TTablePair& pair, const TTablePair::TRun& run);
    void ResolveTablePair(TTablePair& pair, IKiroTable* target, IKiroTable* source);
    std::map<std::pair<IKiroTable*, IKiroTable*>, TTablePair> TablePairs;
    TTablePair* LastPair = nullptr;  // the one PairOf found last: records come table by table
    bool TradeSummaryExists(IKiroRecord* rec, const char* field);
    bool TradeSummaryExists(IKiroRecord* rec, int field);
    // The kind of source record CreateTargetRecord makes a copy of its own
    // for, told once for each source table as its records come in.
    enum class TSourceKind { Other, Resource, MixResLMM };
    TSourceKind SourceKindOf(IKiroRecord* source);
    IKiroTable* SourceKindTable = nullptr;  // the table last told
    TSourceKind SourceKind = TSourceKind::Other;
};
