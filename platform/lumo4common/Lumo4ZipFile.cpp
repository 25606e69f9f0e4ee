/*
 * Packs a model file into a project archive and unpacks such archives into folders. OpenFile lets
 * Lumo4UnpackArchive fill a new folder and hands that folder to a result object, which finds the
 * model in it and may delete it at the end. PackFile goes the other way: Lumo4WriteProjectArchive
 * writes to the temporary name supplied by ReplaceFileSafely. GetZipFileOperator gives callers the
 * operator through the registry.
 */
#include "Lumo4ZipFile.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "ComError.h"
#include "ComObject.h"
#include "FileReplace.h"
#include "Guid.h"
#include "VelaPaths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kZipService = "Lumo4.ZipFileOperator";

class TLumo4UnpackedProject final : public ComObject<ILumo4UnpackedProject> {
public:
    TLumo4UnpackedProject(fs::path folder, bool remove) : folder_(std::move(folder)), remove_(remove) {}
    // Errors are swallowed because an exception must not leave a destructor.
    ~TLumo4UnpackedProject() override {
        if (remove_) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }
    std::string GetFolder() override { return folder_.string(); }
    // The standard name wins even when other models lie beside it. Otherwise the top level is
    // searched, without subfolders and with the extension's case as written; none or two
    // candidates are an error, not a guess.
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
        // A new GUID for each call keeps unpacked projects apart, so unpacking without overwrite
        // does not meet files of an earlier one.
        const fs::path folder = fs::path(GetExePath()) / "Temp" / CreateGUID().ToString();
        UnpackFile(folder.string(), archive, false);
        return MakeCom<TLumo4UnpackedProject>(folder, removeWhenReleased);
    }

    void PackFile(const std::string& archive, const std::string& modelPath) override {
        const std::string failure = "Cannot pack \"" + archive + "\"";
        if (!fs::is_regular_file(modelPath)) throw ELumo4ZipError("Model file not found: \"" + modelPath + "\"");
        try {
            ReplaceFileSafely(archive, failure, [&](const std::string& temporary) {
                Lumo4WriteProjectArchive(temporary, modelPath, failure);
            });
        } catch (const ELumo4ZipError&) {
            throw;
        } catch (const std::exception& e) {
            // Other exceptions keep their text and change only their type, so callers have one
            // type to catch.
            throw ELumo4ZipError(e.what());
        }
    }
};

}  // namespace

void Lumo4WriteProjectArchive(const std::string& file, const std::string& modelPath, const std::string& failure) {
    // libzip writes a file of its own beside `file` and renames it over
    // `file` when it closes; a failure leaves `file` as it was.
    int error = 0;
    // ZIP_TRUNCATE drops the entries of an existing file, so the new archive holds the model
    // alone.
    TLumo4Zip z(zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        throw ELumo4ZipError(failure + ": " + why);
    }
    zip_source_t* source = zip_source_file(z.get(), modelPath.c_str(), 0, 0);
    if (!source || zip_file_add(z.get(), kPackedModelName, source, ZIP_FL_ENC_UTF_8) < 0) {
        // A successful zip_file_add takes over the source; after a failed one it still belongs to
        // this function.
        if (source) zip_source_free(source);
        throw ELumo4ZipError(failure + ": " + zip_strerror(z.get()));
    }
    // libzip reads and compresses the model file only now, so an unreadable model shows up here. A
    // failed close leaves the archive open, and `z` then discards it.
    if (zip_close(z.get()) != 0) throw ELumo4ZipError(failure + ": " + zip_strerror(z.get()));
    // The successful close has already freed the archive; without the release `z` would free it
    // again.
    z.release();
}

ComPtr<ILumo4ZipFileOperator> GetZipFileOperator(IPavoRegistry* registry) {
    if (!registry) throw std::invalid_argument("GetZipFileOperator: no registry");
    if (auto found = registry->FindFirstInstance(kZipService).As<ILumo4ZipFileOperator>()) return found;
    ComPtr<TLumo4ZipFileOperator> op = MakeCom<TLumo4ZipFileOperator>();
    // Registered under the name looked up above, so that later calls can find this operator. It
    // keeps no state of its own between calls.
    registry->AddInstance(kZipService, ComPtr<IUnknown>(op->Identity()));
    return ComPtr<ILumo4ZipFileOperator>(op.Get());
}
