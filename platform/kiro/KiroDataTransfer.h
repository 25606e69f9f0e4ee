#pragma once
// The data transfer: copies records from one model into another under a rule
// file, giving the copies new identifiers and turning links into links among
// the copies.
//
// Rule files (".xfr") are XML:
//
//   <DataTransfer version="1">
//     <Table source="Resource" target="Resource" match="Code;Description;Unit;CostTypeID"/>
//     <Table source="FBFX:NormItem" target="FBFX:NormItem" filter="NormItemType &lt;&gt; 100">
//       <Field target="BQItemID" required="true"/>
//       <Field target="Remark" source="Note"/>
//       <Skip field="LeadNormItemID"/>
//     </Table>
//   </DataTransfer>
//
// Tables are copied in the order the file lists them; within a table records
// go in source order, except that a record linking into its own table waits
// for the record it names (a cycle of such links is an error). A new record
// takes the fields both tables share by name (expressions as text); `Field`
// names a target field and, with `source`, the source field it takes. A link
// into a table the rule copies takes the current identifier of that record's
// live copy (null when there is none); other links keep the source value.
// `required` skips a record whose link has no copy; `Skip` leaves a target
// field null for the handlers; `match` lets a filled new record stand for an
// equal record already in the target table instead of being added; `filter`
// (a filter text) selects the source records. A table the source model lacks
// is skipped. A missing or malformed file, an unknown element or attribute,
// and a table or field the models lack are EKiroError naming the file and
// the item.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "KiroEngine.h"
#include "KiroIntf.h"

// What the events learn about the record being copied.
struct TKiroDataTransferContext {
    // Qualified names: the database name, a full stop and the table name, as
    // in "BusinessDB.FBFX:NormItem".
    std::string SourceTableName;
    std::string TargetTableName;
    // The tables themselves: the source record's and the target record's.
    IKiroTable* SourceTable = nullptr;
    IKiroTable* TargetTable = nullptr;
    ComPtr<IKiroRecord> SourceRecord;
};

class TKiroDataTransfer;
class TKiroRecord;
class TKiroTable;
struct TKiroStoredValue;

// A new target record, filled and not yet added. Clearing `accept` drops it.
using TKiroCheckRecordEvent = std::function<void(TKiroDataTransfer& sender, IKiroRecord* target,
                                                 const TKiroDataTransferContext& context, void* data, bool& accept)>;
// A target record entered the copies of its source record (it is in its table).
using TKiroRecordCopiedEvent =
    std::function<void(TKiroDataTransfer& sender, IKiroRecord* target, const TKiroDataTransferContext& context)>;
// About to make the target record of `source`. The handler may supply a
// record of `targetTable` in `target`: with `fill` False it stands for the
// source record as it is; with `fill` True it is filled like a new record.
// `handled` True without a record drops the source record. Defaults:
// `handled` False, `fill` True.
using TKiroCreateTargetRecordEvent =
    std::function<void(TKiroDataTransfer& sender, IKiroRecord* source, IKiroTable* targetTable,
                       ComPtr<IKiroRecord>& target, bool& handled, bool& fill)>;
// Progress: `stage` 0 when a table starts (`position` = its source record
// count), 1 when it ends. Setting `abort` stops the transfer with an error.
using TKiroTransferNotifyEvent =
    std::function<void(TKiroDataTransfer& sender, int stage, const std::string& text, int position, bool& abort,
                       const TKiroDataTransferContext& context)>;

class TKiroDataTransfer {
public:
    // Reads the rule file; an unreadable or malformed file is an EKiroError.
    explicit TKiroDataTransfer(const std::string& ruleFile);
    ~TKiroDataTransfer();
    TKiroDataTransfer(const TKiroDataTransfer&) = delete;
    TKiroDataTransfer& operator=(const TKiroDataTransfer&) = delete;

    TKiroCheckRecordEvent OnCheckRecord;
    TKiroRecordCopiedEvent OnRecordCopied;
    TKiroCreateTargetRecordEvent OnCreateTargetRecord;
    TKiroTransferNotifyEvent OnTransferNotify;

    // Copies from `source` into `target`.
    //   clearTargets    empty each target table first
    //   newIDs          copies get fresh identifiers (else the source's)
    //   translateLinks  links follow the copies (else they keep source values)
    // The rule's tables and fields are checked against both models before
    // anything is written.
    void Execute(IKiroModel* source, IKiroModel* target, bool clearTargets, bool newIDs, bool translateLinks);

    // The live copies made so far of `sourceRecord` (records still in their table).
    TKiroRecordList GetTargetRecordList(IKiroRecord* sourceRecord) const;

    const std::string& RuleFile() const { return ruleFile_; }

    struct TRuleField {
        std::string target;
        std::string source;  // empty: the target's name
        bool required = false;
    };
    struct TRuleTable {
        std::string source;
        std::string target;
        std::string match;
        std::string filter;
        std::vector<TRuleField> fields;
        std::vector<std::string> skips;
    };

private:
    struct TPlan;
    void CopyTable(TPlan& plan, bool clearTargets, bool newIDs);
    void CopyRecord(TPlan& plan, IKiroRecord* source, bool newIDs);
    // Fills the target field of map `m`; `stored` is the source's value
    // when the caller has it.
    void FillField(TPlan& plan, std::size_t m, TKiroRecord& dst, TKiroRecord& src, const TKiroStoredValue* stored);
    // The copy that the link of map `m` takes the identifier of, or none.
    TKiroRecord* LinkedCopy(TPlan& plan, std::size_t m, TKiroRecord& src, const TKiroStoredValue* stored);
    // Fills a new record with the values its source holds (plan.present)
    // at once; False, having written nothing, where a value needs a write
    // of its own.
    bool FillAtOnce(TPlan& plan, TKiroRecord& dst, TKiroRecord& src);

    std::string ruleFile_;
    std::vector<TRuleTable> tables_;
    // Source record -> its copies, in the order they were made: one entry
    // per copy, holding its source and linked to the source's copy before
    // it, and each source's last entry: for a record in a table of this
    // platform, in an array of the table by the record's place in it, filled
    // and read mostly in order; else, and once the table's records moved, in
    // an open-addressing table (flat, so that a transfer of many records
    // allocates little per record).
    class TCopies {
    public:
        struct TEntry {
            ComPtr<IKiroRecord> source;
            ComPtr<IKiroRecord> copy;
            std::int64_t previous = -1;  // the source's copy before, or -1
        };
        void Clear();
        // Room for the copies of `sources` more source records, made at once.
        void Reserve(std::size_t sources);
        void Add(IKiroRecord* source, ComPtr<IKiroRecord> copy);
        // The entry of the last copy of `source`, or -1.
        std::int64_t Last(IKiroRecord* source) const;
        const TEntry& Entry(std::int64_t index) const { return entries_[static_cast<std::size_t>(index)]; }

    private:
        std::size_t Home(const IKiroRecord* source) const;
        std::size_t Slot(IKiroRecord* source) const;
        void Rehash(std::size_t slots);
        // The last entries of a table's records by their places, while the
        // table's structure is as it was when the array was made.
        struct TByPlace {
            const TKiroTable* table;
            std::uint64_t version;
            bool moved = false;  // its records moved: their entries went to the slots
            std::vector<std::int64_t> last;
        };
        // Where `source`'s last entry is kept by its place, or none (then the
        // slots keep it); `adding` makes the array of its table.
        std::int64_t* ByPlace(IKiroRecord* source, bool adding) const;
        void SetLast(IKiroRecord* source, std::int64_t entry) const;
        std::int64_t SlotsLast(IKiroRecord* source) const;
        // A slot keeps its source beside the index of its last entry, so that
        // a search compares sources without a visit to each entry it passes.
        struct TSlot {
            const IKiroRecord* source;
            std::int64_t last;  // entry index, -1 for a free slot
        };
        std::vector<TEntry> entries_;
        // Where the last entries are found: kept up to date by Add, and
        // moved from an array to the slots by the first look after the
        // array's table changed its structure.
        mutable std::vector<TByPlace> byPlace_;
        mutable std::size_t lastByPlace_ = 0;  // the array found last
        mutable std::vector<TSlot> slots_;  // a power of two in size
        mutable std::size_t sources_ = 0;
    };
    TCopies copies_;
};
