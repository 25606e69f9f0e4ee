/*
 * Checks how mapping rules travel between XML text and a grid: a rule text is loaded, saved and
 * loaded again, bad input is refused, the rule element is found inside a larger document, and rule
 * classes are created by name. The grid tests go through the fixture's LoadRules and then read the
 * grid's Fields and Records. The load test and the save test share one sample text, so a change to
 * it has to fit the expectations of both. Bad rule text and files are expected to raise
 * EMapRuleError, a wrong root or a null document handed to LoadGrid raises EGridAssertion.
 */
#include "RuleGridFixture.h"

#include <sstream>

#include "GridAssert.h"

namespace {

// Raw output has no indentation or line breaks, so two trees can be compared as plain strings.
// Attribute order and element order count in that comparison.
std::string Xml(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

// The rule element sits two levels down in lower case, the field and record elements have
// arbitrary names, and one class name is all lower case. Loading must therefore not depend on
// element names inside the lists or on the case of the class name. The RegExprs of the last record
// is XML held in an attribute, so it is escaped once: &lt;F&gt; reaches the rule as <F>.
const std::string kRules =
    "<Root><Other/><Wrapper><excelgridrule AllowMultiFields=\"True\" AllowMultiRecords=\"False\">"
    "<MappingFields>"
    "<AnyName Name=\"编码\" Code=\"Code\" Visible=\"True\" DataKind=\"0\" ExtendInfo=\"x&amp;y\">"
    "<FieldMapRule ClassName=\"tnamefieldmaprule\" KeyName=\"编码\"/></AnyName>"
    "<F Name=\"名称\" Code=\"Description\" Visible=\"False\" DataKind=\"257\" ExtendInfo=\"\">"
    "<FieldMapRule ClassName=\"TPairNameFieldMapRule\" KeyName1=\"项目\" KeyName2=\"名称\"/></F>"
    "<F Name=\"数量\" Code=\"QuantityExpr\" Visible=\"1\" DataKind=\"1\" ExtendInfo=\"\">"
    "<FieldMapRule ClassName=\"TAliasNameFieldMapRule\" KeyNames=\"工程量,&quot;数 量&quot;\"/></F>"
    "</MappingFields>"
    "<MappingRecords>"
    "<R Name=\"  分部 \" Code=\"Title\"><RecordMapRule ClassName=\"TRegExprRecordMapRule\" FieldName=\"Code\" "
    "RegExpr=\"^[A-Z]\"/></R>"
    "<R Name=\"清单项\" Code=\"Item\"><RecordMapRule ClassName=\"TRegExprsRecordMapRule\" "
    "FieldNames=\"Code,Description\" RegExprs=\"\\d{9},.+\" LogicElement=\"1\"/></R>"
    "<R Name=\"逻辑\" Code=\"Item_Mat\"><RecordMapRule ClassName=\"TLogicRegExprsRecordMapRule\" "
    "RegExprs=\"&lt;F&gt;&lt;E FieldName=&quot;Code&quot;&gt;&lt;P RegExpr=&quot;x&quot; "
    "Dispensable=&quot;True&quot;/&gt;&lt;/E&gt;&lt;/F&gt;\" LogicExpr=\"\"/></R>"
    "</MappingRecords></excelgridrule></Wrapper></Root>";

TEST_F(RuleGridTest, LoadsFieldsRecordTypesAndSwitchesInFileOrder) {
    LoadRules(kRules);
    EXPECT_TRUE(grid->AllowMultiFields);
    EXPECT_FALSE(grid->AllowMultiRecords);
    ASSERT_EQ(grid->Fields.Count(), 3);
    const TMappedField* code = grid->Fields.Items(0);
    EXPECT_EQ(code->Name, "编码");
    EXPECT_EQ(code->Code, "Code");
    EXPECT_TRUE(code->Visible);
    EXPECT_EQ(code->ExtendInfo, "x&y");
    EXPECT_FALSE(grid->Fields.Items(1)->Visible);
    EXPECT_EQ(grid->Fields.Items(1)->DataKind, 1);  // low 8 bits of 257
    auto* alias = dynamic_cast<TAliasNameFieldMapRule*>(grid->Fields.Items(2)->Rule());
    ASSERT_NE(alias, nullptr);
    // KeyNames is a comma-separated list in which quotes keep a name with a blank together, so the
    // text 工程量,"数 量" gives two names and the quotes are dropped.
    EXPECT_EQ(alias->KeyNames, (std::vector<std::string>{"工程量", "数 量"}));

    ASSERT_EQ(grid->Records.Count(), 3);
    EXPECT_EQ(grid->Records.Items(0)->Name(), "分部");  // trimmed
    EXPECT_EQ(grid->Records.Items(1)->Code, "Item");
    auto* multi = dynamic_cast<TRegExprsRecordMapRule*>(grid->Records.Items(1)->Rule());
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->LogicElement, 1);
    auto* logic = dynamic_cast<TLogicRegExprsRecordMapRule*>(grid->Records.Items(2)->Rule());
    ASSERT_NE(logic, nullptr);
    // The nested XML holds a single E element, which gives a single variable.
    EXPECT_EQ(logic->Vars.size(), 1u);
}

// Saving normalises what loading tolerates: the root becomes ExcelGrid, the element AnyName
// becomes MappingField, and tnamefieldmaprule gets its registered spelling.
TEST_F(RuleGridTest, SaveWritesCanonicalNamesAndLoadsBackTheSame) {
    LoadRules(kRules);
    auto saved = TExcelGridFactory().SaveGrid(*grid);
    const pugi::xml_node root = saved->document_element();
    EXPECT_STREQ(root.name(), "ExcelGrid");
    EXPECT_STREQ(root.first_child().name(), "MappingFields");
    EXPECT_STREQ(root.child("MappingFields").first_child().name(), "MappingField");
    EXPECT_STREQ(root.child("MappingRecords").first_child().name(), "MappingRecord");
    EXPECT_STREQ(root.child("MappingFields").first_child().child("FieldMapRule").attribute("ClassName").value(),
                 "TNameFieldMapRule");

    auto second = std::make_unique<TVelaExcelGrid>(nullptr);
    TExcelGridFactory().LoadGrid(*second, saved.get());
    auto savedAgain = TExcelGridFactory().SaveGrid(*second);
    EXPECT_EQ(Xml(*savedAgain), Xml(*saved));
    // Equal XML alone would also pass if both saves lost the same value, so some values are
    // checked on the reloaded grid itself.
    ASSERT_EQ(second->Fields.Count(), 3);
    EXPECT_EQ(second->Fields.Items(0)->ExtendInfo, "x&y");
    EXPECT_FALSE(second->Fields.Items(1)->Visible);
    EXPECT_TRUE(second->AllowMultiFields);
}

// A load has to be all or nothing. The grid starts with one field and one record, and after each
// failed load it must still have exactly those. The cases with a bad record carry an empty field
// list, so a loader that replaced the fields before reading the records would leave 0 fields and
// be caught.
TEST_F(RuleGridTest, UnusableRuleElementsFailByNameAndLeaveTheGridAlone) {
    LoadRules(RuleElement(AliasField("编码", "Code", "编码"), RegExprRecord("清单项", "Item", "Code", "\\d")));
    // The second member is text that the error message must contain, so that a user can find the
    // faulty element in the rule file.
    struct TCase {
        std::string xml;
        std::string named;
    } cases[] = {
        {RuleElement("<F Name=\"编码\"><FieldMapRule ClassName=\"TNoSuchRule\"/></F>", ""), "TNoSuchRule"},
        {RuleElement("<F Name=\"孤立\"/>", ""), "孤立"},  // no rule child
        {RuleElement("", "<R Name=\"A\"><RecordMapRule ClassName=\"TNameFieldMapRule\"/></R>"), "TNameFieldMapRule"},
        {RuleElement("", RegExprRecord("分部,清单", "Title", "Code", "x")), "分部,清单"},
        {RuleElement("", RegExprRecord("分 部", "Title", "Code", "x")), "分 部"},
        {RuleElement("", RegExprRecord("a&quot;b", "Title", "Code", "x")), "a\"b"},
        {RuleElement("", "<R Name=\"L\"><RecordMapRule ClassName=\"TLogicRegExprsRecordMapRule\" "
                         "RegExprs=\"&lt;F\"/></R>"),
         "记录类型\"L\""},
        {RuleElement("", "<R Name=\"L27\"><RecordMapRule ClassName=\"TLogicRegExprsRecordMapRule\" RegExprs=\"&lt;F&gt;" +
                             [] {
                                 std::string fields;
                                 // Gives F0 to F26, which is 27 fields and one more than the limit
                                 // of 26. The elements are escaped because they end up inside the
                                 // RegExprs attribute.
                                 for (int i = 0; i < 27; ++i) fields += "&lt;E FieldName=&quot;F" + std::to_string(i) + "&quot;/&gt;";
                                 return fields;
                             }() + "&lt;/F&gt;\"/></R>"),
         "记录类型\"L27\"的规则设置错误: 逻辑多列正则表达式最多可以有26个字段"},
    };
    for (const TCase& c : cases) {
        try {
            LoadRules(c.xml);
            ADD_FAILURE() << "loaded: " << c.xml;
        } catch (const EMapRuleError& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
        // Stops at the first lost field, because the following cases rely on the same starting
        // grid.
        ASSERT_EQ(grid->Fields.Count(), 1) << c.xml;
        EXPECT_EQ(grid->Records.Count(), 1) << c.xml;
    }
}

// The three texts fail for different reasons: an end tag that does not match, an empty text, and a
// document type that declares an entity. The name passed beside the text is what the message must
// show, since the text itself has no file name.
TEST_F(RuleGridTest, MalformedOrMissingFilesNameTheFile) {
    const std::string bad[] = {"<ExcelGridRule><MappingFields></ExcelGridRule>", "",
                               "<!DOCTYPE r [<!ENTITY big \"xxxx\">]><ExcelGridRule>&big;</ExcelGridRule>"};
    for (const std::string& text : bad) {
        try {
            LoadRuleDocumentFromText(text, "RuleImportBroken");
            ADD_FAILURE() << text;
        } catch (const EMapRuleError& e) {
            EXPECT_NE(std::string(e.what()).find("RuleImportBroken"), std::string::npos) << e.what();
        }
    }
    try {
        LoadRuleDocument("/nonexistent/RuleImportNothing");
        FAIL();
    } catch (const EMapRuleError& e) {
        EXPECT_NE(std::string(e.what()).find("RuleImportNothing"), std::string::npos);
    }
    // LoadGrid checks the document it is given and raises EGridAssertion, a different type from
    // the errors in rule text above.
    pugi::xml_document other;
    other.append_child("NotExcelGrid");
    EXPECT_THROW(TExcelGridFactory().LoadGrid(*grid, &other), EGridAssertion);
    EXPECT_THROW(TExcelGridFactory().LoadGrid(*grid, nullptr), EGridAssertion);
}

// The rule element is searched depth-first in document order, through
// files nested as deep as they like.
TEST(FindExcelGridRule, SearchesDepthFirstWithoutRecursion) {
    auto nested = [](int depth, const std::string& inner) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "<a>";
        text += inner;
        for (int i = 0; i < depth; ++i) text += "</a>";
        return text;
    };
    // Each level costs 7 characters for <a> and </a>, so 100000 levels exceed 700000 with the root
    // and the rule element added. A search that called itself once per level could exhaust the
    // stack here.
    const std::string deep = "<Root>" + nested(100000, "<ExcelGridRule Where=\"deep\"/>") + "</Root>";
    EXPECT_GT(deep.size(), 700000u);
    auto document = LoadRuleDocumentFromText(deep, "RuleImportDeep");
    EXPECT_STREQ(FindExcelGridRule(*document).attribute("Where").as_string(), "deep");
    // With no rule element the search has to climb back up through the whole depth and end with an
    // empty node.
    document = LoadRuleDocumentFromText("<Root>" + nested(100000, "") + "</Root>", "RuleImportDeep");
    EXPECT_FALSE(FindExcelGridRule(*document));

    // The deeper element wins because it comes first in document order; a search level by level
    // would return "second". Its lower-case name has to match as well.
    document = LoadRuleDocumentFromText(
        "<Root><x/><b><c>text<excelgridrule Where=\"first\"/></c></b><ExcelGridRule Where=\"second\"/></Root>", "r");
    EXPECT_STREQ(FindExcelGridRule(*document).attribute("Where").as_string(), "first");
    // The branch under b ends without a match, so the search must climb from c back to b before it
    // goes on to d.
    document = LoadRuleDocumentFromText("<Root><b><c/></b><d><ExcelGridRule Where=\"after\"/></d></Root>", "r");
    EXPECT_STREQ(FindExcelGridRule(*document).attribute("Where").as_string(), "after");
    // The root is tested before its children. The inner element has no Where attribute, so
    // returning it would give an empty string instead of "root".
    document = LoadRuleDocumentFromText("<EXCELGRIDRULE Where=\"root\"><ExcelGridRule/></EXCELGRIDRULE>", "r");
    EXPECT_STREQ(FindExcelGridRule(*document).attribute("Where").as_string(), "root");
}

// The second load replaces the first instead of adding to it: the one field loaded before is gone.
// A missing AllowMultiFields attribute reads as false.
TEST_F(RuleGridTest, EmptyListsGiveAGridWithoutVocabulary) {
    LoadRules(RuleElement(AliasField("编码", "Code", "编码"), ""));
    LoadRules("<ExcelGridRule/>");
    EXPECT_EQ(grid->Fields.Count(), 0);
    EXPECT_EQ(grid->Records.Count(), 0);
    EXPECT_FALSE(grid->AllowMultiFields);
}

// A rule class that answers for no rule interface.
struct IOdd : IUnknown {
    LUMO4_INTERFACE(IOdd, IUnknown, "{0D0D0D0D-1111-2222-3333-444455556666}");
};
class TOddRule final : public ComObject<IOdd> {};

TEST(MapRuleRegistry, HoldsTheBuiltInClassesInOrderAndCreatesByName) {
    // These are copies taken before the registration below, which is why the list is fetched again
    // afterwards. The sizes are only checked as minimums, enough to make the indexes used here
    // valid.
    const auto fieldClasses = GetFieldMapRuleClasses();
    const auto recordClasses = GetRecordMapRuleClasses();
    ASSERT_GE(fieldClasses.size(), 3u);
    ASSERT_GE(recordClasses.size(), 3u);
    EXPECT_EQ(fieldClasses[0].Name, "TNameFieldMapRule");
    EXPECT_EQ(fieldClasses[1].Name, "TPairNameFieldMapRule");
    EXPECT_EQ(fieldClasses[2].Caption, "多别名匹配");
    EXPECT_EQ(recordClasses[0].Name, "TRegExprRecordMapRule");
    EXPECT_EQ(recordClasses[2].Caption, "逻辑多列正则表达式");

    const TExcelGridFactory factory;
    // Names are found regardless of case, and field and record classes are looked up separately. A
    // name that is not found gives an empty pointer, not an exception.
    EXPECT_TRUE(factory.CreateFieldMapRule("TALIASNAMEFIELDMAPRULE"));
    EXPECT_FALSE(factory.CreateFieldMapRule("TRegExprRecordMapRule"));  // a record rule
    EXPECT_FALSE(factory.CreateRecordMapRule(""));

    // Registering accepts the class because its creator only promises an IUnknown. The mismatch
    // shows at creation: the name is found, the object does not answer for the field rule
    // interface, and that is an error instead of an empty result. The class stays registered after
    // this test.
    RegisterFieldMapRule({"TOddRule", "odd", [] { return ComPtr<IUnknown>(MakeCom<TOddRule>()->Identity()); }});
    EXPECT_EQ(GetFieldMapRuleClasses().back().Name, "TOddRule");
    EXPECT_THROW(factory.CreateFieldMapRule("TOddRule"), EMapRuleError);
}

}  // namespace
