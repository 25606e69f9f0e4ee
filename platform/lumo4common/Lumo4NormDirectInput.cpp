/*
 * Looks up norm items by code in library model files under the program folder and copies a found
 * item's values into a caller's record. Both the existence check and the entry go through
 * FindItem, which chooses the library and the item, and through Library, which loads a model on
 * first use and keeps it as long as the service lives. The project's library id is asked for again
 * at each plain-code lookup, so a switched project takes effect without a new service. The
 * registry is held as a raw pointer and must outlive the service.
 */
#include "Lumo4NormDirectInput.h"

#include <charconv>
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

    // The check may load a library file, so it can throw the same errors as an entry; false means
    // the library was readable, or none was named, and the item is not there.
    bool HasLibraryItem(const std::string& code) override { return FindItem(code).item != nullptr; }

    bool InputNormItem(IKiroRecord* record, const std::string& code, bool) override {
        if (!record) throw EKiroError("InputNormItem: no record");
        // The lookup comes before the first write, so a missing item or an unreadable library
        // leaves the record untouched.
        const TLibraryItem found = FindItem(code);
        if (!found.item) return false;
        IKiroRecord* item = found.item.Get();
        SetIfPresent(record, "Code", [&](IKiroField* f) { f->SetAsString(item->GetAsString("Code")); });
        SetIfPresent(record, "Description", [&](IKiroField* f) { f->SetAsString(item->GetAsString("Description")); });
        SetIfPresent(record, "Unit", [&](IKiroField* f) { f->SetAsString(item->GetAsString("Unit")); });
        // The library that was really searched is stored: for "[12].[345]" that is 12, even when
        // the project's own library is another one.
        SetIfPresent(record, "DBID", [&](IKiroField* f) { f->SetAsInteger(found.library); });
        SetIfPresent(record, "DBItemID", [&](IKiroField* f) { f->SetAsInteger(item->GetID()); });
        SetIfPresent(record, "NormItemType", [&](IKiroField* f) { f->SetAsInteger(0); });
        return true;
    }

private:
    template <class Set>
    static void SetIfPresent(IKiroRecord* record, const char* name, Set&& set) {
        if (ComPtr<IKiroField> field = record->FindField(name)) set(field.Get());
    }

    struct TLibraryItem {
        ComPtr<IKiroRecord> item;
        std::int64_t library = 0;
    };

    // By library and item id for "[DBID].[DBItemID]", else by code in the
    // project's library.
    TLibraryItem FindItem(const std::string& code) {
        std::int64_t library = 0;
        std::int64_t itemID = 0;
        // A text that does not match the bracket form from start to end is treated as a plain
        // code, so "[12].[345]x" is sought in the "Code" field of the project's library.
        if (ParseLibraryItemCode(code, library, itemID)) {
            ComPtr<IKiroTable> items = Library(library);
            return {items ? items->FindRecord(itemID) : ComPtr<IKiroRecord>(), library};
        }
        library = GetNormDBID();
        ComPtr<IKiroTable> items = Library(library);
        return {items ? items->Locate("Code", {code}) : ComPtr<IKiroRecord>(), library};
    }

    // "[<digits>].[<digits>]", both above 0.
    static bool ParseLibraryItemCode(const std::string& code, std::int64_t& library, std::int64_t& itemID) {
        // Reads one bracketed number and moves `at` past its closing bracket. For "[12].[345]" it
        // goes from 0 to 4, the dot moves it to 5, and the second call ends at 10, the length of
        // the text.
        const auto number = [&](std::size_t& at, std::int64_t& out) {
            if (at >= code.size() || code[at] != '[') return false;
            const char* first = code.data() + at + 1;
            const char* last = code.data() + code.size();
            const auto [end, error] = std::from_chars(first, last, out);
            // from_chars takes a minus sign, so "[-3]" is refused by the range test; a number too
            // large for 64 bits is refused through `error`.
            if (error != std::errc() || end == first || end == last || *end != ']' || out <= 0) return false;
            at = static_cast<std::size_t>(end - code.data()) + 1;
            return true;
        };
        std::size_t at = 0;
        if (!number(at, library) || at >= code.size() || code[at] != '.') return false;
        ++at;
        return number(at, itemID) && at == code.size();
    }

    // The library's item table, its model read once per library; none when
    // the project names no library.
    ComPtr<IKiroTable> Library(std::int64_t id) {
        if (id == 0) return {};
        auto found = libraries_.find(id);
        if (found == libraries_.end()) {
            const std::string path = NormLibraryPath(id);
            // Both errors are thrown before the map is touched, so a failed library is not
            // remembered and the next lookup tries the file again.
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
