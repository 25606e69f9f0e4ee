/*
 * Opens a shared library, looks up its class-object entry once in the constructor, and makes
 * objects by asking that entry for a class factory on each call.
 */
#include "ComLoader.h"

#include <dlfcn.h>

#include "ComError.h"
#include "ComPtr.h"
#include "Lumo4TofaErrors.h"

TComObjectLoader::TComObjectLoader(const std::string& DllName) {
    // Clears a stale loader error, so that the text read after a failure belongs to this dlopen.
    dlerror();
    Handle = dlopen(DllName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle) {
        const char* why = dlerror();
        throw EOSError("Cannot load the library \"" + DllName + "\": " + (why ? why : "unknown reason"));
    }
    dlerror();
    void* entry = dlsym(Handle, kDllGetClassObjectName);
    if (!entry) {
        // The destructor does not run for a constructor that throws, so the handle has to be
        // closed here.
        dlclose(Handle);
        Handle = nullptr;
        throw EComObjectLoader("加载 " + DllName + " 发生异常，找不到函数入口点");
    }
    GetClassObject = reinterpret_cast<TDllGetClassObject>(entry);
}

TComObjectLoader::~TComObjectLoader() {
    if (Handle) dlclose(Handle);
}

HRESULT TComObjectLoader::CreateInstance(const GUID& ClassID, const GUID& InterfaceID, void** Obj) {
    LUMO4_CHECK(GetClassObject != nullptr);
    void* raw = nullptr;
    HRESULT status = GetClassObject(ClassID, IClassFactory::IID, &raw);
    // Whatever the entry handed out is released, also after a failure.
    ComPtr<IClassFactory> factory = ComPtr<IClassFactory>::Attach(static_cast<IClassFactory*>(raw));
    // Any other status, even another success code, goes back to the caller with no object made.
    if (status == S_OK) {
        if (!factory) return E_POINTER;
        status = factory->CreateInstance(nullptr, InterfaceID, Obj);
    }
    return status;
}
