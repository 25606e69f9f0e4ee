#pragma once
// The host's module manager: the pages of the host's main window. A module
// asks it to show the page that holds what it just imported; the page is
// named by an identifier that the host finds from a page key ("BQItem").
//
// The stand-in has no pages: it records each lookup and each page shown, and
// tells a listener (the host program prints "[page] ID").

#include <functional>
#include <string>
#include <vector>

#include "ComObject.h"
#include "PavoIntf.h"

struct IPavoModuleManager : IUnknown {
    LUMO4_INTERFACE(IPavoModuleManager, IUnknown, "{3E8C5B21-7A4D-4F16-9C02-B5D8E1A36F44}");
    // The identifier of the page with `key`.
    virtual std::string FindPageID(const std::string& key) = 0;
    // Brings the page to the front; `flags` 0 shows it as it is.
    virtual void ShowPage(const std::string& pageID, int flags) = 0;
};

class TPavoModuleManager final : public ComObject<IPavoModuleManager> {
public:
    std::string FindPageID(const std::string& key) override;
    void ShowPage(const std::string& pageID, int flags) override;

    const std::vector<std::string>& LookedUpKeys() const { return keys_; }
    const std::vector<std::string>& ShownPages() const { return pages_; }
    std::function<void(const std::string& pageID)> OnShowPage;

private:
    std::vector<std::string> keys_;
    std::vector<std::string> pages_;
};

// The registry service of the module manager.
inline constexpr const char* kPavoModuleManagerService = "Pavo.ModuleManager";

// The host's module manager, created in the registry on first use.
ComPtr<IPavoModuleManager> GetModuleManager(IPavoRegistry* registry);

// The page identifier of a page key, looked up from the extension handle
// through its registry's module manager.
std::string GetPageIDByKey(IPavoExtension* ext, const std::string& key);
