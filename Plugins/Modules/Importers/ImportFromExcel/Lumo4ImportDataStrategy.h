#pragma once
// Import strategies: write the import table ("ExcelTable", built from the
// ticked rows of the mapping grid) into the open project's tables of one
// import kind, and check rows and records of that kind.
//
// One object per import answers both interfaces: the Excel import makes it
// (CreateImportStrategy) when the dialog checks the ticked rows, and the same
// object writes the import table and checks its records for the log.
// CreateRowChecker makes one without models for row checks alone.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ComObject.h"
#include "ComPtr.h"
#include "KiroIntf.h"
#include "Lumo4BuildPolicy.h"
#include "Lumo4Check.h"
#include "Lumo4Common.h"
#include "Lumo4ImportCore.h"
#include "Lumo4ImportExcelConst.h"
#include "Lumo4NormDirectInput.h"
#include "Lumo4ProjectItems.h"
#include "PavoIntf.h"
#include "Unknown.h"

struct IVEGRecord;
class TKiroRecord;
struct TKiroCheckedNumber;
class TVEGRecord;
class TVelaExcelGrid;

// A failure that ends an import: a missing table, a page that cannot be
// cleared, a composition that cannot be copied. The run shows its text.
class EImportDataError : public ELumo4ImportError {
public:
    using ELumo4ImportError::ELumo4ImportError;
};

// One note a strategy leaves for the import log: what it is about (a code,
// a row) and why.
struct ICustomerInfo : IUnknown {
    LUMO4_INTERFACE(ICustomerInfo, IUnknown, "{5D587337-A460-4F95-ACAE-F2FEB4D60786}");
    virtual std::string GetItemText() = 0;
    virtual std::string GetMessage() = 0;
    virtual void SetItemText(const std::string& text) = 0;
    virtual void SetMessage(const std::string& text) = 0;
};

// The notes of a strategy, in the order added.
struct ICustomerInfos : IUnknown {
    LUMO4_INTERFACE(ICustomerInfos, IUnknown, "{B37B5E40-41B0-44E8-90FE-3BA70AB001CA}");
    virtual int GetCount() = 0;
    // 0 <= index < GetCount() (an assertion).
    virtual ComPtr<ICustomerInfo> GetItem(int index) = 0;
    // A new, empty note; it is not added.
    virtual ComPtr<ICustomerInfo> NewInfo() = 0;
    virtual void Add(ICustomerInfo* info) = 0;
    // 0 <= index < GetCount() (an assertion).
    virtual void Delete(int index) = 0;
    // Deletes the first entry that is this object; nothing when none is.
    virtual void Remove(ICustomerInfo* info) = 0;
};

struct IImportDataFromExcel : IUnknown {
    LUMO4_INTERFACE(IImportDataFromExcel, IUnknown, "{95402341-2ACA-4DDC-AC1F-1B214E39FB55}");
    // Writes the import table into the project, all or nothing: inside the
    // project's update bracket and one transaction, rolled back when the
    // import fails (the exception then goes on to the caller). A row that
    // cannot be written is undone, skipped and left as a note.
    virtual void Execute() = 0;
    // The matching result and the history project of a bill-item import
    // matched with a history project.
    virtual void SetSourceModels(IKiroModel* matchModel, IKiroModel* historyModel) = 0;
    // The project's bill-library id, written into new items' "DBID".
    virtual void SetDBID(std::int32_t dbid) = 0;
    virtual ComPtr<ICustomerInfos> GetCustomerInfos() = 0;
};

struct IExcelRowChecker : IUnknown {
    LUMO4_INTERFACE(IExcelRowChecker, IUnknown, "{2BFCFFEA-4C72-4799-AC97-0717012A903E}");
    // Why a grid row cannot be imported: the reason IsRowInvalid finds
    // (empty for a valid or unrecognised row).
    virtual void GetRowError(IVEGRecord* row, std::string& msg) = 0;
    virtual bool IsRowInvalid(IVEGRecord* row) = 0;
    // What is wrong with a record of the import table after the import
    // (empty: nothing). firstFieldName is the first name of the check list.
    virtual void CheckRecord(std::string& firstFieldName, IKiroRecord* rec, std::string& msg) = 0;
    virtual void GetKindCaption(std::string& caption) = 0;
};

// A note of a strategy.
class TCustomerInfo final : public ComObject<ICustomerInfo> {
public:
    std::string GetItemText() override { return ItemText; }
    std::string GetMessage() override { return Message; }
    void SetItemText(const std::string& text) override { ItemText = text; }
    void SetMessage(const std::string& text) override { Message = text; }

    std::string ItemText;
    std::string Message;
};

class TCustomerInfos final : public ComObject<ICustomerInfos> {
public:
    int GetCount() override { return static_cast<int>(items_.size()); }
    ComPtr<ICustomerInfo> GetItem(int index) override;
    ComPtr<ICustomerInfo> NewInfo() override;
    void Add(ICustomerInfo* info) override;
    void Delete(int index) override;
    void Remove(ICustomerInfo* info) override;

private:
    std::vector<ComPtr<ICustomerInfo>> items_;
};

// Hash maps from identifiers of one model to those of another.
using TIdMap = std::unordered_map<std::int64_t, std::int64_t>;

// The base of the strategies: the import run, the per-kind parameters (read
// from the kind's row of kImportKinds) and the row checks.
class TImportDataFromExcel : public ComObject<IImportDataFromExcel, IExcelRowChecker> {
public:
    TImportDataFromExcel(IPavoExtension* ext, IKiroModel* projectModel, IKiroModel* excelModel, std::uint8_t kind,
                         const TLumo4BuildPolicy& policy);

    // IImportDataFromExcel
    void Execute() override;
    void SetSourceModels(IKiroModel* matchModel, IKiroModel* historyModel) override;
    void SetDBID(std::int32_t dbid) override { DBID = dbid; }
    ComPtr<ICustomerInfos> GetCustomerInfos() override;

    // IExcelRowChecker
    void GetRowError(IVEGRecord* row, std::string& msg) override;
    bool IsRowInvalid(IVEGRecord* row) override;
    void CheckRecord(std::string& firstFieldName, IKiroRecord* rec, std::string& msg) override;
    void GetKindCaption(std::string& caption) override;

    // GetRowError of a record of the grid whose record type's code,
    // FindRecordTypeCode's answer for it, the caller has found already.
    // `number`, when given, gets the amount the check cleaned from a grid
    // column (GridCol stays as it is when none was).
    void GetGridRowError(TVEGRecord& row, const std::string* typeCode, std::string& msg,
                         TKiroCheckedNumber* number = nullptr);

    // CheckRecord of every record of `table` in one walk, in table order,
    // but for those whose record type is "Title" (in any case), which the
    // import log leaves out: `found` is told each record whose check finds
    // something, with its position, the first name of the check list and
    // the message.
    using TRecordFinding =
        std::function<void(int index, IKiroRecord* rec, const std::string& firstFieldName, const std::string& msg)>;
    void CheckRecordsForLog(IKiroTable* table, const TRecordFinding& found);

    // The number a cell shows, as the shared number cleaner of VelaNumbers
    // finds it (without blanks, separators and currency signs); "0" for an
    // empty text and for one that holds no number.
    static std::string CleanNumberText(const std::string& text);
    // A table of a model's business database; EImportDataError naming it
    // (and whose model) when missing.
    static ComPtr<IKiroTable> RequireTable(IKiroModel* model, const std::string& name, const char* whose);

    std::int32_t DBID = 0;
    ComPtr<IPavoExtension> Ext;
    ComPtr<IKiroModel> ExcelModel;
    ComPtr<IKiroModel> MatchModel;
    ComPtr<IKiroModel> HistoryModel;
    ComPtr<IKiroModel> ProjectModel;
    const std::uint8_t Kind;
    ComPtr<TCustomerInfos> CustomerInfos;
    const TLumo4BuildPolicy& Policy;

protected:
    const TImportKindInfo& KindInfo() const { return kImportKinds[Kind]; }

    // The per-kind operations, in the order of their slots.
    virtual std::string GetClearPrompt();
    virtual void EnsureRootTitle(IKiroTable* importTable);
    virtual void ImportItem(IKiroRecord* row);
    virtual void AfterImportItem(IKiroRecord* newRecord, IKiroRecord* row);
    virtual void ClearPage();
    virtual void ImportRecords();
    virtual void ConfirmClear();
    virtual void AssignQuantity(IKiroRecord* newRecord, IKiroRecord* row);
    // The kind's tables in the project; a kind's table the project lacks is
    // an EImportDataError naming it. No title table for a kind without titles.
    virtual ComPtr<IKiroTable> GetItemTable();
    virtual std::string GetQuantityFieldName();
    virtual std::string GetAmountFieldName();
    virtual TFieldNameList GetFieldNames();
    virtual TFieldNameList GetCheckFieldNames();
    virtual std::string GetFieldCaption(const std::string& fieldName);
    virtual int GetUniqueFieldIndex();
    virtual ComPtr<IKiroTable> GetTitleTable();
    virtual bool IsTooLong(const std::string& fieldName, const std::string& value);
    virtual std::string GetTooLongMessage(const std::string& fieldName, const std::string& value);
    virtual bool IsQuantityValid(double value);

    void ImportTitle(IKiroRecord* row);
    ComPtr<IKiroRecord> AppendItem(IKiroRecord* row);
    void ConvertQuantityByUnit(IKiroRecord* newRecord, IKiroRecord* row);
    // The same by the quantity's text, for fields found by name.
    void ConvertQuantityText(IKiroField* to, IKiroField* from, IKiroField* unit);

    // What every item of a run writes, found at its first item for the
    // kind's item table and the import table: the item's fields by
    // position (-1 where the table has none) and those of the import row.
    struct TItemFields {
        ComPtr<IKiroTable> Items;
        ComPtr<IKiroTable> Rows;
        int Link = -1;      // the item's link to its title
        bool LinkIsLink = false;  // a link field, which the copy leaves
        int DBID = -1;
        int Quantity = -1;  // the item's quantity field, when it is an expression
        int RowQuantity = -1;
        bool RowQuantityIsNumber = false;  // a plain number field
        int RowUnit = -1;
        TKiroDataType RowUnitType = dtString;
        int RowCode = -1;
        // The row's values into the item, but for the quantity that
        // ConvertQuantityByUnit writes.
        std::optional<TLumo4RecordCopy> Copy;
    };
    // The positions for items of this run taken from `row`'s table.
    const TItemFields& ItemFields(IKiroRecord* row);
    // ConvertQuantityByUnit of a record of the run's item table, with the
    // positions ItemFields gave for `row`.
    void ConvertItemQuantity(IKiroRecord* newRecord, IKiroRecord* row, const TItemFields& fields);
    // IsMeasureUnit and UnitFactorOf of a unit text, remembered for the few
    // unit texts of a bill.
    struct TUnitInfo {
        std::string Text;
        bool Measure = false;
        int Factor = 1;
    };
    const TUnitInfo& UnitInfo(std::string_view unit);
    int UnitFactor(std::string_view unit) { return UnitInfo(unit).Factor; }
    // The copy of import rows of `rows` into records of `target`: values
    // only, links left, made at its first use in a run.
    const TLumo4RecordCopy& RowCopy(IKiroTable* target, IKiroTable* rows);

    // The import table: the first table of the import model's first database.
    ComPtr<IKiroTable> ImportTable();
    // The items' link to their title, named by the title table's schema.
    const std::string& TitleLinkName();
    // The title new items go under, found once per run and moved on by each
    // imported title.
    std::int64_t LeafTitleID();

private:
    // Runs one row's import as a unit: what a failing row wrote is undone,
    // and the row is left as a note naming its Excel row and the cause.
    template <class Import>
    void ImportRowGuarded(IKiroRecord* row, Import&& import);
    void AddRowNote(IKiroRecord* row, const std::string& cause);
    bool IsAmountField(const std::string& fieldName);
    // The field's byte limit when its text is longer than it; 0 otherwise.
    int ExceededLengthLimit(const std::string& fieldName, const std::string& value);
    // One walk over a grid row's check list: whether the row is invalid,
    // and why (empty for an unrecognised row).
    bool FindRowError(IVEGRecord* row, std::string* msg);
    // The same for a row whose type code is `type` (none: no type), read
    // where the grid keeps its texts when `gridRecord` is the row.
    bool FindRowErrorOfType(IVEGRecord* row, const TVEGRecord* gridRecord, const std::string* type, std::string* msg,
                            TKiroCheckedNumber* number = nullptr);
    // `index`: the field's position in the record's table.
    bool IsDuplicateValue(IKiroRecord* rec, const std::string& fieldName, int index);

    // What the checks of a field of the check list test, found once.
    struct TFieldCheck {
        std::string Name;
        bool Amount = false;      // a number that must not be negative (zero)
        bool Unit = false;        // a unit that must scale a quantity
        bool HasLimit = false;    // a length limit
    };
    const std::vector<TFieldCheck>& FieldChecks();
    std::vector<TFieldCheck> fieldChecks_;
    bool fieldChecksKnown_ = false;
    // The grid column of each field of the check list, found by code in the
    // grid whose code index had this version (-1: no column holds it).
    const std::vector<int>& CheckColumns(const TVelaExcelGrid& grid);
    const TVelaExcelGrid* checkColumnsGrid_ = nullptr;
    std::uint64_t checkColumnsVersion_ = 0;
    std::vector<int> checkColumns_;
    // The check list's fields in the table of the records CheckRecord saw
    // last, by position (-1: the table has none).
    struct TRecordCheckField {
        int Index = -1;
        TKiroDataType Type = dtString;
        bool PlainNumber = false;  // a value field of numbers
    };
    struct TRecordChecks {
        ComPtr<IKiroTable> Table;
        int FieldCount = -1;
        TRecordCheckField RecordType;
        TRecordCheckField Description;
        std::vector<TRecordCheckField> Fields;
    };
    const TRecordChecks& RecordChecks(IKiroRecord* rec);
    TRecordChecks recordChecks_;
    // CheckRecord's checks of an item or title record whose record type is
    // `type`, with its fields found in `fields`; `repeated(name, index)`
    // tells whether the record's text of the unique field (named `name`, at
    // `index`) is held by another record of its table. `own`, when given,
    // is the platform's record behind `rec`, whose values are then read in
    // place.
    template <class Repeated>
    void CheckRecordFields(IKiroRecord* rec, const TKiroRecord* own, const TRecordChecks& fields, std::string_view type,
                           std::string& msg, Repeated&& repeated);

    std::string titleLink_;
    TItemFields itemFields_;
    ComPtr<IKiroRecord> itemFieldsRow_;
    std::string unitText_;  // a row's unit text read out of its record
    std::vector<TLumo4RecordCopy> rowCopies_;
    std::vector<TUnitInfo> unitInfos_;
    TUnitInfo unitInfo_;  // of a text the list has no room for
    bool leafTitleKnown_ = false;
    std::int64_t leafTitle_ = 0;
    // Counts of each text of one field of one table, made in one pass when a
    // check first needs them and made again when the table's size changed.
    // The counts sit in a flat open-addressed table keyed by the texts'
    // hashes, eight bytes a slot; a slot names the first record that holds
    // its text, and texts of equal hashes are told apart by that record's
    // text. A check only asks whether a text is held more than once.
    struct TValueSlot {
        std::uint32_t Hash = 0;
        std::int32_t First : 31 = -1;  // -1: the slot is free
        bool Repeated : 1 = false;
    };
    struct TValueCounts {
        ComPtr<IKiroTable> Table;
        std::string FieldName;
        int RecordCount = -1;
        std::vector<TValueSlot> Slots;
    };
    // `slotOf`, when given, gets each record's slot (-1 for a null).
    // `inPlace`: the field holds texts, which the platform's own records
    // are read in place for.
    static void CountValues(TValueCounts& counts, IKiroTable* table, int index,
                            std::vector<std::int32_t>* slotOf = nullptr, bool inPlace = false);
    static TValueSlot* FindValue(TValueCounts& counts, IKiroTable* table, int index, IKiroRecord* rec,
                                 std::string_view text, std::uint32_t hash, bool inPlace);
    std::vector<TValueCounts> valueCounts_;
};

// Kind 0: bill items of the divisional works, with the compositions of the
// matched history bill items.
class TImportDataToBQItemPart : public TImportDataFromExcel {
public:
    TImportDataToBQItemPart(IPavoExtension* ext, IKiroModel* projectModel, IKiroModel* excelModel,
                            std::uint8_t kind, const TLumo4BuildPolicy& policy);

    TIdMap ResIDMap;
    TIdMap BQItemIDMap;
    TIdMap NormItemIDMap;
    ComPtr<ILumo4BQRecordSync> BQRecordSync;

protected:
    void ImportItem(IKiroRecord* row) override;
    void AfterImportItem(IKiroRecord* newRecord, IKiroRecord* row) override;
    void ClearPage() override;
    void ImportRecords() override;

    void CopyMatchedComposition();
    void CopyResources();
    void CopyNormItemComposition();
    void CopyMatchedNormItems();
    void CopyRateDetails(IKiroRecord* source, IKiroRecord* target);
    void CopyLeadNormLinks();
    void CopyLMMDetails();
    void CopyConvInfo();
};

// Kind 1: measure items.
class TImportDataToMeasureItemPart : public TImportDataFromExcel {
public:
    using TImportDataFromExcel::TImportDataFromExcel;

protected:
    std::string GetFieldCaption(const std::string& fieldName) override;
};

// Kind 2: other items.
class TImportDataToOtherItemPart : public TImportDataFromExcel {
public:
    using TImportDataFromExcel::TImportDataFromExcel;

protected:
    void AfterImportItem(IKiroRecord* newRecord, IKiroRecord* row) override;
};

// Kind 3: day-work items.
class TImportDataToDayWorkPart : public TImportDataFromExcel {
public:
    using TImportDataFromExcel::TImportDataFromExcel;

protected:
    void ImportItem(IKiroRecord* row) override;
    void AfterImportItem(IKiroRecord* newRecord, IKiroRecord* row) override;
};

// Kind 4: the owner's bid-evaluation materials. Every import record becomes
// a material (no titles); its record type chooses the evaluation type.
class TImportDataToOSMPart : public TImportDataFromExcel {
public:
    using TImportDataFromExcel::TImportDataFromExcel;

protected:
    void ImportRecords() override;
    // The "MaterialForEvaluationType" of the row's record type ("Item_Lab"
    // 人工, "Item_Mat" 材料, "Item_Mac" 机械; any other type the empty text).
    std::int64_t GetMaterialTypeID(IKiroRecord* row);
    // The "SupplyTypeDict" of self-purchase (65498).
    std::int64_t GetSupplyTypeID();
    // The first record of a project dictionary whose "Description" is
    // `description`; EImportDataError naming both when it has none.
    std::int64_t DictionaryID(const char* table, const std::string& description);
};

// Kind 5: norm items of a norm-priced budget, entered from the norm library
// by their codes; an unknown code becomes a supplementary item and a note.
class TImportDataToNormItem : public TImportDataFromExcel {
public:
    TImportDataToNormItem(IPavoExtension* ext, IKiroModel* projectModel, IKiroModel* excelModel, std::uint8_t kind,
                          const TLumo4BuildPolicy& policy);

    ComPtr<ILumo4NormDirectInput> NormDirectInput;

protected:
    void ImportItem(IKiroRecord* row) override;
    // Enters the norm item of `code`; false (and whatever the service wrote
    // undone) when the library cannot give it.
    bool EnterFromLibrary(IKiroRecord* normItem, const std::string& code);
    ComPtr<ICustomerInfo> AddUnknownNormNote(const std::string& code);
    void AssignProjectTradeSummary(IKiroRecord* normItem);
    void AssignQuantityByUnit(IKiroRecord* normItem, IKiroRecord* row);
};

// Kind 6: provisional-price materials (no titles); the row's category text
// gives the cost type.
class TImportDataToProvisionalResource : public TImportDataFromExcel {
public:
    using TImportDataFromExcel::TImportDataFromExcel;

    ComPtr<IKiroTable> CostTypeDict;

protected:
    void ImportRecords() override;
    // 1 to 5 as they stand; another text names the first cost type whose
    // description contains it; -1 when none does.
    std::int64_t FindCostTypeID(const std::string& text);
};

// The strategy of `kind` on the open project and the import table; none for
// a kind this build has no strategy for. An import whose table is built only
// after its rows are checked makes it without one and sets ExcelModel then.
ComPtr<TImportDataFromExcel> CreateImportStrategy(IPavoExtension* ext, IKiroModel* projectModel,
                                                  IKiroModel* excelModel, std::uint8_t kind,
                                                  const TLumo4BuildPolicy& policy);
// The same, through the import interface.
ComPtr<IImportDataFromExcel> CreateImportDataPart(IPavoExtension* ext, IKiroModel* projectModel,
                                                  IKiroModel* excelModel, std::uint8_t kind,
                                                  const TLumo4BuildPolicy& policy);
// The row checks of `kind` (0 to 6), on no model; none outside 0 to 6.
ComPtr<IExcelRowChecker> CreateRowChecker(IPavoExtension* ext, std::uint8_t kind, const TLumo4BuildPolicy& policy);
// The first record of an import table, in table order, whose record type is
// "Title": what Locate("_RecordType", {"Title"}) finds, by a walk that stops
// at it instead of an index of the whole table's types.
ComPtr<IKiroRecord> FindFirstTitle(IKiroTable* importTable);
