/*
 * Turns rule XML into the grid's fields and record types and back again. The document loaders
 * parse text and refuse a DOCTYPE, and LoadGrid or FindExcelGridRule picks the rule element.
 * LoadMappingFromXML then asks the virtual Create operations for each rule by class name, lets the
 * rule read its own settings and hands the results over at the end. Saving walks the grid's lists
 * and lets each rule write itself. The rule classes come from one shared registry, so a class has
 * to be registered before an element naming it is loaded.
 */
#include "ExcelGridFactory.h"

#include <fstream>
#include <sstream>

#include "GridAssert.h"
#include "VelaText.h"
#include "VelaExcelGrid.h"

namespace {

// Used with VELA_GRID_ASSERT, so a rule without IRuleMarshal shows up as EGridAssertion on saving,
// while loading reports the same lack as EMapRuleError.
constexpr const char* kUnmarshalableField =
    "存在不可以序列化的字段规则定义，如果要使用此方法，必须将此类实现接口IRuleMarshal";
constexpr const char* kUnmarshalableRecord =
    "存在不可以序列化的记录规则定义，如果要使用此方法，必须将此类实现接口IRuleMarshal";

// The built-in classes stand first and registrations are appended. As lookup takes the first
// matching name, a class registered later under a built-in name is never reached.
struct TRuleRegistries {
    TMapRuleClasses fieldRules{MapRuleClassOf<TNameFieldMapRule>(), MapRuleClassOf<TPairNameFieldMapRule>(),
                               MapRuleClassOf<TAliasNameFieldMapRule>()};
    TMapRuleClasses recordRules{MapRuleClassOf<TRegExprRecordMapRule>(), MapRuleClassOf<TRegExprsRecordMapRule>(),
                                MapRuleClassOf<TLogicRegExprsRecordMapRule>()};
};

// The module's one registry of rule classes, used on the host's one UI
// thread only (no lock).
TRuleRegistries& Registries() {
    // Built on first use, so a registration made during another unit's static initialization still
    // finds the built-in lists in place.
    static TRuleRegistries registries;
    return registries;
}

// Stops at the first matching name even when that rule lacks the interface: this raises instead of
// trying later entries. A name that nothing matches gives an empty pointer, which the loader turns
// into an error naming the field or record type.
template <class I>
ComPtr<I> CreateRule(const TMapRuleClasses& classes, const std::string& className, const char* interfaceName) {
    for (const TMapRuleClass& ruleClass : classes) {
        if (!SameTextIgnoringCase(ruleClass.Name, className)) continue;
        // Create hands out IUnknown so that field and record classes can share one registry type;
        // the interface wanted is asked for here.
        ComPtr<I> rule = ruleClass.Create().template As<I>();
        if (!rule) throw EMapRuleError("规则类\"" + ruleClass.Name + "\"没有实现接口" + interfaceName);
        return rule;
    }
    return {};
}

// A rule reads its settings through IRuleMarshal, so a class without it fails the load here;
// className serves only the error text.
template <class I>
ComPtr<IRuleMarshal> MarshalOf(I* rule, const char* className) {
    ComPtr<IRuleMarshal> marshal = ComPtr<I>(rule).template As<IRuleMarshal>();
    if (!marshal) throw EMapRuleError(std::string("规则类\"") + className + "\"没有实现接口IRuleMarshal");
    return marshal;
}

// A rule's settings; errors in them name the field or record type too.
void LoadRuleSettings(const ComPtr<IRuleMarshal>& marshal, pugi::xml_node ruleNode, const std::string& owner) {
    try {
        marshal->LoadFromXML(ruleNode);
    } catch (const EMapRuleError& e) {
        // The owner arrives already worded, such as 字段"编码", and the rule's own message follows it.
        // Other exception types pass through unchanged.
        throw EMapRuleError(owner + "的规则设置错误: " + e.what());
    }
}

// Record-type names are joined by "," in a row's record-type cell and read
// back from it as delimited text, which also splits at blanks and unquotes
// double quotes. A name without any of these reads back as itself whichever
// way the cell is read, so only such names are taken.
bool IsSafeRecordTypeName(const std::string& name) {
    // The cast matters where char is signed: the UTF-8 bytes of a name like 清单项 would be negative
    // there and count as control characters.
    for (char c : name)
        if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"') return false;
    return true;
}

// Reuses an attribute that is already there: saving removes only the node's children, so plain
// appending would give an element saved twice two attributes of one name.
void SetAttribute(pugi::xml_node node, const char* name, bool value) {
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) attribute = node.append_attribute(name);
    attribute = value;
}

// Leaves out comments and text between the elements. Element names are not looked at, so whatever
// element stands below MappingFields is read as a field.
std::vector<pugi::xml_node> ChildElements(pugi::xml_node node) {
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) children.push_back(child);
    return children;
}

// The first element below `root` named `name` (without regard to case), in
// document order. The walk keeps no stack of its own, so a file nested as
// deep as it likes cannot overflow the call stack.
pugi::xml_node FindElement(pugi::xml_node root, const char* name) {
    // Goes down where there is a first child, otherwise climbs until some node has a next sibling.
    // Below a in <a><b><c/></b><d/></a> it visits b, c and d; a itself is not tested.
    pugi::xml_node node = root.first_child();
    while (node) {
        if (node.type() == pugi::node_element) {
            if (SameTextAscii(node.name(), name)) return node;
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
        }
        while (node != root && !node.next_sibling()) node = node.parent();
        // Back at root, everything below it has been visited; going on would leave the subtree for
        // root's own siblings.
        if (node == root) break;
        node = node.next_sibling();
    }
    return {};
}

}  // namespace

void RegisterFieldMapRule(const TMapRuleClass& ruleClass) { Registries().fieldRules.push_back(ruleClass); }
void RegisterRecordMapRule(const TMapRuleClass& ruleClass) { Registries().recordRules.push_back(ruleClass); }
// Returns a copy: later registrations do not show in it, and changing it leaves the registry
// alone.
TMapRuleClasses GetFieldMapRuleClasses() { return Registries().fieldRules; }
TMapRuleClasses GetRecordMapRuleClasses() { return Registries().recordRules; }

ComPtr<IMapFieldRule> TExcelGridFactory::CreateFieldMapRule(const std::string& className) const {
    return CreateRule<IMapFieldRule>(GetFieldMapRuleClasses(), className, "IMapFieldRule");
}

ComPtr<IMapRecordRule> TExcelGridFactory::CreateRecordMapRule(const std::string& className) const {
    return CreateRule<IMapRecordRule>(GetRecordMapRuleClasses(), className, "IMapRecordRule");
}

// A null node fails the assertion before the grid is touched. A missing MappingFields or
// MappingRecords is no error: pugixml gives a null node without children, and that list of the
// grid ends up empty.
void TExcelGridFactory::LoadMappingFromXML(TVelaExcelGrid& grid, pugi::xml_node node) const {
    VELA_GRID_ASSERT(node, "no rule element");
    // Everything is read first and handed to the grid only when the whole
    // element could be used.
    std::vector<std::unique_ptr<TMappedField>> fields;
    for (pugi::xml_node element : ChildElements(node.child("MappingFields"))) {
        const std::string fieldName = element.attribute("Name").as_string();
        // May be null; its attributes then read as empty, so a field without this element looks up
        // the empty class name.
        const pugi::xml_node ruleNode = element.child("FieldMapRule");
        const std::string className = ruleNode.attribute("ClassName").as_string();
        ComPtr<IMapFieldRule> rule = CreateFieldMapRule(className);
        if (!rule) throw EMapRuleError("字段\"" + fieldName + "\"的规则类\"" + className + "\"不存在");
        LoadRuleSettings(MarshalOf(rule.Get(), className.c_str()), ruleNode, "字段\"" + fieldName + "\"");
        auto field = std::make_unique<TMappedField>(rule.Get());
        field->Name = fieldName;
        field->Code = element.attribute("Code").as_string();
        // A field without this attribute is visible; the others default to empty text or 0.
        field->Visible = element.attribute("Visible").as_bool(true);
        // Only the low byte is kept: 256 becomes 0 and -1 becomes 255.
        field->DataKind = static_cast<std::uint8_t>(element.attribute("DataKind").as_int() & 0xFF);
        field->ExtendInfo = element.attribute("ExtendInfo").as_string();
        fields.push_back(std::move(field));
    }
    std::vector<std::unique_ptr<TMappedRecord>> records;
    for (pugi::xml_node element : ChildElements(node.child("MappingRecords"))) {
        // Trimmed before the checks, so blanks around a name are dropped while a blank inside it
        // is refused.
        const std::string recordName = TrimText(element.attribute("Name").as_string());
        // IsSafeRecordTypeName refuses the comma too, but its message speaks only of blanks,
        // quotes and control characters.
        if (recordName.find(',') != std::string::npos)
            throw EMapRuleError("记录类型名称\"" + recordName + "\"不可以包含逗号");
        if (!IsSafeRecordTypeName(recordName))
            throw EMapRuleError("记录类型名称\"" + recordName + "\"不可以包含空格、引号或控制字符");
        const pugi::xml_node ruleNode = element.child("RecordMapRule");
        const std::string className = ruleNode.attribute("ClassName").as_string();
        ComPtr<IMapRecordRule> rule = CreateRecordMapRule(className);
        if (!rule) throw EMapRuleError("记录类型\"" + recordName + "\"的规则类\"" + className + "\"不存在");
        LoadRuleSettings(MarshalOf(rule.Get(), className.c_str()), ruleNode, "记录类型\"" + recordName + "\"");
        auto record = std::make_unique<TMappedRecord>(rule.Get());
        record->SetName(recordName);
        record->Code = element.attribute("Code").as_string();
        records.push_back(std::move(record));
    }

    // Nothing from here on depends on the XML being usable. The mappings are cleared while the old
    // fields are still in the grid, so keep this call ahead of Fields.Clear.
    grid.ClearFieldMappings();
    grid.Fields.Clear();
    grid.Records.Clear();
    grid.AllowMultiFields = node.attribute("AllowMultiFields").as_bool();
    grid.AllowMultiRecords = node.attribute("AllowMultiRecords").as_bool();
    // release passes ownership to the grid's lists, in the order of the elements.
    for (auto& field : fields) grid.Fields.Add(field.release());
    for (auto& record : records) grid.Records.Add(record.release());
}

void TExcelGridFactory::SaveMappingToXML(TVelaExcelGrid& grid, pugi::xml_node node) const {
    VELA_GRID_ASSERT(node, "no rule element");
    // The node's attributes stay, which is why the two switches go through SetAttribute while the
    // new child elements can simply append theirs.
    node.remove_children();
    pugi::xml_node fieldsNode = node.append_child("MappingFields");
    pugi::xml_node recordsNode = node.append_child("MappingRecords");
    SetAttribute(node, "AllowMultiFields", grid.AllowMultiFields);
    SetAttribute(node, "AllowMultiRecords", grid.AllowMultiRecords);
    for (const TMappedField* field : grid.Fields) {
        pugi::xml_node element = fieldsNode.append_child("MappingField");
        element.append_attribute("Name") = field->Name.c_str();
        element.append_attribute("Code") = field->Code.c_str();
        element.append_attribute("Visible") = field->Visible;
        element.append_attribute("DataKind") = static_cast<int>(field->DataKind);
        element.append_attribute("ExtendInfo") = field->ExtendInfo.c_str();
        ComPtr<IRuleMarshal> marshal = ComPtr<IMapFieldRule>(field->Rule()).As<IRuleMarshal>();
        VELA_GRID_ASSERT(marshal, kUnmarshalableField);
        // ClassName is not written here, so SaveToXML has to write it for the element to load
        // again.
        marshal->SaveToXML(element.append_child("FieldMapRule"));
    }
    for (const TMappedRecord* record : grid.Records) {
        pugi::xml_node element = recordsNode.append_child("MappingRecord");
        element.append_attribute("Name") = record->Name().c_str();
        element.append_attribute("Code") = record->Code.c_str();
        ComPtr<IRuleMarshal> marshal = ComPtr<IMapRecordRule>(record->Rule()).As<IRuleMarshal>();
        VELA_GRID_ASSERT(marshal, kUnmarshalableRecord);
        marshal->SaveToXML(element.append_child("RecordMapRule"));
    }
}

void TExcelGridFactory::LoadGrid(TVelaExcelGrid& grid, const pugi::xml_document* document) const {
    VELA_GRID_ASSERT(document, "no rule document");
    const pugi::xml_node root = document->document_element();
    VELA_GRID_ASSERT(root, "the rule document has no root element");
    // Rule files use ExcelGridRule instead and reach LoadMappingFromXML without passing this
    // check; below the root both have the same form.
    VELA_GRID_ASSERT(SameTextAscii(root.name(), "ExcelGrid"), "the rule document's root is not ExcelGrid");
    LoadMappingFromXML(grid, root);
}

std::unique_ptr<pugi::xml_document> TExcelGridFactory::SaveGrid(TVelaExcelGrid& grid) const {
    // Owned locally until it is complete, so a failed assertion while saving frees it and the
    // caller gets no half-written document.
    auto document = std::make_unique<pugi::xml_document>();
    SaveMappingToXML(grid, document->append_child("ExcelGrid"));
    return document;
}

std::unique_ptr<pugi::xml_document> LoadRuleDocumentFromText(const std::string& text,
                                                             const std::string& sourceName) {
    auto document = std::make_unique<pugi::xml_document>();
    // parse_doctype makes pugixml keep a DOCTYPE as a node. By default it is dropped silently, and
    // the check below would have nothing to find.
    const pugi::xml_parse_result parsed =
        document->load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
    if (!parsed)
        throw EMapRuleError("规则文件\"" + sourceName + "\"格式错误: " + parsed.description() + " (offset " +
                            std::to_string(parsed.offset) + ")");
    for (pugi::xml_node child : document->children())
        if (child.type() == pugi::node_doctype)
            throw EMapRuleError("规则文件\"" + sourceName + "\"格式错误: 不支持文档类型定义(DTD)");
    if (!document->document_element()) throw EMapRuleError("规则文件\"" + sourceName + "\"格式错误: 没有根元素");
    return document;
}

std::unique_ptr<pugi::xml_document> LoadRuleDocument(const std::string& fileName) {
    // Binary, so that the parser sees the file's own bytes and can detect the encoding from them.
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EMapRuleError("规则文件\"" + fileName + "\"不能打开");
    std::ostringstream content;
    content << in.rdbuf();
    // Copying an empty file sets failbit on content only, so it passes here and is refused by the
    // parser.
    if (in.bad()) throw EMapRuleError("规则文件\"" + fileName + "\"不能读取");
    return LoadRuleDocumentFromText(content.str(), fileName);
}

pugi::xml_node FindExcelGridRule(const pugi::xml_document& document) {
    const pugi::xml_node root = document.document_element();
    if (!root) return {};
    // Tested apart because FindElement looks only below the node it is given.
    if (SameTextAscii(root.name(), "ExcelGridRule")) return root;
    return FindElement(root, "ExcelGridRule");
}
