/*
 * Keeps the takeoff server's library loaded through one loader and asks it for a new data-set
 * object on each call.
 */
#include "TofaDataSetInfoCreator.h"

#include "ComError.h"
#include "VelaPaths.h"

TTofaDataSetInfoCreator::TTofaDataSetInfoCreator(const std::string& DllName)
    : Loader(std::make_unique<TComObjectLoader>(DllName.empty() ? GetExePath() + kTofaServerLibrary : DllName)) {}

TTofaDataSetInfoCreator::~TTofaDataSetInfoCreator() = default;

ComPtr<ITofaDataSetIntf> TTofaDataSetInfoCreator::GetDataSetIntf() {
    void* raw = nullptr;
    const HRESULT status = Loader->CreateInstance(CLASS_TofaDataSet, ITofaDataSetIntf::IID, &raw);
    // Attached before the status check, so a pointer that comes with a failing status is released.
    ComPtr<ITofaDataSetIntf> server = ComPtr<ITofaDataSetIntf>::Attach(static_cast<ITofaDataSetIntf*>(raw));
    OleCheck(status);
    if (!server) throw EOleSysError(E_POINTER);
    return server;
}
