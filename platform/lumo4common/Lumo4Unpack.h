#pragma once
// Unpacking a zip archive into a folder, safe against hostile archives: the
// zip operator's unpack (Lumo4ZipFile.h) and the fuzz test use it.

#include <zip.h>

#include <memory>
#include <stdexcept>
#include <string>

class ELumo4ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Unpacks every entry of `archive` into `folder` (created when missing).
// Every entry is checked against the others and against what is on disk
// before anything is written: a name that is absolute, holds "..", names
// the folder itself or a name taken twice, a file where a folder must go,
// a link on the way, an existing file (unless `overwrite`), and more
// entries or bytes than the caps of SystemSettings() allow. Links are never
// followed. A failure leaves nothing of the unpack behind (the folder made
// for it included) and is an ELumo4ZipError naming the archive.
void Lumo4UnpackArchive(const std::string& folder, const std::string& archive, bool overwrite);

// An open archive, discarded (never written back) when it goes.
struct TLumo4ZipDiscarder {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using TLumo4Zip = std::unique_ptr<zip_t, TLumo4ZipDiscarder>;
// Opens an archive with libzip's `flags`, or an ELumo4ZipError naming it.
TLumo4Zip Lumo4OpenZip(const std::string& path, int flags);
