#pragma once
// The takeoff server's data-set objects, made from its library
// "TofaIntf.dll" in the program folder, which stays loaded while the
// creator lives.

#include <memory>
#include <string>

#include "ComLoader.h"
#include "ComPtr.h"
#include "TofaIntf_TLB.h"

inline constexpr const char* kTofaServerLibrary = "TofaIntf.dll";

class TTofaDataSetInfoCreator {
public:
    // Loads `DllName`, or "TofaIntf.dll" in the program folder when it is
    // empty; the loader's errors propagate.
    explicit TTofaDataSetInfoCreator(const std::string& DllName = "");
    ~TTofaDataSetInfoCreator();
    TTofaDataSetInfoCreator(const TTofaDataSetInfoCreator&) = delete;
    TTofaDataSetInfoCreator& operator=(const TTofaDataSetInfoCreator&) = delete;

    // A new server object on every call; a failing status is an EOleSysError.
    ComPtr<ITofaDataSetIntf> GetDataSetIntf();

private:
    std::unique_ptr<TComObjectLoader> Loader;
};
