#pragma once
// The project file a host has open: a model file or a packed project
// (".Lumo4", ".Rimo9": a zip holding "LumoIntf.Kiro"). One host at a time:
// the file is locked from loading to saving (a lock the system drops when the
// process ends, so a killed host never blocks the next), and a save never
// replaces a file that changed on disk since it was loaded.

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "KiroIntf.h"
#include "PavoIntf.h"

// The project is held by another program, or changed behind the host's back.
class ELumo4ProjectInUse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TLumo4ProjectFile {
public:
    // Locks the file and loads it. A project another host holds is refused,
    // naming it, before anything is read or written.
    TLumo4ProjectFile(IPavoRegistry* registry, const std::string& path);
    // Releases the lock.
    ~TLumo4ProjectFile();
    TLumo4ProjectFile(const TLumo4ProjectFile&) = delete;
    TLumo4ProjectFile& operator=(const TLumo4ProjectFile&) = delete;

    const std::string& Path() const { return path_; }
    bool Packed() const { return packed_; }
    ComPtr<IKiroModel> Model() const { return model_; }

    // Saves the model where it was loaded from, packed again when it was
    // packed, replacing the file in one step (ReplaceFileSafely,
    // FileReplace.h). Refused, with the file left as it is, when the file on
    // disk is no longer the one loaded. The lock ends with the save: a
    // project is saved once.
    void Save();

private:
    struct TFileStamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
    };
    void Lock();
    void CheckUnchanged(const std::string& target) const;

    IPavoRegistry* registry_;
    std::string path_;
    int fd_ = -1;
    bool packed_ = false;
    TFileStamp loaded_;
    ComPtr<IKiroModel> model_;
};

// Saves `model` as a packed project at `path`, as ReplaceFileSafely does;
// `beforeReplace` runs just before the new file takes the target's place.
// Failures name `path`, never a hidden file of the save.
void SaveLumo4PackedProject(IKiroModel* model, const std::string& path,
                            const std::function<void(const std::filesystem::path& target)>& beforeReplace = {});
