#pragma once
// The rule XML of the mapping grid and the registries of rule classes.
//
// A rule element ("ExcelGridRule" in a rule file, "ExcelGrid" as the root of
// a document SaveGrid writes) lists the fields data columns can be mapped to
// and the record types data rows can have, each with its rule:
//
//   <ExcelGridRule AllowMultiFields="false" AllowMultiRecords="false">
//     <MappingFields>
//       <MappingField Name="编码" Code="Code" Visible="true" DataKind="0" ExtendInfo="">
//         <FieldMapRule ClassName="TAliasNameFieldMapRule" KeyNames="项目编码,编码"/>
//       </MappingField>
//     </MappingFields>
//     <MappingRecords>
//       <MappingRecord Name="清单项" Code="Item">
//         <RecordMapRule ClassName="TRegExprRecordMapRule" FieldName="Code" RegExpr="^\d{9}$"/>
//       </MappingRecord>
//     </MappingRecords>
//   </ExcelGridRule>
//
// Documents are parsed without DTDs and without entity expansion: a
// document that holds a DOCTYPE is refused.

#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "VelaExcelGridRules.h"

class TVelaExcelGrid;

// A rule class as the registries hold it: its name in rule files, the
// caption of its kind, and how to make an empty rule of it.
struct TMapRuleClass {
    std::string Name;
    std::string Caption;
    ComPtr<IUnknown> (*Create)() = nullptr;
};
using TMapRuleClasses = std::vector<TMapRuleClass>;

template <class Rule>
TMapRuleClass MapRuleClassOf() {
    return {Rule::kClassName, Rule::kCaption, [] { return ComPtr<IUnknown>(MakeCom<Rule>()->Identity()); }};
}

// The module-wide registries, holding the built-in classes in this order:
// field rules TNameFieldMapRule, TPairNameFieldMapRule,
// TAliasNameFieldMapRule; record rules TRegExprRecordMapRule,
// TRegExprsRecordMapRule, TLogicRegExprsRecordMapRule.
void RegisterFieldMapRule(const TMapRuleClass& ruleClass);
void RegisterRecordMapRule(const TMapRuleClass& ruleClass);
TMapRuleClasses GetFieldMapRuleClasses();
TMapRuleClasses GetRecordMapRuleClasses();

// Creates rules by class name and reads and writes rule elements. It holds
// no state; a derived factory can offer further rule kinds by overriding
// the two Create operations, which the loader calls.
class TExcelGridFactory {
public:
    virtual ~TExcelGridFactory() = default;

    // The first registered class whose name equals className ignoring case;
    // empty when none does. A class whose rules lack the interface raises
    // EMapRuleError.
    virtual ComPtr<IMapFieldRule> CreateFieldMapRule(const std::string& className) const;
    virtual ComPtr<IMapRecordRule> CreateRecordMapRule(const std::string& className) const;
    // The whole document, whose root must be "ExcelGrid" (ignoring case).
    virtual void LoadGrid(TVelaExcelGrid& grid, const pugi::xml_document* document) const;
    virtual std::unique_ptr<pugi::xml_document> SaveGrid(TVelaExcelGrid& grid) const;

    // Replaces the grid's fields, record types and switches by those of the
    // rule element. Nothing in the grid changes when the element cannot be
    // used: an unknown rule class, a record-type name with a comma, a blank,
    // a double quote or a control character raise EMapRuleError naming it.
    void LoadMappingFromXML(TVelaExcelGrid& grid, pugi::xml_node node) const;
    // Writes the grid's fields and record types into node, replacing its
    // children.
    void SaveMappingToXML(TVelaExcelGrid& grid, pugi::xml_node node) const;
};

// Reads a rule file; a file that cannot be read, is not well-formed XML or
// holds a DTD raises EMapRuleError naming the file.
std::unique_ptr<pugi::xml_document> LoadRuleDocument(const std::string& fileName);
// The same from text; sourceName names it in errors.
std::unique_ptr<pugi::xml_document> LoadRuleDocumentFromText(const std::string& text, const std::string& sourceName);
// The first element named "ExcelGridRule" (ignoring case), depth-first from
// the root; empty when there is none.
pugi::xml_node FindExcelGridRule(const pugi::xml_document& document);
