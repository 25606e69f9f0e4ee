/*
 * Holds one dlopen handle from constructor to destructor; the factories looked up through it point
 * into the library, so none may be called once the object is gone.
 */
#include "ModuleLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

ModuleLibrary::ModuleLibrary(const std::string& path) : path_(path) {
    // RTLD_NOW makes an unresolved function fail here, not at a later call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        throw std::runtime_error("Cannot load module " + path + ": " + (why ? why : "unknown error"));
    }
}

ModuleLibrary::~ModuleLibrary() {
    if (handle_) dlclose(handle_);
}

ModuleFactory ModuleLibrary::Factory(const std::string& name) const {
    dlerror();
    void* symbol = dlsym(handle_, name.c_str());
    if (!symbol) throw std::runtime_error("Module " + path_ + " has no export " + name);
    return reinterpret_cast<ModuleFactory>(symbol);
}
