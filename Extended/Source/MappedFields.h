#pragma once
// The vocabularies of a mapping rule file: the fields a data column can be
// mapped to and the record types a data row can have.
//
// The rule interfaces are only named here; a field or record type keeps its
// rule alive through the rule's base interface, so this header does not need
// the rule classes. Construct with a pointer to the complete rule type:
//   auto* field = new TMappedField(rule.Get());   // rule: ComPtr<IMapFieldRule>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ComPtr.h"
#include "Unknown.h"

struct IMapFieldRule;
struct IMapRecordRule;

// Holds one reference to a rule through its base interface and hands out
// the typed pointer.
template <class I>
class TRuleReference {
public:
    TRuleReference() = default;
    TRuleReference(I* typed, IUnknown* identity) : typed_(typed), lifetime_(identity) {}
    I* Get() const { return typed_; }
    explicit operator bool() const { return typed_ != nullptr; }

private:
    I* typed_ = nullptr;
    ComPtr<IUnknown> lifetime_;
};

// One field that a data column can hold.
class TMappedField {
public:
    // Rule is required (assertion).
    template <class Rule>
    explicit TMappedField(Rule* rule)
        : TMappedField(TRuleReference<IMapFieldRule>(static_cast<IMapFieldRule*>(rule),
                                                     static_cast<IUnknown*>(rule))) {}
    explicit TMappedField(TRuleReference<IMapFieldRule> rule);
    TMappedField(const TMappedField&) = delete;
    TMappedField& operator=(const TMappedField&) = delete;

    IMapFieldRule* Rule() const { return rule_.Get(); }

    std::string Name;            // caption: row 0 and the field menu
    std::uint8_t DataKind = 0;   // 0 text, 1 number
    std::string Code;            // target field; records are asked by it
    bool Visible = true;         // takes part in recognition and the menu
    std::string ExtendInfo;      // carried for the rule file's saver

private:
    TRuleReference<IMapFieldRule> rule_;
};

// A list of fields. The owning list frees its fields; TRefMappedFields only
// refers to fields that another list owns.
class TMappedFields {
public:
    TMappedFields() : TMappedFields(true) {}
    virtual ~TMappedFields();
    TMappedFields(const TMappedFields&) = delete;
    TMappedFields& operator=(const TMappedFields&) = delete;

    bool OwnsObjects() const { return ownsObjects_; }

    // Appends; an owning list takes the field over.
    void Add(TMappedField* field);
    void Clear();
    int Count() const { return static_cast<int>(items_.size()); }
    // Raises the list index error outside 0 .. Count - 1.
    TMappedField* Items(int index) const;
    // Removes the first occurrence (freeing it when owning); false if absent.
    bool Remove(TMappedField* field);
    bool Contains(const TMappedField* field) const;
    bool HasFieldNamed(const std::string& name) const;

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

protected:
    explicit TMappedFields(bool ownsObjects) : ownsObjects_(ownsObjects) {}

private:
    std::vector<TMappedField*> items_;
    bool ownsObjects_;
};

class TRefMappedFields : public TMappedFields {
public:
    TRefMappedFields() : TMappedFields(false) {}
};

// One record type.
class TMappedRecord {
public:
    TMappedRecord() = default;
    template <class Rule>
    explicit TMappedRecord(Rule* rule)
        : TMappedRecord(TRuleReference<IMapRecordRule>(static_cast<IMapRecordRule*>(rule),
                                                       static_cast<IUnknown*>(rule))) {}
    explicit TMappedRecord(TRuleReference<IMapRecordRule> rule) : rule_(std::move(rule)) {}
    TMappedRecord(const TMappedRecord&) = delete;
    TMappedRecord& operator=(const TMappedRecord&) = delete;

    IMapRecordRule* Rule() const { return rule_.Get(); }

    const std::string& Name() const { return name_; }
    // The name is joined with others by "," in a row's record-type cell, so
    // it must not hold one (assertion); it is stored trimmed.
    void SetName(const std::string& name);

    std::string Code;  // stored in the import table ("Title", "Item", ...)

private:
    TRuleReference<IMapRecordRule> rule_;
    std::string name_;
};

// The owning list of record types, in rule-file order.
class TMappedRecords {
public:
    TMappedRecords() = default;
    ~TMappedRecords();
    TMappedRecords(const TMappedRecords&) = delete;
    TMappedRecords& operator=(const TMappedRecords&) = delete;

    void Add(TMappedRecord* record);
    void Clear();
    int Count() const { return static_cast<int>(items_.size()); }
    TMappedRecord* Items(int index) const;

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<TMappedRecord*> items_;
};
