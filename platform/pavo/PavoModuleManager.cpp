/*
 * Finds the module manager in the service registry, or makes one and adds it there, and turns page
 * keys into identifiers by prefixing them: "BQItem" becomes "Lumo4.Pages.BQItem".
 */
#include "PavoModuleManager.h"

#include <stdexcept>

std::string TPavoModuleManager::FindPageID(const std::string& key) {
    keys_.push_back(key);
    return "Lumo4.Pages." + key;
}

// The page is recorded before the listener runs, so a listener that reads ShownPages finds it as
// the last entry.
void TPavoModuleManager::ShowPage(const std::string& pageID, int) {
    pages_.push_back(pageID);
    if (OnShowPage) OnShowPage(pageID);
}

ComPtr<IPavoModuleManager> GetModuleManager(IPavoRegistry* registry) {
    if (!registry) throw std::invalid_argument("GetModuleManager: no service registry");
    if (ComPtr<IUnknown> found = registry->FindFirstInstance(kPavoModuleManagerService))
        if (ComPtr<IPavoModuleManager> manager = found.As<IPavoModuleManager>()) return manager;
    ComPtr<TPavoModuleManager> manager = MakeCom<TPavoModuleManager>();
    registry->AddInstance(kPavoModuleManagerService, ComPtr<IUnknown>(manager->Identity()));
    return ComPtr<IPavoModuleManager>(manager.Get());
}

std::string GetPageIDByKey(IPavoExtension* ext, const std::string& key) {
    if (!ext) throw std::invalid_argument("GetPageIDByKey: no extension handle");
    return GetModuleManager(ext->Registry().Get())->FindPageID(key);
}
