#pragma once
// The business library's operations on a project's items: removing bill
// items with everything that hangs on them, replicating a resource into a
// project, the detail rows of a record, and the bill-record synchronisation
// service.

#include <cstdint>
#include <string>
#include <vector>

#include "KiroIntf.h"
#include "PavoIntf.h"

// Removes the bill item `bqItemID` of the project, or every bill item with
// -1, together with their norm items (and the norm items' rate-detail rows,
// labour/material/machine details and conversion rows), their details,
// specs and work scopes. Norm items that belong to no bill item stay. A
// project without a bill-item table is an EKiroError naming it.
void RemoveProjItemsByBQItemID(IKiroModel* model, std::int64_t bqItemID);

// Replicates a resource of another model into a project.
class TLumo4ImportResReplicatingHandler {
public:
    // The project resource for `source` (a record of `sourceModel`'s
    // "Resource"): the first one of equal "Code", "Description", "Unit" and
    // "CostTypeID" (which takes the source's "MarketPrice" when the source's
    // "DBID" is null: a price of its own, not a library's), else a new copy
    // of its values (links other than the cost type are left null). A value the copy cannot take, or a project
    // without "Resource", is an EKiroError.
    static ComPtr<IKiroRecord> Execute(IKiroRecord* source, IKiroModel* sourceModel, IKiroModel* targetModel);
};

// The rows of a detail table that belong to one record: those whose first
// link field to the record's table holds the record's identifier.
class TLumo4RecordDetails {
public:
    // The detail table `tableName` of the business database of `owner`'s
    // model; EKiroError when the table is missing or does not link to the
    // owner's table.
    TLumo4RecordDetails(IKiroRecord* owner, const std::string& tableName);

    IKiroTable* Table() const { return table_.Get(); }
    const std::string& LinkField() const { return linkField_; }
    // The owner's rows in table order.
    std::vector<ComPtr<IKiroRecord>> Rows() const;
    // Deletes the owner's rows.
    void Clear();
    // A new row linked to the owner, not yet appended.
    ComPtr<IKiroRecord> NewRow();
    void Append(IKiroRecord* row);

private:
    ComPtr<IKiroTable> table_;
    std::string linkField_;
    std::int64_t ownerID_ = 0;
};

// The host's bill-record synchronisation: fills a new bill item from the
// bill library by its code.
struct ILumo4BQRecordSync : IUnknown {
    LUMO4_INTERFACE(ILumo4BQRecordSync, IUnknown, "{EBA7B6DE-BA76-4344-9D99-CD141AC1137B}");
    // The bill library the service reads (0: none).
    virtual std::int64_t GetBQDBID() = 0;
    // Whether the library holds an item of this code.
    virtual bool HasLibraryItem(const std::string& code) = 0;
    // Takes the library's values of `code` into the bill item (its specs and
    // work scopes too when `withDetails`); false when nothing was taken.
    virtual bool SyncBQRecord(IKiroRecord* record, const std::string& code, bool withDetails) = 0;
};

// The service's registry identifier follows the module's identifier.
inline constexpr const char* kBQRecordSyncSuffix = ".BQRecordSync";

// Registers the stand-in service under `moduleIdentifier` + ".BQRecordSync":
// there is no bill library here, so it takes nothing and changes nothing.
void RegisterBQRecordSyncService(IPavoRegistry* registry, const std::string& moduleIdentifier);
