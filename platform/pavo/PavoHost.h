#pragma once
// The host side of the plug-in platform: concrete extension handles, modules
// and registries, and the platform's file helpers.

#include <map>
#include <string>
#include <vector>

#include "ComObject.h"
#include "PavoIntf.h"

class TPavoModule final : public ComObject<IPavoModule> {
public:
    TPavoModule(std::string identifier, std::string moduleFolder);
    std::string Identifier() override { return identifier_; }
    std::string ModuleFolder() override { return folder_; }

private:
    std::string identifier_;
    std::string folder_;
};

class TPavoRegistry final : public ComObject<IPavoRegistry> {
public:
    void RegisterService(const std::string& id, ServiceFactory factory) override;
    void AddInstance(const std::string& id, ComPtr<IUnknown> instance) override;
    ComPtr<IUnknown> FindFirstInstance(const std::string& id) override;
    ComPtr<IUnknown> CreateFirstInstance(const std::string& id) override;
    ComPtr<IUnknown> FindFirstInstanceDefCreate(const std::string& id) override;
    std::string SystemPrefix() override { return kPavoSystemPrefix; }
    static constexpr const char* kPavoSystemPrefix = "Pavo.System";

private:
    struct Service {
        ServiceFactory factory;
        std::vector<ComPtr<IUnknown>> instances;
    };
    std::map<std::string, Service> services_;
};

class TPavoExtension final : public ComObject<IPavoExtension> {
public:
    TPavoExtension(ComPtr<IPavoModule> module, ComPtr<IPavoRegistry> registry);
    ComPtr<IPavoModule> Module() override { return module_; }
    ComPtr<IPavoRegistry> Registry() override { return registry_; }
    ComPtr<IUnknown> Project() override { return project_; }
    void SetProject(ComPtr<IUnknown> project) { project_ = std::move(project); }
    void ReportError(const std::string& message) override { errors_.push_back(message); }
    // The failures reported so far, oldest first.
    const std::vector<std::string>& Errors() const { return errors_; }

private:
    ComPtr<IPavoModule> module_;
    ComPtr<IPavoRegistry> registry_;
    ComPtr<IUnknown> project_;
    std::vector<std::string> errors_;
};

// Appends a separator when `folder` does not end with one.
std::string IncludeTrailingPathDelimiter(const std::string& folder);

// The path of a platform file: `fileName` in the folder `folderName` of the
// module folder of `ext`.
std::string GetKiroFilePathName(IPavoExtension* ext, const std::string& folderName,
                                const std::string& fileName);
