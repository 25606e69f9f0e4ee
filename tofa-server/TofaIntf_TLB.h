#pragma once
// The takeoff server's type library: its class and its data-set interface.
// Every operation returns a status code and gives its result through the
// last argument; a data packet result may be null.

#include <cstdint>

#include "DataPacket.h"
#include "Unknown.h"

// The application-server interface the data-set interface derives from.
// Nothing here calls its operations, so the stand-in declares none.
struct IAppServer : IUnknown {
    LUMO4_INTERFACE(IAppServer, IUnknown, "{1AEFCC20-7A24-11D2-98B0-C69BEB4B5B6D}");
};

struct ITofaDataSetIntf : IAppServer {
    LUMO4_INTERFACE(ITofaDataSetIntf, IAppServer, "{54D63A11-BC45-4935-A4F6-0375C65936E7}");
    // Connects to the takeoff project of that name (UTF-16, zero-ended);
    // `*connected` is -1 (true) or 0 (false: the file was not opened).
    virtual HRESULT DBConnect(const char16_t* TofaDBName, std::int16_t* connected) = 0;
    virtual HRESULT GetProjInfo(IDataPacket** packet) = 0;
    virtual HRESULT GetNormItem(IDataPacket** packet) = 0;
    virtual HRESULT GetBillItem(IDataPacket** packet) = 0;
    virtual HRESULT GetBillWorkItem(IDataPacket** packet) = 0;
    virtual HRESULT GetBillItemAttr(IDataPacket** packet) = 0;
    virtual HRESULT GetWorkItemNormItemSum(IDataPacket** packet) = 0;
    // 0 invitation, 1 bid, 2 norm, 3 standard.
    virtual HRESULT GetBidMode(std::int32_t* bidMode) = 0;
};

// The server's class.
inline constexpr GUID CLASS_TofaDataSet = MakeGuid("{1B9E6ED2-A848-4A14-92D9-00B86E4D52DF}");
