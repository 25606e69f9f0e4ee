#pragma once
// Import strategies: write the import table ("ExcelTable", built from the
// ticked rows of the mapping grid) into the open project's tables of one
// import kind, and check rows and records of that kind.
//
// One object per import run (CreateImportDataPart) answers both interfaces;
// the dialog's row checks use one without models (CreateRowChecker).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "ComObject.h"
#include "ComPtr.h"
#include "KiroIntf.h"
#include "Lumo4BuildPolicy.h"
#include "Lumo4ImportExcelConst.h"
#include "PavoIntf.h"
#include "Unknown.h"

struct IVEGRecord;

// A failure that ends an import: a missing table, a page that cannot be
// cleared, a composition that cannot be copied. The run shows its text.
class EImportDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An internal consistency check of the import that failed; it names the
// source file and line.
class EImportAssertion : public std::logic_error {
public:
    EImportAssertion(const std::string& message, const char* file, int line);
    const std::string& File() const { return file_; }
    int Line() const { return line_; }

private:
    std::string file_;
    int line_;
};

[[noreturn]] void RaiseImportAssertion(const char* message, const char* file, int line);

#define LUMO4_IMPORT_ASSERT(cond, message)                                 \
    do {                                                                   \
        if (!(cond)) RaiseImportAssertion((message), __FILE__, __LINE__);  \
    } while (false)

// One note a strategy leaves for the import log: what it is about (a code,
// a row) and why.
struct ICustomerInfo : IUnknown {
    LUMO4_INTERFACE(ICustomerInfo, IUnknown, "{5D587337-A460-4F95-ACAE-F2FEB4D60786}");
    virtual std::string GetItemText() = 0;
    virtual std::string GetMessage() = 0;
    virtual void SetItemText(const std::string& text) = 0;
    virtual void SetMessage(const std::string& text) = 0;
};

// The notes of a strategy, in the order added.
struct ICustomerInfos : IUnknown {
    LUMO4_INTERFACE(ICustomerInfos, IUnknown, "{B37B5E40-41B0-44E8-90FE-3BA70AB001CA}");
    virtual int GetCount() = 0;
    // 0 <= index < GetCount() (an assertion).
    virtual ComPtr<ICustomerInfo> GetItem(int index) = 0;
    // A new, empty note; it is not added.
    virtual ComPtr<ICustomerInfo> NewInfo() = 0;
    virtual void Add(ICustomerInfo* info) = 0;
    // 0 <= index < GetCount() (an assertion).
    virtual void Delete(int index) = 0;
    // Deletes the first entry that is this object; nothing when none is.
    virtual void Remove(ICustomerInfo* info) = 0;
};

struct IImportDataFromExcel : IUnknown {
    LUMO4_INTERFACE(IImportDataFromExcel, IUnknown, "{95402341-2ACA-4DDC-AC1F-1B214E39FB55}");
    // Writes the import table into the project, all or nothing: inside the
    // project's update bracket and one transaction, rolled back when the
    // import fails (the exception then goes on to the caller). A row that
    // cannot be written is undone, skipped and left as a note.
    virtual void Execute() = 0;
    // The matching result and the history project of a bill-item import
    // matched with a history project.
    virtual void SetSourceModels(IKiroModel* matchModel, IKiroModel* historyModel) = 0;
    // The project's bill-library id, written into new items' "DBID".
    virtual void SetDBID(std::int32_t dbid) = 0;
    virtual ComPtr<ICustomerInfos> GetCustomerInfos() = 0;
};

struct IExcelRowChecker : IUnknown {
    LUMO4_INTERFACE(IExcelRowChecker, IUnknown, "{2BFCFFEA-4C72-4799-AC97-0717012A903E}");
    // Why a grid row cannot be imported: the reason IsRowInvalid finds
    // (empty for a valid or unrecognised row).
    virtual void GetRowError(IVEGRecord* row, std::string& msg) = 0;
    virtual bool IsRowInvalid(IVEGRecord* row) = 0;
    // What is wrong with a record of the import table after the import
    // (empty: nothing). firstFieldName is the first name of the check list.
    virtual void CheckRecord(std::string& firstFieldName, IKiroRecord* rec, std::string& msg) = 0;
    virtual void GetKindCaption(std::string& caption) = 0;
};

// The strategy of `kind` on the open project and the import table; none for
// a kind this build has no strategy for.
ComPtr<IImportDataFromExcel> CreateImportDataPart(IPavoExtension* ext, IKiroModel* projectModel,
                                                  IKiroModel* excelModel, std::uint8_t kind,
                                                  const TLumo4BuildPolicy& policy);
// The row checks of `kind` (0 to 6), on no model; none outside 0 to 6.
ComPtr<IExcelRowChecker> CreateRowChecker(IPavoExtension* ext, std::uint8_t kind, const TLumo4BuildPolicy& policy);
