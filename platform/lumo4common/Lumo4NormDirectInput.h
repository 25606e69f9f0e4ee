#pragma once
// The host's norm direct-input service: enters one norm item of the
// project's norm library into a record by its code.
//
// The stand-in reads the library from the program folder: the model file
// "NormDB/<NormDBID>.Kiro", whose table "NormItem" holds the library's
// items ("Code", "Description", "Unit"); the project's norm-library id is
// the open project's option "NormDBID". A code may also name a library and
// an item of it directly, as "[DBID].[DBItemID]" (the item's record id).

#include <cstdint>
#include <string>

#include "KiroIntf.h"
#include "PavoIntf.h"

struct ILumo4NormDirectInput : IUnknown {
    LUMO4_INTERFACE(ILumo4NormDirectInput, IUnknown, "{648B29AB-B803-4D84-8507-DC991DAE84A0}");
    // The norm library the service reads (0: the open project names none).
    virtual std::int64_t GetNormDBID() = 0;
    // Whether the library holds an item of this code (or the named library
    // the item of a "[DBID].[DBItemID]" code).
    virtual bool HasLibraryItem(const std::string& code) = 0;
    // Fills the norm item from the library's item of `code` ("Code",
    // "Description", "Unit", "DBID" (the item's library), "DBItemID" and
    // "NormItemType" 0, those the record has); false, changing nothing, when
    // there is no such item. A library that cannot be read is an EKiroError
    // naming it.
    virtual bool InputNormItem(IKiroRecord* record, const std::string& code, bool withDetails) = 0;
};

// The service's identifier follows the registry's system prefix.
inline constexpr const char* kNormDirectInputSuffix = ".commonUtils.NormDirectInput";

// The program folder's "NormDB/", one model file "<id>.Kiro" per norm
// library: the host's norm-library list and the direct-input service read
// the same files.
std::string NormLibraryFolder();

// The library file of a norm library: "NormDB/<id>.Kiro" in the program folder.
std::string NormLibraryPath(std::int64_t normDBID);

// Registers the stand-in service under PatchSysEPID(registry,
// kNormDirectInputSuffix); it reads the open project of `registry`.
void RegisterNormDirectInputService(IPavoRegistry* registry);
