/*
 * Appends names and external references to the lists of TNameDefs and returns zero-based
 * positions, which Name, ExternSheet and SupBook take back. Extern names are the exception: they
 * go into the supbook added last, so one must exist first.
 */
#include "NameDefs.h"

namespace {

void FillName(TCustomName& name, uint16_t options, const std::string& text,
              const uint8_t* definition, uint32_t definitionSize) {
    name.Options = options;
    name.NameText = text;
    // The bytes are copied, so the caller keeps its buffer; a null pointer or zero size leaves
    // Definition empty.
    if (definition && definitionSize > 0) name.Definition.assign(definition, definition + definitionSize);
}

}  // namespace

int32_t TNameDefs::AddName(uint16_t options, uint16_t externSheetIndex, const uint8_t* definition,
                           uint32_t definitionSize, const std::string& nameText, uint16_t tabIndex) {
    auto name = std::make_unique<TWorkbookName>();
    FillName(*name, options, nameText, definition, definitionSize);
    name->ExternSheetIndex = externSheetIndex;
    name->TabIndex = tabIndex;
    Names.push_back(std::move(name));
    return NameCount() - 1;
}

int32_t TNameDefs::AddExternSheet(uint16_t supBookIndex, uint16_t firstSheet, bool noReuse,
                                  uint16_t lastSheet) {
    const TExternSheet entry{supBookIndex, firstSheet, lastSheet};
    // Without noReuse, adding {0, 1, 1} twice to an empty list gives 0 both times; with it, 0 and
    // then 1.
    if (!noReuse)
        for (size_t i = 0; i < ExternSheets.size(); ++i)
            if (*ExternSheets[i] == entry) return static_cast<int32_t>(i);
    ExternSheets.push_back(std::make_unique<TExternSheet>(entry));
    return static_cast<int32_t>(ExternSheets.size()) - 1;
}

int32_t TNameDefs::AddSupBook(const std::string& fileName, const std::vector<std::string>& sheetNames) {
    // Only a book stored without sheet names can match, so the same file added twice with sheets
    // gets two entries.
    for (size_t i = 0; i < SupBooks.size(); ++i)
        if (SupBooks[i]->SheetNames.empty() && SupBooks[i]->FileName == fileName)
            return static_cast<int32_t>(i);
    auto book = std::make_unique<TSupBook>();
    book->FileName = fileName;
    book->SheetNames = sheetNames;
    SupBooks.push_back(std::move(book));
    return static_cast<int32_t>(SupBooks.size()) - 1;
}

int32_t TNameDefs::AddExternName(uint16_t options, const std::string& nameText,
                                 const uint8_t* definition, uint32_t definitionSize) {
    if (SupBooks.empty()) throw ENameDefsError("No SUPBOOK for EXTERNNAME");
    auto name = std::make_unique<TExternName>();
    FillName(*name, options, nameText, definition, definitionSize);
    auto& names = SupBooks.back()->ExternNames;
    names.push_back(std::move(name));
    // The index counts within this supbook, so it restarts at 0 for the next one.
    return static_cast<int32_t>(names.size()) - 1;
}

// Indexes and references handed out before are invalid afterwards.
void TNameDefs::Clear() {
    Names.clear();
    ExternSheets.clear();
    SupBooks.clear();
    ExternCount = 0;
}
