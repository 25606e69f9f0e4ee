#pragma once
// The host's zip operator for packed project files (".Lumo4", ".Rimo9",
// ".Tofa9"): zip archives that hold a model file.

#include <string>

#include "Lumo4Unpack.h"
#include "PavoIntf.h"
#include "Unknown.h"

// The name of the model file inside a packed project.
inline constexpr const char* kPackedModelName = "LumoIntf.Kiro";

// A packed project unpacked into a folder of its own.
struct ILumo4UnpackedProject : IUnknown {
    LUMO4_INTERFACE(ILumo4UnpackedProject, IUnknown, "{6D944AD2-8C82-4306-B3BD-8783BEE8795A}");
    virtual std::string GetFolder() = 0;
    // The project's model file: "LumoIntf.Kiro", else the only ".Kiro" file
    // at the top of the archive.
    virtual std::string GetModelPath() = 0;
};

struct ILumo4ZipFileOperator : IUnknown {
    LUMO4_INTERFACE(ILumo4ZipFileOperator, IUnknown, "{AF8EB151-2550-4D40-8B2F-1FC7634D55D8}");
    // Unpacks every entry of `archive` into `folder` (created when missing),
    // as Lumo4UnpackArchive does: the archive is checked whole first, and a
    // failure leaves nothing behind. Without `overwrite` an existing file is
    // an error too.
    virtual void UnpackFile(const std::string& folder, const std::string& archive, bool overwrite) = 0;
    // Unpacks `archive` into a new folder "Temp/{GUID}" of the program
    // folder. With `removeWhenReleased` the folder goes with the last
    // reference to the result; otherwise it stays. A failed unpack leaves
    // no folder.
    virtual ComPtr<ILumo4UnpackedProject> OpenFile(const std::string& archive, bool removeWhenReleased) = 0;
    // Packs the model file `modelPath` into `archive` as the project's model,
    // replacing `archive` as ReplaceFileSafely does (FileReplace.h).
    virtual void PackFile(const std::string& archive, const std::string& modelPath) = 0;
};

// Writes `file` anew as a packed project holding the model file
// `modelPath` as its model; failures are ELumo4ZipErrors of `failure` (which
// names the file the user saves) and the reason.
void Lumo4WriteProjectArchive(const std::string& file, const std::string& modelPath, const std::string& failure);

// The registry's zip operator, registered on first use.
ComPtr<ILumo4ZipFileOperator> GetZipFileOperator(IPavoRegistry* registry);
