#pragma once
// The host's importer interface: a command the host runs with one integer.

#include <cstdint>

#include "Unknown.h"

struct IImportExecutor : IUnknown {
    LUMO4_INTERFACE(IImportExecutor, IUnknown, "{56EEB7A7-DE19-4C14-B25B-2F754253127D}");
    virtual void Execute(std::int32_t kind) = 0;
};
