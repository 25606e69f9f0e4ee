#pragma once
// The one shape of every factory the module exports.

#include <exception>
#include <new>
#include <stdexcept>

#include "ComPtr.h"
#include "PavoIntf.h"
#include "Unknown.h"

#define LUMO4_EXPORT extern "C" __attribute__((visibility("default")))

// Runs a factory: empties the result slot (releasing what it held), creates
// one object with `make(ext)` and stores its base interface with the one
// reference the host now owns. A failure leaves the slot empty, is reported
// to the host through the extension handle and returns a failure code, so no
// exception crosses the C boundary.
template <class Make>
HRESULT RunFactory(IUnknown** result, IPavoExtension* ext, Make&& make) noexcept {
    if (!result) return E_POINTER;
    if (IUnknown* old = *result) {
        *result = nullptr;
        old->Release();
    }
    ComPtr<IPavoExtension> hold(ext);
    try {
        if (!hold) throw std::invalid_argument("The module was called without an extension handle");
        ComPtr<IUnknown> object = make(hold);
        *result = object.Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        if (hold) hold->ReportError(e.what());
        return E_FAIL;
    } catch (...) {
        if (hold) hold->ReportError("Unknown failure in the module");
        return E_FAIL;
    }
}

// The base interface of a new command object.
template <class T, class... Args>
ComPtr<IUnknown> NewCommand(Args&&... args) {
    ComPtr<T> object = MakeCom<T>(std::forward<Args>(args)...);
    return ComPtr<IUnknown>(object->Identity());
}
