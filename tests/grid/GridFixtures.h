#pragma once
// Small fixtures of the grid tests: fields with a stand-in rule, a grid on
// a window-less application, and sheets built in memory.

#include <memory>
#include <string>

#include "ComObject.h"
#include "MappedFields.h"

struct IStandInRule : IUnknown {
    LUMO4_INTERFACE(IStandInRule, IUnknown, "{6B1F8E2A-3C4D-4E5F-8A9B-0C1D2E3F4A5B}");
};

// A rule object that reports when its last reference goes. The grid tests
// never call a rule, so a plain reference-counted object stands in.
class TStandInRule final : public ComObject<IStandInRule> {
public:
    explicit TStandInRule(bool* freed = nullptr) : freed_(freed) {}
    ~TStandInRule() override {
        if (freed_) *freed_ = true;
    }

private:
    bool* freed_;
};

inline TMappedField* NewField(const std::string& name, const std::string& code = "", bool* ruleFreed = nullptr) {
    auto* rule = new TStandInRule(ruleFreed);
    // The typed pointer is only carried, never called.
    auto* field = new TMappedField(
        TRuleReference<IMapFieldRule>(reinterpret_cast<IMapFieldRule*>(rule), rule->Identity()));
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
