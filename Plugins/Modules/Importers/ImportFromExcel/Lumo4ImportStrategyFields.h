#pragma once
// Record and field routines the import strategies share.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "KiroIntf.h"
#include "KiroModel.h"
#include "Lumo4Common.h"
#include "Lumo4ImportDataStrategy.h"
#include "VelaNumbers.h"
#include "VelaText.h"

namespace strategy_fields {

inline constexpr const char* kRecordTypeField = "_RecordType";
inline constexpr const char* kExcelRowNoField = "_ExcelRowNo";
inline constexpr const char* kTitleType = "Title";
inline constexpr const char* kItemType = "Item";

// Whether a unit text may scale a quantity by its factor: not a number (a
// price taken into the unit column: "7143", "¥7,143.00") and not a label
// ("单位工程："). "100m3" and "m2" are units.
inline bool IsMeasureUnit(const std::string& unit) {
    std::string number = unit;
    if (CleanNumberText(number)) return false;
    const std::string_view text = TrimmedView(unit);
    return !text.ends_with(":") && !text.ends_with("\xEF\xBC\x9A");
}

// The factor of an item's unit text; 1 for a text that is no unit.
inline int UnitFactorOf(const std::string& unit) { return IsMeasureUnit(unit) ? GetUnitFactor(unit) : 1; }

inline bool IsTextType(TKiroDataType type) { return type == dtString || type == dtMemo; }

// Reads of a record's field (by position) that the walks over whole tables
// make; `own`, when given, is the platform's record behind `rec`, read in
// place for a field of texts (whose data type is a text's): its text is
// viewed where the record keeps it.
//
// GetAsStringAt of a field of texts, viewed in place or read into `buffer`.
inline std::string_view TextAt(IKiroRecord* rec, const TKiroRecord* own, int index, std::string& buffer) {
    if (own) return own->StoredText(index);
    buffer = rec->GetAsStringAt(index);
    return buffer;
}

// GetAsStringAt of a field whose data type is `type`, viewed in place where
// the record is the platform's own and the field one of texts.
inline std::string_view TextOfField(IKiroRecord* rec, int index, TKiroDataType type, std::string& buffer) {
    return TextAt(rec, IsTextType(type) ? TKiroRecord::Own(rec) : nullptr, index, buffer);
}

// A value the record checks count as missing: a null, or an empty text
// (the import table keeps an empty cell of a text column as empty text).
inline bool IsMissingAt(IKiroRecord* rec, const TKiroRecord* own, int index, TKiroDataType type) {
    if (!IsTextType(type)) return own ? own->CellIsNull(index) : rec->IsNullAt(index);
    return own ? own->StoredText(index).empty() : rec->IsEmptyAt(index);
}

// The text of a field, or the empty text when the record has no such field.
inline std::string TextOf(IKiroRecord* record, const char* name) {
    ComPtr<IKiroField> field = record->FindField(name);
    return field ? field->GetAsString() : std::string();
}

// An integer link or value; false when the field is missing or null.
inline bool FindInteger(IKiroRecord* record, const char* name, std::int64_t& value) {
    ComPtr<IKiroField> field = record->FindField(name);
    if (!field || field->IsNull()) return false;
    value = field->GetAsInteger();
    return true;
}

inline bool FindMapped(const TIdMap& map, std::int64_t key, std::int64_t& value) {
    const auto found = map.find(key);
    if (found == map.end()) return false;
    value = found->second;
    return true;
}

// Sets an integer field that the record may lack.
inline void SetIntegerIfPresent(IKiroRecord* record, const char* name, std::int64_t value) {
    if (ComPtr<IKiroField> field = record->FindField(name)) field->SetAsInteger(value);
}

// "What" the failure names: a text, or a function giving it (called only
// when the value is not finite).
template <class What>
inline void RequireFinite(double value, What&& what) {
    if (std::isfinite(value)) return;
    if constexpr (std::is_invocable_v<What>) throw EImportDataError(std::string(what()) + "的结果超出数值范围");
    else throw EImportDataError(std::string(what) + "的结果超出数值范围");
}

// What a quantity scaled by its unit's factor is called when it overflows
// (the cleaned quantity text, the unit text).
inline constexpr const char* kMsgQuantityByUnit = "数量[%s]乘以单位[%s]的系数";

}  // namespace strategy_fields
