#pragma once
// What both project-file imports share: their texts and failures, the
// opening of a source project, the fix-ups that run after each transfer, and
// the record routines both importers call.

#include <stdexcept>
#include <string>

#include "KiroIntf.h"
#include "PavoIntf.h"
#include "Lumo4BuildPolicy.h"
#include "VelaIntKeyHash.h"

// A source project whose records do not hold together (a record names one
// the file lacks, or one that was not copied exactly once): names the source
// record; the import then fails as a whole.
class EProjFileDataError : public std::runtime_error {
public:
    EProjFileDataError(IKiroRecord* record, const std::string& why);
};

// The texts the project-file imports show.
// A failed import, with its cause in the "%s" on the next line.
inline constexpr const char* kImportFailedFormat =
    "导入失败！如果导入的是不同版本的工程文件，请先升级到当前版本！\n\r详细信息: %s";
inline constexpr const char* kOtherNormDBText = "定额库不同，请重新选择！";
// The file, then why it could not be opened.
inline constexpr const char* kCannotOpenFileFormat = "无法打开工程文件“%s”：%s";
inline constexpr const char* kLumoFileFilter = "Lumo4工程文件|*.Lumo4|所有文件|*.*";

// kImportFailedFormat with `cause`.
std::string ImportFailedText(const std::string& cause);
// The text of kCannotOpenFileFormat for `fileName` and `reason`.
std::string CannotOpenFileText(const std::string& fileName, const std::string& reason);
// The source project `fileName` of either import, opened by its content
// whatever its name: a model file is read as it stands, any other file is
// unpacked as a packed project (its unpacked copy goes once the model is
// read). None, the user told why the file cannot be opened, when it is
// neither or its option table names no norm library ("NormDBID").
ComPtr<IKiroModel> OpenSourceProject(IPavoRegistry* registry, const std::string& fileName);

// Equal when trimmed, without regard to case; else when one trimmed text
// occurs inside the other. An empty trimmed text occurs inside nothing.
bool TextsMatch(const std::string& a, const std::string& b);
// Links the organisation-measure fee rows to the measure items they describe.
void LinkOrganizeMeasureFeeItems(IKiroModel* model, bool onlyUnlinked);
// "CostTypeID" 1, neither a delta nor a percentage resource.
bool IsPlainLaborResource(IKiroRecord* res);
// The project's labour budget rate into its plain labour resources.
void ApplyLaborBudgetRate(IKiroModel* model, const TLumo4BuildPolicy& policy);

class TImportFunctions {
public:
    TImportFunctions() = delete;
    // The host's norm-item type adjustment of every measure norm item, when
    // the measure items have a "Factor".
    static void AdjustMeasureNormItemTypes(IKiroModel* model, IUnknown* normDBs);
    // The market rate of every resource without balance, by the project's
    // "BalanceCalcStyle".
    static void BalanceResources(IKiroModel* model);
    // What both imports do to the project once the records are in: the host's
    // norm codes, the measure fee links, the measure norm-item types, the
    // resources' balance and the labour budget rate.
    static void FixUpTransferredRecords(IPavoExtension* ext, IKiroModel* model, const TLumo4BuildPolicy& policy);
};

// Whether `rec` is a copy this import made: its ID is a value of `map`.
bool IsImportedRecord(IKiroRecord* rec, const TIntKeyHash& map);
// The old ID in `fieldName` becomes the ID of its copy; an old ID without a
// copy becomes null.
void RemapIDField(IKiroRecord* rec, const std::string& fieldName, const TIntKeyHash& map);
// RemapIDField by the field's position (-1: the record has no such field).
void RemapIDFieldAt(IKiroRecord* rec, int index, const TIntKeyHash& map);
// The main-norm links of the measure norm items this import made: a link to
// a bill norm item through `fbfxMap`, else one to a measure norm item
// through `csxmMap`.
void RemapMeasureMainNormItemIDs(IKiroModel* model, const TIntKeyHash& fbfxMap, const TIntKeyHash& csxmMap);

// The two importers' ways of copying one field.
enum class TFieldTransferVariant {
    SameKind,  // a failing expression copy keeps the field; an expression takes a plain text as expression
    NormItem,  // a failing expression copy fails the import; an expression takes a plain text as text
};
// Copies `fieldName` from `src` to `dest`. A reference (a link field, or any
// field when `linkedTable` names its table) is copied only when the linked
// table holds the record it names, else it becomes null.
void TransferFieldValue(IKiroRecord* dest, IKiroRecord* src, const std::string& fieldName,
                        const std::string& linkedTable, TFieldTransferVariant variant);
// The gross-rate template of a copied record: the source's when the project
// has it, else the project's default for the record's group. The same-kind
// variant also clears a bill item's inner template first.
void SetGrossRateTempletOf(IKiroRecord* dest, IKiroRecord* src, IKiroTable* grossRateTempletDict,
                           IKiroPropTable* options, TFieldTransferVariant variant);
// The trade summary the norm library gives the norm item `rec` (by its
// "DBID" and "DBItemID"), when `tradeSummaries` holds it; false otherwise.
bool LibraryTradeSummaryID(IPavoRegistry* registry, IKiroRecord* rec, IKiroTable* tradeSummaries, std::int64_t& id);

// Reads the field's integer, sets it null and writes the integer back (the
// host's way of making a field's value count as written by this import).
void ResetField(IKiroRecord* rec, const std::string& fieldName);
