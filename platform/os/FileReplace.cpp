#include "FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "SystemSettings.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& failure, const std::string& why) { throw EFileReplaceError(failure + ": " + why); }

// The mode a saved file gets: that of the file it replaces, or what a new
// file gets (0666 less the umask).
mode_t SavedFileMode(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    return 0666 & ~static_cast<mode_t>(ProcessUmask());
}

// A file that exists but may not be written: one without any write
// permission (which root would otherwise overwrite too), or one this
// process may not write.
bool IsReadOnlyFile(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

void SyncPath(const std::string& path, int flags, const std::string& failure) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) Fail(failure, std::strerror(errno));
    const int rc = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    if (rc != 0) Fail(failure, std::strerror(saved));
}

}  // namespace

fs::path FileSaveTarget(const std::string& path, const std::string& failure) {
    fs::path target(path);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error))) return target;
        const fs::path next = fs::read_symlink(target, error);
        if (error) Fail(failure, error.message());
        target = next.is_absolute() ? next : (target.has_parent_path() ? target.parent_path() / next : next);
    }
    Fail(failure, "too many symbolic links");
}

TUniqueTemporaryFile::TUniqueTemporaryFile(const fs::path& folder, const std::string& stem, const std::string& failure) {
    std::string pattern = (folder / ("." + stem + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) Fail(failure, std::strerror(errno));
    ::close(fd);
    path_ = buffer.data();
}

TUniqueTemporaryFile::~TUniqueTemporaryFile() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove(path_, ignored);
}

void ReplaceFileSafely(const std::string& path, const std::string& failure,
                       const std::function<void(const std::string& temporary)>& write,
                       const std::function<void(const fs::path& target)>& beforeReplace) {
    const fs::path target = FileSaveTarget(path, failure);
    if (IsReadOnlyFile(target)) Fail(failure, "the file is read-only");
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const mode_t mode = SavedFileMode(target);
    TUniqueTemporaryFile temporary(folder, target.filename().string() + ".saving", failure);
    // Never wider than it will be, also while it is written.
    if (::chmod(temporary.Path().c_str(), mode) != 0) Fail(failure, std::strerror(errno));
    write(temporary.Path());
    // `write` may have put a file of its own under the name.
    if (::chmod(temporary.Path().c_str(), mode) != 0) Fail(failure, std::strerror(errno));
    SyncPath(temporary.Path(), O_RDONLY, failure);
    if (beforeReplace) beforeReplace(target);
    std::error_code error;
    fs::rename(temporary.Path(), target, error);
    if (error) Fail(failure, error.message());
    temporary.Release();
    SyncPath(folder.string(), O_RDONLY | O_DIRECTORY, failure);
}
