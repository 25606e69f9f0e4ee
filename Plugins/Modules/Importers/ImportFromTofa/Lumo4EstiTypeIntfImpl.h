#pragma once
// The estimation-type engine shared by both pricing modes: the source checks,
// the file identity, the map tables from takeoff ids to project records, the
// preview fill and comparison, the start of every import and the entry of
// norm items into the project.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ClientDataSet.h"
#include "ComObject.h"
#include "KiroIntf.h"
#include "Lumo4BuildPolicy.h"
#include "Lumo4EstiTypeIntf.h"
#include "Lumo4NormDirectInput.h"
#include "Lumo4TofaBidIntf.h"
#include "Lumo4TofaErrors.h"
#include "PavoIntf.h"

// A project record the next import deletes: one whose takeoff item changed
// its code. The preview row it came from decides: only a ticked row deletes.
struct TDelRecordNode {
    std::string TableName;  // the project table, such as "FBFX:BQItem"
    std::int64_t ID = 0;    // the project record
    std::string TempTableName;
    std::int64_t TempID = 0;  // the preview row
};
using TDelRecordList = std::vector<TDelRecordNode>;

// The library refused a norm code.
class ENormDirectInputFail : public ELumo4TofaError {
public:
    using ELumo4TofaError::ELumo4TofaError;
};

// The five map tables, in the order they are cleared: preview/project table,
// map table, key field.
struct TTofaMapTableInfo {
    const char* TableName;
    const char* MapTable;
    const char* KeyField;
};
extern const TTofaMapTableInfo kTofaMapTables[5];

// The map table of a preview/project table; another name is
// "工程库中无与[%s]对应的Tofa与LM4对照表".
const TTofaMapTableInfo& GetMapTableInfo(const std::string& TableName);

// The norm code given to the library: full-width characters made plain,
// and every ":" after the first character whose preceding character is not
// "B" made "." ("1-1:2" gives "1-1.2"; "B:12" stays).
std::string NormalizeNormCode(const std::string& Code);
// The code of a packed project's norm item: "[DBID].[DBItemID]" when both
// are above 0, else the plain code.
std::string MakeLibraryNormCode(IKiroRecord* Rec);
// The text after the first ":" (all of it without one).
std::string StripCodePrefix(const std::string& Code);

// The prompts of rows that cannot be imported: the first few each in a
// prompt of its own, the rest counted in one closing prompt.
class TTofaRowPrompts {
public:
    static constexpr int kShownRowPrompts = 5;
    void Show(const std::string& text);
    // The closing prompt when rows were left unshown; the count starts over.
    void Close();
    void Reset();

private:
    int shown_ = 0;
    int unshown_ = 0;
};

// The text a float column last gave a preview field's expression, kept
// from row to row, so that a column that repeats a value makes its text
// once.
struct TColumnText {
    std::string text;
    std::uint64_t floatBits = 0;
    bool holdsFloat = false;  // `text` is the text of the float of these bits
};

class TLumo4EstiTypeIntfImpl : public ComObject<ILumo4EstiTypeIntf> {
public:
    // Operations of the interface.
    bool Check(ITofaBidIntf* Bid) override;
    bool IsSameFileID(ITofaBidIntf* Bid) override;
    ComPtr<IKiroTable> FillItems(IKiroModel* TempModel, ITofaBidIntf* Bid) override;
    ComPtr<IKiroTable> FillMeasureItems(IKiroModel* TempModel, ITofaBidIntf* Bid) override;
    bool GetIsSameFile() override { return IsSameFile; }
    void SaveTofaFileID(const std::string& FileID) override;
    void Compare(IKiroModel* TempModel, ITofaBidIntf* Bid) override;
    // Keeps both, runs the type's comparison of the source, then gives the
    // preview's norm items their parent's update mode.
    void SetSource(IKiroModel* TempModel, ITofaBidIntf* Bid) final;
    int GetCount() override;
    void Execute(IKiroModel* TempModel, const TTofaProgress& Progress) override;
    bool DirectInputNormItem(IKiroRecord* Rec) override;

    // The preview row's update mode against the previous import's record.
    virtual void CompareRecord(IKiroRecord* TempRec, IKiroTable* ProjectTable, bool FromPlatformFile);

    // Map tables.
    // The project record the takeoff item became, or -1.
    std::int64_t FindMappedItemID(std::int64_t ItemID, const std::string& TableName);
    // Records that preview row `Row` became project record `ProjectID`.
    void SetMappedItemID(IKiroRecord* Row, std::int64_t ProjectID, const std::string& TableName);

    const TDelRecordList& GetDelList() const { return DelList; }
    bool GetClearOnImport() const { return ClearOnImport; }

protected:
    TLumo4EstiTypeIntfImpl(ComPtr<IPavoExtension> Ext, const TLumo4BuildPolicy& Policy);

    // Steps the subclasses fill in.
    virtual bool CheckNormDB(ITofaBidIntf* Bid);
    virtual bool CheckBQDB(std::int64_t BQDBID);
    virtual void DeleteOldItems() = 0;
    virtual void ConfirmDeleteOldItems() {}
    virtual void ClearMapTables();
    virtual void SetParentIDs(std::int64_t ParentID, std::int64_t WorkScopeID, IKiroRecord* Rec);
    // True when the row is to be passed over.
    virtual bool FindNewParent(IKiroRecord* Row, std::int64_t& ParentID, std::int64_t& WorkScopeID);
    virtual std::string GetParentIDFieldName() = 0;
    virtual bool CheckPricingMode(std::uint8_t BidMode) = 0;
    virtual std::string GetUpdateModeFieldName() { return "UpdateMode"; }
    // What a packed project must hold for the type to read it; a missing
    // database or table is an error naming it.
    virtual void CheckPackedProject(ITofaBidIntf* Bid) = 0;
    static void RequirePackedTable(ITofaBidIntf* Bid, const char* Database, const char* Table);
    // What the type compares once the child rows are loaded.
    virtual void CompareSource() {}

    // Helpers of the subclasses.
    IPavoRegistry* Registry() const;
    ComPtr<IKiroModel> ProjectModel() const;
    // The table of the project's business database; "工程模板里缺少表%s, ..."
    // when it is missing.
    ComPtr<IKiroTable> RequireProjectTable(const std::string& Name) const;
    ComPtr<IKiroPropTable> InvisibleOptions() const;
    std::string StoredTofaFileID() const;
    // Asks `Question` (whether the items go before this import) when the
    // project's `Items` hold some that another file brought in.
    void ConfirmDeleteItemsOfOtherFile(IKiroTable* Items, const std::string& Question);
    // Deletes every row of a title table but its root, the first.
    static void DeleteTitlesButRoot(IKiroTable* Titles);
    void StepProgress();
    // Enters every ticked preview norm item of `TableName` whose parent was
    // imported.
    void ImportNormItems(const std::string& TableName);
    // The preview table's fields that a data-set column fills (the field's
    // position, kind and column) and the positions of the fields every new
    // row sets or checks (-1 where the table lacks one), found once for all
    // the rows of a data set.
    struct TFilledField {
        int field;
        TKiroFieldKind kind;
        bool booleanAsNumber;  // a Boolean goes in as 1 or 0
        bool takesTextAsIs;    // a text column into a text value: the field holds the column's text
        const TField* column;
        mutable TColumnText text{};
    };
    // What a new row puts into one field, in the order the writes go: the
    // column's value, the template's default where the field is still null
    // (UpdateMode and NormItemUpdateMode 0, IsChecked ticked), the bill
    // item library's id (DBID), the norm item's type (NormItemType).
    struct TFillStep {
        int field;
        int filled = -1;  // the column's place in `filled`; -1: no column fills the field
        enum TDefault : std::uint8_t { dfNone, dfZero, dfChecked } fallback = dfNone;
        bool dbID = false;
        bool normItemType = false;
    };
    // How a new norm item's code is known for its type: from the column
    // that gives the field its text as it is, as null where no column fills
    // it, else read from the record.
    enum TCodeSource : std::uint8_t { csRecord, csColumn, csNone };
    struct TDataSetColumns {
        std::vector<TFilledField> filled;
        // The steps by field position, so that a new record's values are
        // written in field order and each lands after the one before.
        std::vector<TFillStep> steps;
        // The norm item's type is marked after all the steps when its code
        // field comes after it.
        bool markTypeLast = false;
        TCodeSource codeSource = csRecord;
        const TField* codeColumn = nullptr;  // csColumn
        int updateMode = -1, normItemUpdateMode = -1, isChecked = -1, dbID = -1;
        bool isCheckedAsNumber = false;
        // A norm item's work scope: its own fields, the preview's work-scope
        // table and that table's parent link.
        int bqWorkScopeID = -1, bqItemID = -1, scopeBQItemID = -1;
        ComPtr<IKiroTable> workScopes;
        // The fields of a norm-item table that a code without ":" marks.
        int code = -1, normItemType = -1;
    };
    TDataSetColumns DataSetColumnsOf(const TClientDataSet& DataSet, IKiroTable* Table);
    static void PlanFillSteps(TDataSetColumns& Columns);
    // Fills a preview table from a data-set row, a norm item marked by its
    // code (MarkNormItemType); an append that fails is
    // "记录[%s]不能导入, ..." naming the row's item codes and names.
    ComPtr<IKiroRecord> CopyDataSetRow(TClientDataSet& DataSet, std::int64_t DBID, IKiroTable* Table,
                                       const TDataSetColumns& Columns);
    // The data-packet field of a preview field, or empty.
    std::string GetTofaFieldName(const std::string& Name, const std::string& TableName);
    // The template's defaults of a new preview row: ticked, unchanged.
    static void ApplyPreviewDefaults(IKiroRecord* Rec);
    // A norm item whose code holds no ":" is marked type 300.
    static void MarkNormItemType(IKiroRecord* Rec, const TDataSetColumns& Columns);
    // The quantity a packed project's row gives: "Quantity", times the unit's
    // basic factor when the unit has one (and the build scales it).
    std::string PlatformQuantityText(IKiroRecord* Source) const;

    ComPtr<IPavoExtension> Ext;
    const TLumo4BuildPolicy& Policy;
    TDelRecordList DelList;
    ComPtr<ILumo4NormDirectInput> DirectInputService;
    bool IsSameFile = false;
    bool ClearOnImport = false;
    ComPtr<IKiroModel> TempModel;
    ComPtr<ITofaBidIntf> Bid;
    ComPtr<IKiroModel> FieldMapModel;
    int ProgressCount = 0;
    TTofaProgress Progress;
    TTofaRowPrompts RowPrompts;

private:
    using TRowAction = void (TLumo4EstiTypeIntfImpl::*)(IKiroRecord* Rec, bool FromPlatformFile);
    void FillFromDataSet(IKiroTable* Table, ITofaBidIntf* Source, TRowAction RowAction, bool Measure);
    void FillFromPlatformModel(IKiroTable* Table, ITofaBidIntf* Source, TRowAction RowAction, bool Measure);
    void CompareWithProject(IKiroRecord* Rec, bool FromPlatformFile);
    void FindMeasureItemByDescription(IKiroRecord* Rec, bool FromPlatformFile);
    void BuildMeasureChoiceList(IKiroModel* Preview);
    using TLoader = void (ITofaBidIntf::*)(TClientDataSet*);
    void LoadPreviewTable(const std::vector<std::int64_t>& IDs, const std::string& TableName, TLoader Loader,
                          std::int64_t DBID);
    void LoadDataSetRows(IKiroTable* Table, TClientDataSet& DataSet, const std::vector<std::int64_t>& IDs,
                         std::int64_t DBID, const std::string& KeyField);
    void FillChildRowsFromPlatformModel(const std::vector<std::int64_t>& BQIDs,
                                        const std::vector<std::int64_t>& MeasureIDs);
    void CopyParentUpdateModes();
    void CheckMapTables();
    void DeleteListedRecords();
    // The takeoff id of a preview row: its field "ID" when that is set, else
    // its record id (always the record id where the build policy says so).
    std::int64_t TakeoffIDOf(IKiroRecord* Row, bool FromPlatformFile) const;

    // Norm-item entry.
    ComPtr<IKiroRecord> InputNormItem(IKiroRecord* Row, IKiroTable* ProjectTable, const std::string& TableName,
                                      std::int64_t ParentID, std::int64_t WorkScopeID, IKiroRecord* Existing);
    void AskSupplementary(const std::string& Message, IKiroRecord* Rec, bool& Cancelled);
    void FillNormLibraryFields(IKiroRecord* Rec);
    void TransferConvInfo(IKiroRecord* Row, IKiroRecord* NormRec);
    // The field holding a preview norm item's update mode in its own table.
    std::string UpdateModeFieldOf(const std::string& TableName);
};
