#pragma once
// The defined names and external references of a BIFF8 workbook in record
// form (NAME, EXTERNSHEET, SUPBOOK, EXTERNNAME, EXTERNCOUNT). Nothing
// resolves them: cell texts never show formula text.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// An EXTERNNAME record before any SUPBOOK record.
class ENameDefsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TCustomName {
public:
    virtual ~TCustomName() = default;
    uint16_t Options = 0;
    std::string NameText;  // UTF-8
    std::vector<uint8_t> Definition;  // formula token bytes
    uint32_t DefinitionSize() const { return static_cast<uint32_t>(Definition.size()); }
};

class TWorkbookName : public TCustomName {
public:
    uint16_t ExternSheetIndex = 0;
    uint16_t TabIndex = 0;  // 0 workbook-wide, else the 1-based sheet
};

class TExternName : public TCustomName {};

struct TExternSheet {
    uint16_t SupBookIndex = 0, FirstSheet = 0, LastSheet = 0;
    bool operator==(const TExternSheet&) const = default;
};

class TSupBook {
public:
    // The encoded file name (UTF-8), or for the workbook itself and for
    // add-in functions the two marker bytes ("\x01\x04", "\x01\x3A").
    std::string FileName;
    std::vector<std::string> SheetNames;
    std::vector<std::unique_ptr<TExternName>> ExternNames;
};

class TNameDefs {
public:
    int32_t AddName(uint16_t options, uint16_t externSheetIndex, const uint8_t* definition,
                    uint32_t definitionSize, const std::string& nameText, uint16_t tabIndex);
    int32_t AddExternSheet(uint16_t supBookIndex, uint16_t firstSheet, bool noReuse,
                           uint16_t lastSheet);
    int32_t AddSupBook(const std::string& fileName, const std::vector<std::string>& sheetNames = {});
    // Raises ENameDefsError "No SUPBOOK for EXTERNNAME" when there is no supbook.
    int32_t AddExternName(uint16_t options, const std::string& nameText, const uint8_t* definition,
                          uint32_t definitionSize);
    void Clear();

    int32_t NameCount() const { return static_cast<int32_t>(Names.size()); }
    const TWorkbookName& Name(int32_t index) const { return *Names.at(static_cast<size_t>(index)); }
    TWorkbookName& Name(int32_t index) { return *Names.at(static_cast<size_t>(index)); }
    const TExternSheet& ExternSheet(int32_t index) const {
        return *ExternSheets.at(static_cast<size_t>(index));
    }
    const TSupBook& SupBook(int32_t index) const { return *SupBooks.at(static_cast<size_t>(index)); }

    std::vector<std::unique_ptr<TWorkbookName>> Names;
    std::vector<std::unique_ptr<TExternSheet>> ExternSheets;
    std::vector<std::unique_ptr<TSupBook>> SupBooks;
    uint16_t ExternCount = 0;
};
