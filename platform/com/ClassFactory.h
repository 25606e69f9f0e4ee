#pragma once
// The class factory of an in-process server and the entry a server library
// exports to hand one out. Header-only: a server library uses it without
// linking the platform.

#include "Unknown.h"

struct IClassFactory : IUnknown {
    LUMO4_INTERFACE(IClassFactory, IUnknown, "{00000001-0000-0000-C000-000000000046}");
    // Makes a new object and stores its interface `iid` in `*object`.
    // Servers here support no outer object (CLASS_E_NOAGGREGATION).
    virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;
};

// The library entry "DllGetClassObject": stores the class object of
// `classId`, as interface `iid`, in `*object`; CLASS_E_CLASSNOTAVAILABLE
// for a class the library does not serve.
using TDllGetClassObject = HRESULT (*)(const GUID& classId, const GUID& iid, void** object);

// The exported name of that entry.
inline constexpr const char* kDllGetClassObjectName = "DllGetClassObject";
