#pragma once
// A loaded module library and the factories it exports.

#include <string>

#include "PavoIntf.h"
#include "Unknown.h"

// The one shape of the module's exported factories.
using ModuleFactory = HRESULT (*)(IUnknown** result, IPavoExtension* ext);

// The module's library file name inside its module folder.
inline constexpr const char* kModuleFileName = "libLumo4.modules.Importers.so";

class ModuleLibrary {
public:
    // Loads the library at `path`; throws std::runtime_error with the
    // loader's message when it cannot.
    explicit ModuleLibrary(const std::string& path);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // The factory exported under `name`; throws when there is none.
    ModuleFactory Factory(const std::string& name) const;

private:
    std::string path_;
    void* handle_ = nullptr;
};
