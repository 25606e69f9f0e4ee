/*
 * Keeps the fields and record types of a mapping rule as raw pointers in the order they were
 * added. TMappedRecords frees its entries; TMappedFields does so only when built as owning, so a
 * field may stand in many referring lists but only once in one owning list. Lookups are linear
 * scans by pointer or name.
 */
#include "MappedFields.h"

#include <algorithm>

#include "GridAssert.h"
#include "ListIndexError.h"
#include "VelaText.h"

TMappedField::TMappedField(TRuleReference<IMapFieldRule> rule) : rule_(std::move(rule)) {
    VELA_GRID_ASSERT(rule_, "TMappedField needs a rule");
}

TMappedFields::~TMappedFields() { Clear(); }

void TMappedFields::Add(TMappedField* field) { items_.push_back(field); }

void TMappedFields::Clear() {
    // The list is emptied before the first delete, so code reached from a destructor, such as the
    // release of a rule, finds no pointer to a freed field here.
    std::vector<TMappedField*> items;
    items.swap(items_);
    if (ownsObjects_)
        for (TMappedField* field : items) delete field;
}

TMappedField* TMappedFields::Items(int index) const {
    if (index < 0 || index >= Count()) throw EListIndexError(index);
    return items_[index];
}

bool TMappedFields::Remove(TMappedField* field) {
    const auto it = std::find(items_.begin(), items_.end(), field);
    if (it == items_.end()) return false;
    items_.erase(it);
    if (ownsObjects_) delete field;
    return true;
}

bool TMappedFields::Contains(const TMappedField* field) const {
    return std::find(items_.begin(), items_.end(), field) != items_.end();
}

bool TMappedFields::HasFieldNamed(const std::string& name) const {
    return std::any_of(items_.begin(), items_.end(),
                       [&](const TMappedField* field) { return SameTextIgnoringCase(field->Name, name); });
}

void TMappedRecord::SetName(const std::string& name) {
    VELA_GRID_ASSERT(name.find(',') == std::string::npos, "record type names must not contain \",\"");
    name_ = TrimText(name);
}

TMappedRecords::~TMappedRecords() { Clear(); }

void TMappedRecords::Add(TMappedRecord* record) { items_.push_back(record); }

void TMappedRecords::Clear() {
    std::vector<TMappedRecord*> items;
    items.swap(items_);
    for (TMappedRecord* record : items) delete record;
}

TMappedRecord* TMappedRecords::Items(int index) const {
    if (index < 0 || index >= Count()) throw EListIndexError(index);
    return items_[index];
}
