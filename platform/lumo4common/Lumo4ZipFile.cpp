#include "Lumo4ZipFile.h"

#include <zip.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "ComObject.h"
#include "Guid.h"
#include "VelaPaths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kZipService = "Lumo4.ZipFileOperator";

struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

Archive OpenArchive(const std::string& path, int flags) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), flags, &error);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        throw ELumo4ZipError("Cannot open archive \"" + path + "\": " + why);
    }
    return Archive(z);
}

// Where an entry goes, or an error when its name is unsafe.
fs::path EntryTarget(const fs::path& folder, std::string name, const std::string& archive) {
    const std::string original = name;
    auto refuse = [&](const char* why) {
        throw ELumo4ZipError("Archive \"" + archive + "\" holds the unsafe entry \"" + original + "\" (" + why + ")");
    };
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.empty()) refuse("no name");
    if (name[0] == '/') refuse("absolute name");
    if (name.size() >= 2 && name[1] == ':') refuse("absolute name");
    if (name.find('\0') != std::string::npos) refuse("bad name");
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") refuse("name holds \"..\"");
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    const fs::path target = (folder / name).lexically_normal();
    const fs::path base = folder.lexically_normal();
    auto [b, t] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    if (b != base.end() && !(b->empty() && std::next(b) == base.end())) refuse("lands outside the folder");
    if (target == base) refuse("names the folder itself");
    return target;
}

std::string NewGuidText() {
    std::random_device random;
    std::array<std::uint8_t, 16> bytes{};
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    GUID g;
    g.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
    g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.Data4[static_cast<std::size_t>(i)] = bytes[static_cast<std::size_t>(8 + i)];
    return g.ToString();
}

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
        if (!fs::is_regular_file(archive)) throw ELumo4ZipError("Archive not found: \"" + archive + "\"");
        Archive z = OpenArchive(archive, ZIP_RDONLY | ZIP_CHECKCONS);
        const fs::path base = fs::absolute(folder);
        const zip_int64_t count = zip_get_num_entries(z.get(), 0);
        struct Entry {
            zip_uint64_t index;
            fs::path target;
            bool folder;
        };
        std::vector<Entry> entries;
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
            if (!name) throw ELumo4ZipError("Cannot read archive \"" + archive + "\": " + zip_strerror(z.get()));
            const std::string text(name);
            const bool isFolder = !text.empty() && (text.back() == '/' || text.back() == '\\');
            const fs::path target = EntryTarget(base, text, archive);
            if (!overwrite && !isFolder && fs::exists(target))
                throw ELumo4ZipError("Unpacking \"" + archive + "\" would overwrite \"" + target.string() + "\"");
            entries.push_back({static_cast<zip_uint64_t>(i), target, isFolder});
        }
        fs::create_directories(base);
        const fs::path realBase = fs::canonical(base);
        for (const Entry& e : entries) {
            if (e.folder) {
                fs::create_directories(e.target);
                continue;
            }
            fs::create_directories(e.target.parent_path());
            // A folder met on the way must not lead elsewhere (a link).
            const fs::path realParent = fs::canonical(e.target.parent_path());
            const auto rel = realParent.lexically_relative(realBase);
            if (rel.empty() || *rel.begin() == "..")
                throw ELumo4ZipError("Archive \"" + archive + "\": \"" + e.target.string() + "\" lands outside the folder");
            Extract(z.get(), e.index, e.target, archive);
        }
    }

    ComPtr<ILumo4UnpackedProject> OpenFile(const std::string& archive, bool removeWhenReleased) override {
        const fs::path folder = fs::path(GetExePath()) / "Temp" / NewGuidText();
        fs::create_directories(folder);
        ComPtr<ILumo4UnpackedProject> project = MakeCom<TLumo4UnpackedProject>(folder, removeWhenReleased);
        UnpackFile(folder.string(), archive, false);
        return project;
    }

    void PackFile(const std::string& archive, const std::string& modelPath) override {
        if (!fs::is_regular_file(modelPath)) throw ELumo4ZipError("Model file not found: \"" + modelPath + "\"");
        const fs::path temporary = fs::path(archive + ".packing");
        fs::remove(temporary);
        {
            Archive z = OpenArchive(temporary.string(), ZIP_CREATE | ZIP_EXCL);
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

private:
    static void Extract(zip_t* z, zip_uint64_t index, const fs::path& target, const std::string& archive) {
        zip_file_t* file = zip_fopen_index(z, index, 0);
        if (!file) throw ELumo4ZipError("Cannot read archive \"" + archive + "\": " + zip_strerror(z));
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> hold(file, zip_fclose);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out) throw ELumo4ZipError("Cannot write \"" + target.string() + "\"");
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
            if (n < 0) throw ELumo4ZipError("Cannot read archive \"" + archive + "\": " + zip_file_strerror(file));
            if (n == 0) break;
            out.write(buffer.data(), static_cast<std::streamsize>(n));
        }
        if (!out) throw ELumo4ZipError("Cannot write \"" + target.string() + "\"");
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
