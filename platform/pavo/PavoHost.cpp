/*
 * Keeps the host's services by identifier and builds paths below a module's folder. Each service
 * entry holds an optional factory and a list of instances; lookups return the oldest instance, and
 * FindFirstInstanceDefCreate runs the factory only when there is none.
 */
#include "PavoHost.h"

#include <stdexcept>

TPavoModule::TPavoModule(std::string identifier, std::string moduleFolder)
    : identifier_(std::move(identifier)), folder_(IncludeTrailingPathDelimiter(moduleFolder)) {}

// Replaces an earlier factory but leaves existing instances in place, so lookups go on returning
// those.
void TPavoRegistry::RegisterService(const std::string& id, ServiceFactory factory) {
    services_[id].factory = std::move(factory);
}

// Appends, so an instance added later does not displace the first one.
void TPavoRegistry::AddInstance(const std::string& id, ComPtr<IUnknown> instance) {
    if (!instance) throw std::invalid_argument("AddInstance: no instance for service \"" + id + "\"");
    services_[id].instances.push_back(std::move(instance));
}

ComPtr<IUnknown> TPavoRegistry::FindFirstInstance(const std::string& id) {
    auto it = services_.find(id);
    if (it == services_.end() || it->second.instances.empty()) return {};
    return it->second.instances.front();
}

// Calls the factory each time, even if instances exist, so the result need not be the one
// FindFirstInstance returns. A factory that yields null leaves the list unchanged.
ComPtr<IUnknown> TPavoRegistry::CreateFirstInstance(const std::string& id) {
    auto it = services_.find(id);
    if (it == services_.end() || !it->second.factory) return {};
    ComPtr<IUnknown> instance = it->second.factory();
    if (instance) it->second.instances.push_back(instance);
    return instance;
}

ComPtr<IUnknown> TPavoRegistry::FindFirstInstanceDefCreate(const std::string& id) {
    if (ComPtr<IUnknown> found = FindFirstInstance(id)) return found;
    return CreateFirstInstance(id);
}

std::string PatchSysEPID(IPavoRegistry* registry, const std::string& suffix) {
    if (!registry) throw std::invalid_argument("PatchSysEPID: no registry");
    return registry->SystemPrefix() + suffix;
}

TPavoExtension::TPavoExtension(ComPtr<IPavoModule> module, ComPtr<IPavoRegistry> registry)
    : module_(std::move(module)), registry_(std::move(registry)) {}

std::string IncludeTrailingPathDelimiter(const std::string& folder) {
    // An empty folder stays empty; adding "/" would turn a relative path into one from the root.
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + '/';
}

std::string GetKiroFilePathName(IPavoExtension* ext, const std::string& folderName,
                                const std::string& fileName) {
    if (!ext) throw std::invalid_argument("GetKiroFilePathName: no extension handle");
    ComPtr<IPavoModule> module = ext->Module();
    if (!module) throw std::invalid_argument("GetKiroFilePathName: the extension has no module");
    // ModuleFolder() must already end with a separator: "/opt/m/", "Reports" and "a.xml" give
    // "/opt/m/Reports/a.xml". An empty folder name puts the file directly in the module's folder.
    return module->ModuleFolder() + IncludeTrailingPathDelimiter(folderName) + fileName;
}
