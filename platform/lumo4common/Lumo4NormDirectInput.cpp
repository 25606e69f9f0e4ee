#include "Lumo4NormDirectInput.h"

#include <filesystem>
#include <map>
#include <stdexcept>

#include "ComObject.h"
#include "Lumo4Common.h"
#include "VelaPaths.h"

namespace {

class TLumo4NormDirectInputStandIn final : public ComObject<ILumo4NormDirectInput> {
public:
    // The registry owns the service, so the service only borrows it.
    explicit TLumo4NormDirectInputStandIn(IPavoRegistry* registry) : registry_(registry) {}

    std::int64_t GetNormDBID() override {
        ComPtr<ILumo4ProjectParam> param = GetProjectParam(registry_);
        return param ? param->GetNormDBID() : 0;
    }

    bool HasLibraryItem(const std::string& code) override { return FindItem(code) != nullptr; }

    bool InputNormItem(IKiroRecord* record, const std::string& code, bool) override {
        if (!record) throw EKiroError("InputNormItem: no record");
        ComPtr<IKiroRecord> item = FindItem(code);
        if (!item) return false;
        SetIfPresent(record, "Code", [&](IKiroField* f) { f->SetAsString(item->GetAsString("Code")); });
        SetIfPresent(record, "Description", [&](IKiroField* f) { f->SetAsString(item->GetAsString("Description")); });
        SetIfPresent(record, "Unit", [&](IKiroField* f) { f->SetAsString(item->GetAsString("Unit")); });
        SetIfPresent(record, "DBID", [&](IKiroField* f) { f->SetAsInteger(GetNormDBID()); });
        SetIfPresent(record, "DBItemID", [&](IKiroField* f) { f->SetAsInteger(item->GetID()); });
        SetIfPresent(record, "NormItemType", [&](IKiroField* f) { f->SetAsInteger(0); });
        return true;
    }

private:
    template <class Set>
    static void SetIfPresent(IKiroRecord* record, const char* name, Set&& set) {
        if (ComPtr<IKiroField> field = record->FindField(name)) set(field.Get());
    }

    ComPtr<IKiroRecord> FindItem(const std::string& code) {
        ComPtr<IKiroTable> items = Library(GetNormDBID());
        return items ? items->Locate("Code", {code}) : ComPtr<IKiroRecord>();
    }

    // The library's item table, its model read once per library; none when
    // the project names no library.
    ComPtr<IKiroTable> Library(std::int64_t id) {
        if (id == 0) return {};
        auto found = libraries_.find(id);
        if (found == libraries_.end()) {
            const std::string path = NormLibraryPath(id);
            if (!std::filesystem::is_regular_file(path)) throw EKiroError("定额库文件[" + path + "]不存在");
            ComPtr<IKiroModel> library = LoadKiroModel(path);
            if (!FindTable(library.Get(), "NormItem")) throw EKiroError("定额库文件[" + path + "]中没有数据表[NormItem]");
            found = libraries_.emplace(id, library).first;
        }
        return FindTable(found->second.Get(), "NormItem");
    }

    IPavoRegistry* registry_;
    std::map<std::int64_t, ComPtr<IKiroModel>> libraries_;
};

}  // namespace

std::string NormLibraryFolder() { return GetExePath() + "NormDB/"; }

std::string NormLibraryPath(std::int64_t normDBID) { return NormLibraryFolder() + std::to_string(normDBID) + ".Kiro"; }

void RegisterNormDirectInputService(IPavoRegistry* registry) {
    if (!registry) throw std::invalid_argument("RegisterNormDirectInputService: no registry");
    registry->RegisterService(PatchSysEPID(registry, kNormDirectInputSuffix), [registry] {
        ComPtr<TLumo4NormDirectInputStandIn> service = MakeCom<TLumo4NormDirectInputStandIn>(registry);
        return ComPtr<IUnknown>(service->Identity());
    });
}
