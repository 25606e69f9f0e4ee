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
    std::uint8_t Match(const std::vector<std::string>&, std::int32_t& row) override {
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

inline TMappedRecord* NewRecordType(const std::string& name, const std::string& code) {
    auto* record = new TMappedRecord();
    record->SetName(name);
    record->Code = code;
    return record;
}
