#pragma once
// One user-visible entry per defined name of the workbook.

#include "NameDefs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TAreaName {
public:
    std::string AreaName;  // UTF-8; "Area<n>" until the reader names it
    std::string NameDef;   // formula text; never produced here
    uint16_t Options = 0;
    uint16_t TabIndex = 0;
    std::vector<uint8_t> Definition;
    uint32_t DefinitionSize() const { return static_cast<uint32_t>(Definition.size()); }
    TWorkbookName* LinkedName = nullptr;
};

class TAreaNames {
public:
    TAreaName& Add();
    void Clear() { items_.clear(); }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TAreaName& Items(int32_t index) const { return *items_.at(static_cast<size_t>(index)); }

private:
    std::vector<std::unique_ptr<TAreaName>> items_;
    int32_t nextId_ = 0;
};
