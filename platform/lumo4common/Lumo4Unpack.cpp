/*
 * Unpacks a zip archive in two phases: the entries are read and checked first, and writing starts
 * after all of them have passed. Lumo4UnpackArchive runs one TUnpack, whose Run fixes the order of
 * the steps. The entry list built by ReadEntries carries the state from step to step: the checks
 * read it, Extract notes a temporary file in it, and the final renames turn the temporary files
 * into targets. Refusals are exceptions, and one thrown after writing has begun passes through
 * RemoveWhatWasWritten, which works from the recorded temporaries, files and folders.
 */
#include "Lumo4Unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "SystemSettings.h"

namespace fs = std::filesystem;

// With a failed zip_open there is no archive to ask for the reason, so the message is built from
// the bare error code in a zip_error_t of its own.
TLumo4Zip Lumo4OpenZip(const std::string& path, int flags) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), flags, &error);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        // Copied into a string because zip_error_fini frees the text that zip_error_strerror
        // returns.
        const std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        throw ELumo4ZipError("Cannot open archive \"" + path + "\": " + why);
    }
    return TLumo4Zip(z);
}

namespace {

// One archive entry. ReadEntries fills everything but `temporary`, which Extract sets. A folder
// entry keeps size 0 and an empty `temporary`.
struct TEntry {
    zip_uint64_t index = 0;
    std::string name;                // as the archive gives it
    std::vector<std::string> parts;  // the path below the folder
    bool folder = false;
    zip_uint64_t size = 0;  // declared
    fs::path target;
    fs::path temporary;  // the file written, renamed to `target` at the end
};

// The first `count` parts as one key: {"a","b","c"} with count 2 gives "a/b". `count` must not
// exceed the number of parts.
std::string Joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string key;
    for (std::size_t i = 0; i < count; ++i) key += (i ? "/" : "") + parts[i];
    return key;
}

// The work and the state of a single unpack. The lists fill up during Run and are not reset, so
// each archive needs an object of its own.
class TUnpack {
public:
    TUnpack(const std::string& folder, const std::string& archive, bool overwrite)
        : archive_(archive), base_(fs::absolute(folder).lexically_normal()), overwrite_(overwrite) {
        // A trailing slash survives normalisation as an empty file name: "/x/y/" becomes "/x/y"
        // here, so that parent_path in MakeBase steps to the real parent and not to the same
        // folder again.
        if (!base_.has_filename()) base_ = base_.parent_path();
    }

    void Run() {
        std::error_code error;
        // With an error code passed in, a path that cannot be examined gives false, not an
        // exception, and is reported as not found as well.
        if (!fs::is_regular_file(archive_, error)) throw ELumo4ZipError("Archive not found: \"" + archive_ + "\"");
        // ZIP_CHECKCONS makes libzip compare the archive's headers with each other and fail on a
        // mismatch, before any entry is looked at.
        zip_ = Lumo4OpenZip(archive_, ZIP_RDONLY | ZIP_CHECKCONS);
        ReadEntries();
        CheckEntriesAgainstEachOther();
        // Last of the checks, still outside the try block: up to here nothing has been written, so
        // a refusal needs no cleanup.
        for (const TEntry& e : entries_) CheckOnDisk(e);
        try {
            MakeBase();
            for (TEntry& e : entries_) {
                // A file's last part is its own name and is not made as a folder: the file
                // "a/b/c.txt" asks for 2 folders, the folder entry "a/b/" also for 2.
                MakeFolders(e, e.folder ? e.parts.size() : e.parts.size() - 1);
                if (!e.folder) Extract(e);
            }
            // Renaming waits until every entry has been extracted, so a damaged entry late in the
            // archive is found while the targets are still untouched.
            for (TEntry& e : entries_) {
                if (e.folder) continue;
                // Asked before the rename, since afterwards the target exists in any case.
                // symlink_status also counts a link that leads nowhere as existing.
                const bool existed = fs::exists(fs::symlink_status(e.target));
                fs::rename(e.temporary, e.target);
                // The temporary name is gone after the rename; clearing it keeps the cleanup from
                // deleting whatever may bear that name later.
                e.temporary.clear();
                if (!existed) files_.push_back(e.target);
            }
        } catch (...) {
            RemoveWhatWasWritten();
            throw;
        }
    }

private:
    // `why` continues the sentence that begins with the archive's name, so it starts with a verb.
    // The function does not return, which the callers rely on when they go on without an else.
    [[noreturn]] void Refuse(const std::string& why) const { throw ELumo4ZipError("Archive \"" + archive_ + "\" " + why); }

    // Splits an entry name into the parts below the folder. Backslashes count as slashes, and
    // empty and "." parts are dropped, so "a\b//./c" gives {"a","b","c"}. Different spellings of
    // one path thus end as equal parts, which the duplicate check needs.
    std::vector<std::string> Parts(std::string name) const {
        const std::string original = name;
        auto refuse = [&](const char* why) { Refuse("holds the unsafe entry \"" + original + "\" (" + why + ")"); };
        for (char& c : name)
            if (c == '\\') c = '/';
        if (name.empty()) refuse("no name");
        if (name[0] == '/') refuse("absolute name");
        // Catches drive names such as "C:x"; any name with a colon in second place is refused.
        if (name.size() >= 2 && name[1] == ':') refuse("absolute name");
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (;;) {
            const std::size_t slash = name.find('/', start);
            const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (part == "..") refuse("name holds \"..\"");
            if (!part.empty() && part != ".") parts.push_back(part);
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        if (parts.empty()) refuse("names the folder itself");
        return parts;
    }

    void ReadEntries() {
        const TSystemSettings& limits = SystemSettings();
        const zip_int64_t count = zip_get_num_entries(zip_.get(), 0);
        if (count < 0) Refuse("cannot be read: " + std::string(zip_strerror(zip_.get())));
        // The cast cannot change the number, as a negative count was refused just above.
        if (static_cast<zip_uint64_t>(count) > limits.unpackMaxEntries)
            Refuse("holds " + std::to_string(count) + " entries, more than the limit of " +
                   std::to_string(limits.unpackMaxEntries) + " entries");
        zip_uint64_t total = 0;
        for (zip_int64_t i = 0; i < count; ++i) {
            TEntry e;
            e.index = static_cast<zip_uint64_t>(i);
            zip_stat_t st;
            zip_stat_init(&st);
            // The name comes back as UTF-8, with its encoding guessed where the archive does not
            // mark it. An entry without a name in its record is refused like one that cannot be
            // read.
            if (zip_stat_index(zip_.get(), e.index, ZIP_FL_ENC_GUESS, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
                Refuse("cannot be read: " + std::string(zip_strerror(zip_.get())));
            e.name = st.name;
            e.parts = Parts(e.name);  // refuses an empty name
            e.folder = e.name.back() == '/' || e.name.back() == '\\';
            e.target = base_;
            for (const std::string& part : e.parts) e.target /= part;
            if (!e.folder) {
                // Without a declared size the entry may take the whole cap.
                e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : limits.unpackMaxEntryBytes;
                if (e.size > limits.unpackMaxEntryBytes)
                    Refuse("holds the entry \"" + e.name + "\" of " + std::to_string(e.size) +
                           " bytes, more than the limit of " + std::to_string(limits.unpackMaxEntryBytes) + " bytes for one entry");
                total += e.size;
                // Compared after each addition, so reading stops at the first entry that takes the
                // sum over the limit. Folders add nothing.
                if (total > limits.unpackMaxTotalBytes)
                    Refuse("unpacks to more than the limit of " + std::to_string(limits.unpackMaxTotalBytes) + " bytes in all");
            }
            entries_.push_back(std::move(e));
        }
    }

    // Keys are the joined parts, not the raw names, so "a/b" and "a\b" collide, and so do the file
    // "a" and the folder "a/". Letter case counts.
    void CheckEntriesAgainstEachOther() const {
        std::map<std::string, const TEntry*> byKey;
        for (const TEntry& e : entries_) {
            const auto [it, fresh] = byKey.emplace(Joined(e.parts, e.parts.size()), &e);
            if (!fresh) Refuse("holds \"" + e.name + "\" twice (also as \"" + it->second->name + "\")");
        }
        // A second pass over the finished map, because the file "a" may come after "a/b" in the
        // archive. For "a/b/c" the keys "a" and "a/b" are looked up; an explicit folder entry
        // there is fine.
        for (const TEntry& e : entries_)
            for (std::size_t n = 1; n < e.parts.size(); ++n) {
                const auto it = byKey.find(Joined(e.parts, n));
                if (it != byKey.end() && !it->second->folder)
                    Refuse("holds the file \"" + it->second->name + "\" where the folder of \"" + e.name + "\" must go");
            }
    }

    // What is on disk already: folders on the way must be real folders (no
    // links), and the target must not be replaced unless allowed.
    void CheckOnDisk(const TEntry& e) const {
        // status follows links, so the base folder itself may be a link to a folder; below it
        // symlink_status is used and links are refused.
        const fs::file_status baseStatus = fs::status(base_);
        if (fs::exists(baseStatus) && !fs::is_directory(baseStatus)) Refuse("cannot go into \"" + base_.string() + "\": no folder");
        fs::path p = base_;
        for (std::size_t i = 0; i < e.parts.size(); ++i) {
            p /= e.parts[i];
            const fs::file_status st = fs::symlink_status(p);
            if (!fs::exists(st) && !fs::is_symlink(st)) return;  // the rest is new
            const bool last = i + 1 == e.parts.size();
            if (fs::is_symlink(st)) {
                if (last && !e.folder && overwrite_) return;  // the link itself is replaced, never followed
                Refuse("entry \"" + e.name + "\" meets the link \"" + p.string() + "\"");
            }
            if (!last || e.folder) {
                if (!fs::is_directory(st)) Refuse("entry \"" + e.name + "\" needs a folder where \"" + p.string() + "\" is a file");
                continue;
            }
            if (fs::is_directory(st)) Refuse("entry \"" + e.name + "\" would replace the folder \"" + p.string() + "\"");
            if (!overwrite_) throw ELumo4ZipError("Unpacking \"" + archive_ + "\" would overwrite \"" + p.string() + "\"");
        }
    }

    // Collects the missing folders from the base upwards, then makes them from the top down. With
    // "/x" present and the base "/x/y/z", the list is z, y and the making order y, z. The break
    // ends the climb at the root, which is its own parent.
    void MakeBase() {
        std::vector<fs::path> missing;
        for (fs::path p = base_; !fs::exists(fs::symlink_status(p)); p = p.parent_path()) {
            missing.push_back(p);
            if (!p.has_relative_path()) break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) MakeFolder(*it);
    }

    void MakeFolder(const fs::path& p) {
        if (::mkdir(p.c_str(), 0777) != 0) {
            // Kept at once, because the calls that follow may change errno.
            const int why = errno;
            if (why == EEXIST) {
                const fs::file_status st = fs::symlink_status(p);
                // Someone else made the folder in the meantime. It is usable but not listed in
                // folders_, so a later failure does not remove it.
                if (fs::is_directory(st)) return;
            }
            Refuse("cannot make the folder \"" + p.string() + "\": " + std::strerror(why));
        }
        folders_.push_back(p);
    }

    // Looks at the disk again although CheckOnDisk has passed: earlier entries have made folders
    // since, and another process may have changed the tree.
    void MakeFolders(const TEntry& e, std::size_t count) {
        fs::path p = base_;
        for (std::size_t i = 0; i < count; ++i) {
            p /= e.parts[i];
            const fs::file_status st = fs::symlink_status(p);
            if (!fs::exists(st) && !fs::is_symlink(st)) MakeFolder(p);
            else if (fs::is_symlink(st) || !fs::is_directory(st))
                Refuse("entry \"" + e.name + "\" needs a folder where \"" + p.string() + "\" is not one");
        }
    }

    // Writes the entry into a new file of its own (made with O_EXCL, so no
    // link is followed), never more bytes than it declares.
    void Extract(TEntry& e) {
        // The temporary file lies in the target's own folder, so the later rename stays within one
        // file system. mkstemp writes the chosen name over the X's in `pattern`.
        std::string pattern = (e.target.parent_path() / ".unpack-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) Refuse("cannot be unpacked into \"" + e.target.parent_path().string() + "\": " + std::strerror(errno));
        // Recorded straight after creation, so that a failure in the steps below still lets the
        // cleanup find the file.
        e.temporary = pattern;
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        // mkstemp makes the file readable by its owner alone. fchmod does not apply the umask, so
        // it is taken off by hand: 022 gives mode 0644, as for an ordinarily created file.
        if (::fchmod(fd, 0666 & ~static_cast<mode_t>(ProcessUmask())) != 0) Refuse("cannot write \"" + e.target.string() + "\": " + std::strerror(errno));

        zip_file_t* file = zip_fopen_index(zip_.get(), e.index, 0);
        if (!file) Refuse("cannot be read at \"" + e.name + "\": " + zip_strerror(zip_.get()));
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> hold(file, zip_fclose);
        std::vector<char> buffer(1 << 16);
        zip_uint64_t written = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
            if (n < 0) Refuse("cannot be read at \"" + e.name + "\": " + zip_file_strerror(file));
            if (n == 0) break;
            written += static_cast<zip_uint64_t>(n);
            // The caps in ReadEntries were checked against declared sizes; stopping here, before
            // the write, makes them hold for the bytes that really come out.
            if (written > e.size)
                Refuse("holds more in \"" + e.name + "\" than the " + std::to_string(e.size) + " bytes it declares");
            // write may take part of the data: of 65536 bytes it may accept 40000, and the next
            // round offers the other 25536. An interrupted call is simply repeated.
            for (zip_int64_t done = 0; done < n;) {
                const ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) Refuse("cannot write \"" + e.target.string() + "\": " + std::strerror(errno));
                done += w;
            }
        }
    }

    // Files go before folders, and folders in reverse order of making, so children go before
    // parents. fs::remove deletes a folder only when it is empty, so one that holds something else
    // stays. Errors are ignored to let the original exception reach the caller.
    void RemoveWhatWasWritten() {
        std::error_code ignored;
        for (const TEntry& e : entries_)
            if (!e.temporary.empty()) fs::remove(e.temporary, ignored);
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) fs::remove(*it, ignored);
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) fs::remove(*it, ignored);
    }

    std::string archive_;
    fs::path base_;
    bool overwrite_;
    // Opened by Run and kept open until the object goes, since Extract reads the entries by index
    // from it.
    TLumo4Zip zip_;
    std::vector<TEntry> entries_;
    std::vector<fs::path> files_;    // made by this unpack, in order
    std::vector<fs::path> folders_;  // made by this unpack, in order
};

}  // namespace

void Lumo4UnpackArchive(const std::string& folder, const std::string& archive, bool overwrite) {
    // Exceptions of the file system library and others become an ELumo4ZipError naming the
    // archive. ELumo4ZipError is itself a std::exception, so it must be caught first or its
    // message would be wrapped a second time.
    try {
        TUnpack(folder, archive, overwrite).Run();
    } catch (const ELumo4ZipError&) {
        throw;
    } catch (const std::exception& e) {
        throw ELumo4ZipError("Cannot unpack archive \"" + archive + "\": " + e.what());
    }
}
