#include "Lumo4ZipFile.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "ComError.h"
#include "ComObject.h"
#include "Guid.h"
#include "VelaPaths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kZipService = "Lumo4.ZipFileOperator";

class TLumo4UnpackedProject final : public ComObject<ILumo4UnpackedProject> {
public:
    TLumo4UnpackedProject(fs::path folder, bool remove) : folder_(std::move(folder)), remove_(remove) {}
    ~TLumo4UnpackedProject() override {
        if (remove_) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }
    std::string GetFolder() override { return folder_.string(); }
    std::string GetModelPath() override {
        const fs::path preferred = folder_ / kPackedModelName;
        if (fs::is_regular_file(preferred)) return preferred.string();
        std::vector<fs::path> models;
        for (const auto& entry : fs::directory_iterator(folder_))
            if (entry.is_regular_file() && entry.path().extension() == ".Kiro") models.push_back(entry.path());
        if (models.size() != 1) throw ELumo4ZipError("The packed project in \"" + folder_.string() + "\" holds no single model file");
        return models.front().string();
    }

private:
    fs::path folder_;
    bool remove_;
};

class TLumo4ZipFileOperator final : public ComObject<ILumo4ZipFileOperator> {
public:
    void UnpackFile(const std::string& folder, const std::string& archive, bool overwrite) override {
        Lumo4UnpackArchive(folder, archive, overwrite);
    }

    ComPtr<ILumo4UnpackedProject> OpenFile(const std::string& archive, bool removeWhenReleased) override {
        const fs::path folder = fs::path(GetExePath()) / "Temp" / CreateGUID().ToString();
        UnpackFile(folder.string(), archive, false);
        return MakeCom<TLumo4UnpackedProject>(folder, removeWhenReleased);
    }

    void PackFile(const std::string& archive, const std::string& modelPath) override {
        try {
            Pack(archive, modelPath);
        } catch (const ELumo4ZipError&) {
            throw;
        } catch (const std::exception& e) {
            throw ELumo4ZipError("Cannot pack \"" + archive + "\": " + e.what());
        }
    }

private:
    static void Pack(const std::string& archive, const std::string& modelPath) {
        if (!fs::is_regular_file(modelPath)) throw ELumo4ZipError("Model file not found: \"" + modelPath + "\"");
        const fs::path temporary = fs::path(archive + ".packing");
        fs::remove(temporary);
        {
            TLumo4Zip z = Lumo4OpenZip(temporary.string(), ZIP_CREATE | ZIP_EXCL);
            zip_source_t* source = zip_source_file(z.get(), modelPath.c_str(), 0, 0);
            if (!source || zip_file_add(z.get(), kPackedModelName, source, ZIP_FL_ENC_UTF_8) < 0) {
                if (source) zip_source_free(source);
                throw ELumo4ZipError("Cannot pack \"" + archive + "\": " + zip_strerror(z.get()));
            }
            if (zip_close(z.get()) != 0) {
                const std::string why = zip_strerror(z.get());
                fs::remove(temporary);
                throw ELumo4ZipError("Cannot pack \"" + archive + "\": " + why);
            }
            z.release();
        }
        fs::rename(temporary, archive);
    }
};

}  // namespace

ComPtr<ILumo4ZipFileOperator> GetZipFileOperator(IPavoRegistry* registry) {
    if (!registry) throw std::invalid_argument("GetZipFileOperator: no registry");
    if (auto found = registry->FindFirstInstance(kZipService).As<ILumo4ZipFileOperator>()) return found;
    ComPtr<TLumo4ZipFileOperator> op = MakeCom<TLumo4ZipFileOperator>();
    registry->AddInstance(kZipService, ComPtr<IUnknown>(op->Identity()));
    return ComPtr<ILumo4ZipFileOperator>(op.Get());
}
