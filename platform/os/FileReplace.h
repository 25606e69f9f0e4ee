#pragma once
// Saving a user's file so that it is never lost: the new content goes into a
// new file of a unique name beside the file, is synced, and is renamed over
// the file, whose folder is synced after it. After a failure, a kill or a
// power cut the file is either the old one or the new one, whole.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

class EFileReplaceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a save of `path` lands: the file a symbolic link (or a chain of
// them) names, so that the link stays and its file gets the new content.
// Failures are an EFileReplaceError of `failure` and the reason.
std::filesystem::path FileSaveTarget(const std::string& path, const std::string& failure);

// Replaces the file `path` (for a link, the file it names) by what `write`
// puts into the file it is given: a new, empty file of a unique hidden name
// beside the target, which `write` fills (or replaces by a file of its own
// under that name). The new file gets the mode of the file it replaces (a
// new one 0666 less the umask). A file that exists and cannot be written
// (a read-only file) is refused before anything is written.
// `beforeReplace`, when given, runs just before the rename with the target
// and may refuse by throwing. Every failure of the routine itself is an
// EFileReplaceError of `failure` and the reason, so it names what the user
// saves and never the hidden file; `write` and `beforeReplace` throw what
// they throw. After any failure the hidden file is gone.
void ReplaceFileSafely(const std::string& path, const std::string& failure,
                       const std::function<void(const std::string& temporary)>& write,
                       const std::function<void(const std::filesystem::path& target)>& beforeReplace = {});

// A hidden file of a unique name in `folder` ("." + `stem` + "-XXXXXX"),
// made empty with mode 0600 and removed when the object goes unless it is
// released. Failures are an EFileReplaceError of `failure` and the reason.
class TUniqueTemporaryFile {
public:
    TUniqueTemporaryFile(const std::filesystem::path& folder, const std::string& stem, const std::string& failure);
    ~TUniqueTemporaryFile();
    TUniqueTemporaryFile(const TUniqueTemporaryFile&) = delete;
    TUniqueTemporaryFile& operator=(const TUniqueTemporaryFile&) = delete;
    const std::string& Path() const { return path_; }
    // Keeps the file (it was renamed away or is wanted).
    void Release() { path_.clear(); }

private:
    std::string path_;
};
