#pragma once
// What every importer needs of the project it imports into and of the host:
// the open project, its pricing mode, the update modes and norm-item types
// of its records, the host's after-import call, and the font of the
// importers' own dialogs.

#include <cstdint>
#include <stdexcept>

#include "ComPtr.h"
#include "KiroIntf.h"
#include "Lumo4Common.h"
#include "PavoIntf.h"

class TForm;

// A failure of an import whose text the user is shown as it stands.
class ELumo4ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one text of every importer run without an open project.
inline constexpr const char* kNoOpenProject = "没有打开的工程，不能导入";

// The open project's parameters, with a project model; raises
// ELumo4ImportError(kNoOpenProject) when there is none.
ComPtr<ILumo4ProjectParam> RequireProjectParam(IPavoExtension* ext);
// The open project's model; raises ELumo4ImportError(kNoOpenProject) when
// there is none.
ComPtr<IKiroModel> RequireOpenProject(IPavoExtension* ext);

// The project's pricing mode, its option "EstiType" (ILumo4ProjectParam's
// GetEstiType): by bills of quantities, by norm items, or by norm items laid
// out like a bill.
enum TPricingMode : std::uint8_t {
    kPricingModeBQ = 1,
    kPricingModeNorm = 2,
    kPricingModeImitatedBQ = 3,
};
// The names of the pricing modes, in their order (the import log's part
// name).
inline constexpr const char* kPricingModeNames[] = {"清单计价", "定额计价", "仿清单法"};
// The name of the open project's pricing mode; empty for an unknown mode.
std::string PricingModeName(IPavoExtension* ext);
// The pricing mode of the project's option "EstiType"; raises
// ELumo4ImportError with `unknownText` when the option is missing, null or
// not 1 to 3 (the whole integer is checked: 257 is no pricing mode), and
// with kNoOpenProject without a project.
TPricingMode ProjectPricingMode(IKiroModel* project, const char* unknownText);

// A takeoff preview row's update mode ("UpdateMode", "NormItemUpdateMode")
// against the import of the same file before: unchanged, new, or changed.
enum TUpdateMode : std::int64_t {
    kUpdateModeUnchanged = 0,
    kUpdateModeNew = 1,
    kUpdateModeChanged = 2,
};

// A norm item's "NormItemType": null or 0 is an item of a norm library, 1 a
// code the library does not know, entered as it stands; 100 and 200 are the
// project's own items, never taken over from a history project; 300 a
// resource entered as a norm item.
enum TNormItemType : std::int64_t {
    kNormItemTypeLibrary = 0,
    kNormItemTypeUnknownCode = 1,
    kNormItemTypeSupplementary = 100,
    kNormItemTypeOwn200 = 200,
    kNormItemTypeResource = 300,
};

// The sender the importers pass to the host's DoAfterExecute: an import.
inline constexpr int kAfterExecuteImport = 1;

// The font of the importers' own dialogs (Tahoma, height -11).
void SetImporterDialogFont(TForm& form);
