#pragma once
// Small fixtures of the grid tests: fields with a stand-in rule, a grid on
// a window-less application, and sheets built in memory.

#include <memory>
#include <string>

#include "ComObject.h"
#include "MappedFields.h"
#include "VelaExcelGridRules.h"

// A field rule that never matches and reports when its last reference goes.
class TStandInRule final : public ComObject<IMapFieldRule> {
public:
    std::uint8_t Match(const TFieldRuleCells&, std::int32_t& row) override {
        row = -1;
        return 0;
    }

    explicit TStandInRule(bool* freed = nullptr) : freed_(freed) {}
    ~TStandInRule() override {
        if (freed_) *freed_ = true;
    }

private:
    bool* freed_;
};

inline TMappedField* NewField(const std::string& name, const std::string& code = "", bool* ruleFreed = nullptr) {
    auto* rule = new TStandInRule(ruleFreed);
    auto* field = new TMappedField(static_cast<IMapFieldRule*>(rule));
    field->Name = name;
    field->Code = code;
    return field;
}

// UTF-8 to UTF-16, for writing cells of sheets built in memory.
inline std::u16string Utf16(const std::string& text) {
    std::u16string wide;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<std::size_t>(length);
        if (cp >= 0x10000) {
            wide += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<char16_t>(cp);
        }
    }
    return wide;
}

inline TMappedRecord* NewRecordType(const std::string& name, const std::string& code) {
    auto* record = new TMappedRecord();
    record->SetName(name);
    record->Code = code;
    return record;
}
