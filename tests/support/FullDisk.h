#pragma once
// A full disk for tests of saves: a small file system of the test's own
// where the machine lets a test mount one, else a limit on file sizes.

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>

// Files may grow to `bytes` at most while it lives (writing beyond fails
// with EFBIG instead of ending the process), as on a full disk.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int);
};

// Mounts a file system of `bytes` at the folder, seen by this process only
// (it moves into a mount namespace of its own, whose mounts go with it);
// false where the machine does not let it. Unmount with UnmountSmallDisk.
inline bool MountSmallDisk(const std::filesystem::path& folder, std::uintmax_t bytes) {
    static const bool privateMounts =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!privateMounts) return false;
    const std::string options = "size=" + std::to_string(bytes);
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

inline void UnmountSmallDisk(const std::filesystem::path& folder) { ::umount2(folder.c_str(), MNT_DETACH); }
