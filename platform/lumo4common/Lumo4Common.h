#pragma once
// The host's business library: the open project's parameters, the project
// tables, model files and record copies.

#include <cstdint>
#include <string>
#include <vector>

#include "KiroIntf.h"
#include "PavoIntf.h"

// The open project as the host registers it in its service registry.
struct ILumo4ProjectParam : IUnknown {
    LUMO4_INTERFACE(ILumo4ProjectParam, IUnknown, "{D619E4AE-4FA9-4D8B-8359-9925244D723C}");
    virtual ComPtr<IKiroModel> GetProjModel() = 0;
    // The pricing mode: the project option "EstiType" (1 bill pricing, 2
    // norm pricing, 3 bill-like norm pricing); 0 when the project has none.
    virtual int GetEstiType() = 0;
    // The norm-library and bill-library identifiers: the options "NormDBID"
    // and "BQDBID" (0 when absent or null).
    virtual std::int64_t GetNormDBID() = 0;
    virtual std::int64_t GetBQDBID() = 0;
};

// The registry service under which the open project is registered.
inline constexpr const char* kLumo4ProjectParamService = "Lumo4.ProjectParam";

// Registers `model` as the open project of `registry` (replacing one
// registered before).
void SetHostProject(IPavoRegistry* registry, ComPtr<IKiroModel> model);
// The open project's parameters, or none when no project is registered.
ComPtr<ILumo4ProjectParam> GetProjectParam(IPavoRegistry* registry);
// The open project's model: the extension's project, else the registered one.
ComPtr<IKiroModel> GetProjModel(IPavoExtension* ext);

// The business database: the model's first database (none for no model).
ComPtr<IKiroDatabase> GetBusinessDatabase(IKiroModel* model);
// A table of the business database by full name, without regard to case.
ComPtr<IKiroTable> FindTable(IKiroModel* model, const std::string& name);
ComPtr<IKiroPropTable> GetOptionTable(IKiroModel* model);           // "Option"
ComPtr<IKiroTable> GetBQItemTable(IKiroModel* model);               // "FBFX:BQItem"
ComPtr<IKiroTable> GetBQItemTitleTable(IKiroModel* model);          // "FBFX:BQItemTitle"
ComPtr<IKiroTable> GetBQNormItemTable(IKiroModel* model);           // "FBFX:NormItem"
ComPtr<IKiroTable> GetBQNormLMMDetailTable(IKiroModel* model);      // "FBFX:LMMDetail"
ComPtr<IKiroTable> GetNormItemTitleTable(IKiroModel* model);        // "FBFX:NormItemTitle"
ComPtr<IKiroTable> GetMeasureItemTable(IKiroModel* model);          // "CSXM:MeasureItem"
ComPtr<IKiroTable> GetMeasureItemTitleTable(IKiroModel* model);     // "CSXM:MeasureItemTitle"
ComPtr<IKiroTable> GetMeasureNormItemTable(IKiroModel* model);      // "CSXM:NormItem"
ComPtr<IKiroTable> GetResourceTable(IKiroModel* model);             // "Resource"
ComPtr<IKiroTable> GetCostTypeDictTable(IKiroModel* model);         // "CostTypeDict"
ComPtr<IKiroTable> GetTradeTable(IKiroModel* model);                // "Trade"
ComPtr<IKiroTable> GetTradeSummaryTable(IKiroModel* model);         // "TradeSummary"
ComPtr<IKiroTable> GetBQTradeSummaryTable(IKiroModel* model);       // "BQTradeSummary"
ComPtr<IKiroTable> GetMixResDetailTable(IKiroModel* model);         // "MixResDetail"

// Model files. The two flags are accepted for the callers' sake; every
// model is read whole into memory, so they change nothing.
ComPtr<IKiroModel> LoadKiroModel(const std::string& path, bool readOnly = false, bool shared = false);
bool IsKiroFile(const std::string& path);
// A project file of the host: a model file, or a packed project (".Lumo4",
// ".Rimo9", ".Tofa9") whose model is read from a temporary unpacked copy
// that is removed again.
ComPtr<IKiroModel> GetLumo4KiroFile(IPavoRegistry* registry, const std::string& fileName);

// Whether `rec` has a field `name`; no record has none.
bool RecordHasField(IKiroRecord* rec, const std::string& name);
// Whether `rec` lacks a field `name` or holds null in it.
bool RecordFieldIsNull(IKiroRecord* rec, const std::string& name);

// Copies the values of the fields that Dest and Src share by name (without
// regard to case). Only values are copied: an expression field of Dest
// receives Src's value (not its text).
//   KeepDestID   True: Dest keeps its identifier; False: Dest takes Src's
//                identifier (used to give a scratch record the identifier of
//                the record it stands for).
//   CopyLinks    whether link fields (kind 1) are copied; False leaves them
//                for the caller to set to identifiers of the target model.
//   IgnoreErrors True: a value a Dest field cannot take (a text that is no
//                number in a number field) leaves that field unchanged;
//                False: the failure is raised.
void AssignRecordOnlyValue(IKiroRecord* dest, IKiroRecord* src, bool keepDestID, bool copyLinks, bool ignoreErrors);
// Like AssignRecordOnlyValue, but link fields are always copied and an
// expression field of Dest takes Src's expression text.
void AssignRecordWithExpr(IKiroRecord* dest, IKiroRecord* src, bool keepDestID, bool ignoreErrors);

// The field pairs of such a copy from the records of one table into those
// of another, found once by name and then copied by position, for copying
// many records: Copy(dest, src, ignoreErrors) gives what
// AssignRecordOnlyValue(dest, src, true, copyLinks, ignoreErrors) gives
// (with `withExpr`, what AssignRecordWithExpr(dest, src, true, ...) gives)
// for a record `dest` of table `destTable` and `src` of `srcTable`, as
// long as neither table's fields change. A missing table pairs nothing.
class TLumo4RecordCopy {
public:
    TLumo4RecordCopy(IKiroTable* destTable, IKiroTable* srcTable, bool copyLinks, bool withExpr = false);
    void Copy(IKiroRecord* dest, IKiroRecord* src, bool ignoreErrors) const;
    // Whether the copy was made for these tables with the fields they have.
    bool IsFor(IKiroTable* destTable, IKiroTable* srcTable) const;
    // Leaves the destination's field at this position to the caller, who
    // writes it after the copy.
    void Leave(int destIndex);

private:
    enum class TMode : std::uint8_t { Expression, Float, Integer, Boolean, Text };
    struct TPair {
        int To;
        int From;
        TMode Mode;
        // A value field into one that stores its values alike (texts,
        // floats or integers on both sides): copied as it is stored.
        bool Alike;
    };
    void CopyPair(IKiroRecord* dest, IKiroRecord* src, const TPair& pair) const;

    ComPtr<IKiroTable> destTable_;
    ComPtr<IKiroTable> srcTable_;
    int destFieldCount_ = 0;
    int srcFieldCount_ = 0;
    std::vector<TPair> pairs_;
};

// Table copies that fill only the fields the destination has: a new record
// of `dest` per record of `src`, in order, each appended. Links are copied.
//   KeepDestID   False: each copy keeps its source record's identifier.
//   IgnoreErrors as for AssignRecordOnlyValue.
// A missing table on either side copies nothing.
void AssignTableOnlyDestExist(IKiroTable* dest, IKiroTable* src, bool keepDestID, bool ignoreErrors);
void AssignViewOnlyDestExist(IKiroTable* dest, IKiroView* src, bool keepDestID, bool ignoreErrors);
// The identifiers of a view's records, in order.
std::vector<std::int64_t> GetTableIDs(IKiroView* view);

// The integer factor a unit text starts with ("100m3" 100, "m3" 1); a
// factor of 0 counts as 1, so no quantity is divided by it.
int GetUnitFactor(const std::string& unit);
// The factor a unit text starts with, or -1 when it starts with none.
int GetUnitBasicFactor(const std::string& unit);
// The unit without its leading factor ("100m3" gives "m3").
std::string GetNaturalUnit(const std::string& unit);
// The title under which new items go: the last title of the table that is
// no other title's parent (by `parentField`); 0 for an empty or missing table.
std::int64_t GetLeafTitleID(IKiroTable* titleTable, const std::string& parentField);

// The host's measure-item editor page, registered under the module's
// identifier followed by ".MeasureItemEditor" while it is open.
struct ILumo4MeasureItemEditor : IUnknown {
    LUMO4_INTERFACE(ILumo4MeasureItemEditor, IUnknown, "{93DE0072-2EF2-48A3-A2F2-90A55E1BB3AC}");
    // Whether the page shows the project's measure items and must reload.
    virtual bool GetNeedRefresh() = 0;
    virtual void Refresh() = 0;
};
