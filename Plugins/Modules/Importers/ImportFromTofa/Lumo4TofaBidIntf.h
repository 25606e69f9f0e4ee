#pragma once
// A takeoff data source: one opened takeoff project, served by the takeoff
// server (".Tofa") or read as a platform model (a packed ".Tofa9").

#include <cstdint>
#include <string>

#include "ClientDataSet.h"
#include "KiroIntf.h"

// A takeoff project's bid modes, as the server reports them.
inline constexpr std::uint8_t kBidModeInvitation = 0;
inline constexpr std::uint8_t kBidModeBid = 1;
inline constexpr std::uint8_t kBidModeNorm = 2;
inline constexpr std::uint8_t kBidModeStandard = 3;

struct ITofaBidIntf : IUnknown {
    LUMO4_INTERFACE(ITofaBidIntf, IUnknown, "{89F997A1-B0C6-48DF-8E08-D269D837D2E5}");
    virtual bool IsProjectEmpty() = 0;
    // One of the kBidMode values.
    virtual std::uint8_t BidMode() = 0;
    // The norm and bill libraries the project was made with; -1 when the
    // project does not give them.
    virtual std::int64_t GetNormDBID() = 0;
    virtual std::int64_t GetBQDBID() = 0;
    // The project's identity; empty when the project does not give it.
    virtual std::string GetProjectGUID() = 0;
    // True for a packed project read as a platform model.
    virtual bool IsPlatformFile() = 0;
    // The packed project's model; none for a server source.
    virtual ComPtr<IKiroModel> GetPlatformModel() = 0;
    // The server's packets, loaded into `DataSet`. A packed project has no
    // packets: its source refuses these.
    virtual void LoadBillItems(TClientDataSet* DataSet) = 0;
    virtual void LoadBillWorkItems(TClientDataSet* DataSet) = 0;
    virtual void LoadBillItemAttrs(TClientDataSet* DataSet) = 0;
    virtual void LoadNormItems(TClientDataSet* DataSet) = 0;
    virtual void LoadWorkItemNormItemSums(TClientDataSet* DataSet) = 0;
};
