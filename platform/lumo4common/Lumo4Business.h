#pragma once
// The business library's rules for records: what kind a record is, the norm
// libraries and the fix-ups the host runs on imported
// norm items and resources.
//
// The fix-ups are stand-ins for rules of the host: each has one documented
// effect and sends one trace line ("[host] ..." in the host program), so that
// callers and tests see that and in which order they ran.

#include <cstdint>
#include <string>

#include "KiroIntf.h"
#include "PavoIntf.h"

// Record kinds, decided by the record's table.
bool IsTitle(IKiroRecord* rec);         // a local name ending in "Title" ("FBFX:BQItemTitle", ...)
bool IsNormItem(IKiroRecord* rec);      // local name "NormItem" ("FBFX:NormItem", "CSXM:NormItem")
// A norm item that stands for an item of a norm library: "NormItemType"
// null or 0 (not a supplementary item, type 100, nor a resource entered as a
// norm item, type 300).
bool IsRealNormItem(IKiroRecord* rec);
bool IsBQItem(IKiroRecord* rec);        // "FBFX:BQItem"
bool IsBillItem(IKiroRecord* rec);      // priced like a bill item: "FBFX:BQItem", "CSXM:MeasureItem"
bool IsMeasureItem(IKiroRecord* rec);   // "CSXM:MeasureItem"
bool IsResource(IKiroRecord* rec);      // "Resource"
bool IsMixResLMM(IKiroRecord* rec);     // a row of a mixed resource's composition: "MixResLMM"

// One norm library.
struct INormDB : IUnknown {
    LUMO4_INTERFACE(INormDB, IUnknown, "{C1C34379-14C2-428B-ABBB-54866C0D5A12}");
    virtual std::int64_t GetID() = 0;
    virtual std::string GetFileName() = 0;
    // The item query: opened before items are looked up, closed after.
    // The two arguments select a chapter and a section; -1 for all.
    virtual void OpenItemQuery(int chapter, int section) = 0;
    virtual void CloseItemQuery() = 0;
    // The item as a small model whose first database holds a table
    // "NormItem" with that one record; none when the library lacks it.
    // `options` is kept for the host (0: the item alone).
    virtual ComPtr<IKiroModel> LocateItem(std::int64_t itemID, int options) = 0;
    // The library's table of related libraries: rows whose "NormIDs" lists
    // library ids that may be used together ("12,30"); none when the
    // library file has no table "NormIDs".
    virtual ComPtr<IKiroTable> GetNormIDsTable() = 0;
};

// The host's norm libraries: the model files "NormDB/<ID>.Kiro" of the
// program folder, each with a table "NormItem" (and, optionally, "NormIDs").
struct INormDBs : IUnknown {
    LUMO4_INTERFACE(INormDBs, IUnknown, "{8E4A1D2C-5B3F-4A6E-9C7D-0F1E2B3A4C5D}");
    virtual int GetCount() = 0;
    virtual ComPtr<INormDB> GetItem(int index) = 0;
    virtual ComPtr<INormDB> FindNormDB(std::int64_t id) = 0;
};

// The registry's list of norm libraries (read from the program folder on
// first use). The base interface, to be queried for INormDBs.
ComPtr<IUnknown> GetNormDBs(IPavoRegistry* registry);

// One bill library.
struct IBQDB : IUnknown {
    LUMO4_INTERFACE(IBQDB, IUnknown, "{5B0D6C2E-8F1A-4E37-A9C4-2D7E6B1F3A58}");
    virtual std::int64_t GetID() = 0;
    // The library item as a small model whose first database holds a table
    // "BQItem" with that one record; an EKiroError when the library lacks
    // the item or cannot be read.
    virtual ComPtr<IKiroModel> GetItemModel(std::int64_t itemID) = 0;
};

// The host's bill libraries: the model files "BQDB/<ID>.Kiro" of the
// program folder, each with a table "BQItem".
struct IBQDBs : IUnknown {
    LUMO4_INTERFACE(IBQDBs, IUnknown, "{40C44BA3-1984-4E31-9BD6-109667395E68}");
    virtual int GetCount() = 0;
    // The library of that id, or none.
    virtual ComPtr<IBQDB> FindBQDB(std::int64_t id) = 0;
};

// The registry's list of bill libraries (read on first use); the base
// interface, to be queried for IBQDBs.
ComPtr<IUnknown> GetBQDBs(IPavoRegistry* registry);

// The open project's bill-library information.
struct ILumo4BQDBInfo : IUnknown {
    LUMO4_INTERFACE(ILumo4BQDBInfo, IUnknown, "{8C22787F-FC68-401F-B8B1-C2AC14E05316}");
    // The project's bill library (its option "BQDBID").
    virtual std::int64_t GetDBID() = 0;
    // The libraries the project accepts as its own, as text ("30,12,15"):
    // the option "BQDBIDList", empty when the project has none.
    virtual std::string GetDBIDList() = 0;
};

// The bill-library information of the registry's open project; none when
// no project is open.
ComPtr<ILumo4BQDBInfo> GetProjectBQDBInfo(IPavoRegistry* registry);

class TLumo4ResourceImporter {
public:
    // A resource without a market price of its own ("MarketPrice" null or 0)
    // takes its budget price as market price; with `style` 1 the price is
    // rounded to two decimals. Traced "DealSignleResMarketRate <ID> <style>".
    static void DealSignleResMarketRate(IKiroRecord* res, int style);
};

// A measure norm item whose library (its "DBID" in `normDBs`) holds its
// "DBItemID" takes the library item's "NormItemType". Traced
// "AdjustNormItemType <table> <ID>".
void AdjustNormItemType(IUnknown* normDBs, IKiroRecord* rec);
// Trims the blanks around every norm item's "Code" of `table` (none: nothing).
// Traced "HandleNormCodes <table>" ("-" for none).
void HandleNormCodes(IKiroTable* table);
// A norm item or resource copied from a library keeps the library's custom
// type: the target's "CustomType" (when both have it) := the source's.
// Traced "DealNormItemCustomType <ID>" / "DealResourceCustomType <ID>".
void DealNormItemCustomType(IPavoRegistry* registry, IKiroRecord* target, IKiroRecord* source);
void DealResourceCustomType(IPavoRegistry* registry, IKiroRecord* target, IKiroRecord* source);
