#include "Lumo4ProjectFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FileReplace.h"
#include "KiroFile.h"
#include "Lumo4Common.h"
#include "Lumo4ZipFile.h"

namespace fs = std::filesystem;

namespace {

// A project file replaced between opening and locking it is opened anew;
// one that keeps being replaced is given up on after this many tries.
constexpr int kLockTries = 8;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

TLumo4ProjectFile::TLumo4ProjectFile(IPavoRegistry* registry, const std::string& path)
    : registry_(registry), path_(path) {
    Lock();
    try {
        packed_ = !IsKiroFile(path_);
        model_ = GetLumo4KiroFile(registry_, path_);
        // Taken after loading: loading may itself rewrite a model file in
        // place (a file in WAL mode is checkpointed first).
        struct stat st {};
        if (::fstat(fd_, &st) != 0) throw std::runtime_error("Cannot open the project \"" + path_ + "\": " + std::strerror(errno));
        loaded_ = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

TLumo4ProjectFile::~TLumo4ProjectFile() {
    if (fd_ >= 0) ::close(fd_);
}

// An exclusive lock of the file itself (flock, which SQLite's own locks of
// the file neither take nor disturb), on the file the path names once the
// lock is held: a save renames a new file over the old one, and a lock of
// the old one would hold nothing.
void TLumo4ProjectFile::Lock() {
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("Cannot open the project \"" + path_ + "\": " + std::strerror(errno));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            ::close(fd);
            if (why == EWOULDBLOCK)
                throw ELumo4ProjectInUse("The project \"" + path_ + "\" is in use by another program; it was left unchanged");
            throw std::runtime_error("Cannot lock the project \"" + path_ + "\": " + std::strerror(why));
        }
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && SameFile(held, named)) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
    throw ELumo4ProjectInUse("The project \"" + path_ + "\" keeps being replaced by another program; it was left unchanged");
}

void TLumo4ProjectFile::CheckUnchanged(const std::string& target) const {
    struct stat now {};
    if (::stat(target.c_str(), &now) != 0) return;  // gone: nothing on disk is lost by saving
    const bool same = now.st_dev == loaded_.device && now.st_ino == loaded_.inode && now.st_size == loaded_.size &&
                      now.st_mtim.tv_sec == loaded_.modified.tv_sec && now.st_mtim.tv_nsec == loaded_.modified.tv_nsec;
    if (!same)
        throw ELumo4ProjectInUse("Cannot save the project \"" + path_ +
                                 "\": the file changed on disk since it was loaded; it was left as it is");
}

void TLumo4ProjectFile::Save() {
    const auto check = [this](const fs::path& target) { CheckUnchanged(target.string()); };
    if (packed_) SaveLumo4PackedProject(model_.Get(), path_, check);
    else SaveKiroModelFile(model_.Get(), path_, check);
    ::close(fd_);
    fd_ = -1;
}

void SaveLumo4PackedProject(IKiroModel* model, const std::string& path,
                            const std::function<void(const fs::path& target)>& beforeReplace) {
    const std::string failure = "Cannot save the project \"" + path + "\"";
    try {
        ReplaceFileSafely(
            path, failure,
            [&](const std::string& archive) {
                // The model goes beside the archive, so a full disk is met
                // there, and never stays behind.
                const fs::path folder = fs::path(archive).parent_path();
                const TUniqueTemporaryFile modelFile(folder, fs::path(path).filename().string() + ".model", failure);
                WriteKiroModelFile(model, modelFile.Path(), path);
                Lumo4WriteProjectArchive(archive, modelFile.Path(), failure);
            },
            beforeReplace);
    } catch (const EFileReplaceError& e) {
        throw ELumo4ZipError(e.what());
    }
}
