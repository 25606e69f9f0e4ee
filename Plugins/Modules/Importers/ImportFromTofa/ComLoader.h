#pragma once
// Loading an in-process server library without any registration: the
// library is opened by its file name and its objects are made through its
// exported class-object entry.

#include <stdexcept>
#include <string>

#include "ClassFactory.h"

// The library loads but does not export "DllGetClassObject".
class EComObjectLoader : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TComObjectLoader {
public:
    // Loads `DllName` (a full path; a bare name goes through the system's
    // library search). A library that does not load is an EOSError naming
    // the file and the loader's reason; one without the entry is an
    // EComObjectLoader naming the file.
    explicit TComObjectLoader(const std::string& DllName);
    // Unloads the library: every object made from it must be gone by then.
    ~TComObjectLoader();
    TComObjectLoader(const TComObjectLoader&) = delete;
    TComObjectLoader& operator=(const TComObjectLoader&) = delete;

    // Makes an object of `ClassID` through the library's class factory and
    // stores its interface `InterfaceID` in `*Obj`. Returns the first failing
    // status unchanged (then `*Obj` is not set by the loader), else S_OK.
    HRESULT CreateInstance(const GUID& ClassID, const GUID& InterfaceID, void** Obj);

private:
    void* Handle = nullptr;
    TDllGetClassObject GetClassObject = nullptr;
};
