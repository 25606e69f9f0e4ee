#pragma once
// The host's plug-in platform: the extension handle a module is given, the
// module that owns it and the service registry.

#include <functional>
#include <string>

#include "ComPtr.h"
#include "Unknown.h"

// The module a extension handle belongs to.
struct IPavoModule : IUnknown {
    LUMO4_INTERFACE(IPavoModule, IUnknown, "{6C1E2A40-3B7D-4E0B-9A51-0D3F1C7E2B11}");
    // The identifier text that prefixes the module's service and grid identifiers.
    virtual std::string Identifier() = 0;
    // The folder of the module's files, ending with a separator.
    virtual std::string ModuleFolder() = 0;
};

// Services registered under identifiers. A service is made by its factory;
// the registry keeps the instances it made in order of creation.
struct IPavoRegistry : IUnknown {
    LUMO4_INTERFACE(IPavoRegistry, IUnknown, "{0F7B3E12-58C4-4A86-B2D9-6E1A4C3F8D22}");
    using ServiceFactory = std::function<ComPtr<IUnknown>()>;

    virtual void RegisterService(const std::string& id, ServiceFactory factory) = 0;
    // Adds an existing object as an instance of `id` (no factory needed).
    virtual void AddInstance(const std::string& id, ComPtr<IUnknown> instance) = 0;
    // The first instance of `id`, or none.
    virtual ComPtr<IUnknown> FindFirstInstance(const std::string& id) = 0;
    // A new instance of `id` from its factory, or none when `id` has no factory.
    virtual ComPtr<IUnknown> CreateFirstInstance(const std::string& id) = 0;
    // The first instance of `id`, created when there is none yet.
    virtual ComPtr<IUnknown> FindFirstInstanceDefCreate(const std::string& id) = 0;
    // The prefix of the host's own (system) service identifiers.
    virtual std::string SystemPrefix() = 0;
};

// The identifier of a system service: the registry's system prefix followed
// by `suffix` (such as ".commonUtils.NormDirectInput").
std::string PatchSysEPID(IPavoRegistry* registry, const std::string& suffix);

// The handle the host gives a module: its owning module, the registry and the
// open project.
struct IPavoExtension : IUnknown {
    LUMO4_INTERFACE(IPavoExtension, IUnknown, "{A4D25C63-1E9F-47B0-8C3A-5B7E9D2F4C33}");
    virtual ComPtr<IPavoModule> Module() = 0;
    virtual ComPtr<IPavoRegistry> Registry() = 0;
    // The open project's model (query it for the data platform's model
    // interface), or none when no project is open.
    virtual ComPtr<IUnknown> Project() = 0;
    // Tells the host that a call into the module failed; the host shows the
    // text to the user. Failures never cross the module's C boundary as
    // exceptions.
    virtual void ReportError(const std::string& message) = 0;
};
