// The data transfer engine: rule files, record order, link translation and
// the events, on small models written as schema text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "KiroDataTransfer.h"
#include "KiroSchemaText.h"
#include "KiroTestModel.h"
#include "TestFolders.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Most tests copy from this model. Its rows hold the awkward cases: title 5 comes before its
// parent 7, title 0 has no Code and no parent, item 2 links to title 99, which does not exist, and
// item 3 has no title. Item 2 also leads to item 1, a link within its own table. Changing a row
// shifts the counts, orders and identifiers that the tests expect.
const char* kSource = R"(
database BusinessDB
table Unit
  key ID
  value Name string
  row ID=1 Name=m
table Resource
  key ID
  value Code string
  value Description string
  link UnitID Unit
  row ID=1 Code=R1 Description=钢筋 UnitID=1
  row ID=2 Code=R2 Description=水泥 UnitID=1
table Title
  key ID
  link PID Title
  value Code string
  row ID=0
  row ID=5 PID=7 Code=child
  row ID=7 PID=0 Code=parent
  row ID=9 PID=5 Code=grandchild
table Item
  key ID
  link TitleID Title
  link LeadID Item
  value Code string
  expr QuantityExpr
  value Note string
  row ID=1 TitleID=5 Code=I1 QuantityExpr=2*3 Note=n1
  row ID=2 TitleID=99 Code=I2 LeadID=1
  row ID=3 Code=I3
table Detail
  key ID
  link ItemID Item
  link ResID Resource
  value Amount float
  row ID=1 ItemID=1 ResID=2 Amount=1.5
  row ID=2 ItemID=3 ResID=1 Amount=2
)";

// The receiving model already holds records, so a copy cannot simply take over its source's
// identifier: item 1, title 0 and title 1 are in use here. Resource 40 has the same Code,
// Description and UnitID as the source's resource 2 under another identifier, which lets the match
// rules find it. Item has Remark where the source has Note, so that text arrives only through a
// Field rule.
const char* kTarget = R"(
database BusinessDB
table Unit
  key ID
  value Name string
  row ID=1 Name=m
table Resource
  key ID
  value Code string
  value Description string
  link UnitID Unit
  row ID=40 Code=R2 Description=水泥 UnitID=1
table Title
  key ID
  link PID Title
  value Code string
  row ID=0
  row ID=1 PID=0 Code=own
table Item
  key ID
  link TitleID Title
  link LeadID Item
  value Code string
  expr QuantityExpr
  value Remark string
  row ID=1 TitleID=1 Code=own
table Detail
  key ID
  link ItemID Item
  link ResID Resource
  value Amount float
)";

// Fixture with a freshly read source and target model and a temporary folder for the rule file. A
// test writes its rules with Rule or RawRule, runs Execute from source to target and then inspects
// the target through T and Rows. A test may change either model before or during the transfer,
// since both are rebuilt for the next one.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = KiroEngine().CreateModel(false);
        ReadKiroSchemaText(source.Get(), kSource, "source");
        target = KiroEngine().CreateModel(false);
        ReadKiroSchemaText(target.Get(), kTarget, "target");
        dir = NewTestFolder("xfr");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Wraps Table elements in a version 1 root element, so a test states just the rules it is
    // about. Texts with a faulty root or broken XML go through RawRule instead.
    std::string Rule(const std::string& tables) {
        return RawRule("<DataTransfer version=\"1\">\n" + tables + "\n</DataTransfer>\n");
    }
    // Writes the text as it stands and returns the path. The name is fixed, so a second call
    // within one test overwrites the first rule file. The stream is a temporary that closes at the
    // end of its statement, so the text is on disk before the path is handed out.
    std::string RawRule(const std::string& text) {
        const std::string path = (dir / "rule.xfr").string();
        std::ofstream(path) << text;
        return path;
    }
    // Looks in the first database of the target, the only one that the schema text declares.
    // Target records are reached through it, while source tables are looked up directly.
    ComPtr<IKiroTable> T(const char* name) { return target->GetDatabase(0)->FindTable(name); }
    // "code:parentCode" of each record of a table that has "Code" and a link.
    std::vector<std::string> Rows(const char* table, const char* link) {
        // The parent part has four forms: "-" for a null link, "dangling" for a link value without
        // a record, "root" for a parent whose Code is null, and otherwise the parent's Code. A
        // record with a null Code has nothing before the colon, so the root title itself reads
        // ":-".
        std::vector<std::string> rows;
        ComPtr<IKiroTable> t = T(table);
        for (int i = 0; i < t->GetRecordCount(); ++i) {
            ComPtr<IKiroRecord> r = t->GetRecord(i);
            std::string parent = "-";
            if (!r->IsNull(link)) {
                // The link's name with "~" in front asks for the record behind the link, where the
                // plain name gives the stored identifier.
                ComPtr<IKiroRecord> p = r->GetLinkRecord(std::string("~") + link);
                parent = p ? (p->IsNull("Code") ? "root" : p->GetAsString("Code")) : "dangling";
            }
            rows.push_back(r->GetAsString("Code") + ":" + parent);
        }
        return rows;
    }

    ComPtr<IKiroModel> source;
    ComPtr<IKiroModel> target;
    std::filesystem::path dir;
};

TEST_F(TransferTest, CopiesInSourceOrderAfterOwnRecordsAndWaitsForSelfLinks) {
    // Title is listed before Item, so the title copies exist by the time the items' TitleID values
    // are translated.
    TKiroDataTransfer transfer(Rule(R"(<Table source="Title" target="Title"/>
                                       <Table source="Item" target="Item"/>)"));
    std::vector<std::string> copied;
    // Notes the table names and both Codes at the moment of the event, which shows that the copy
    // is already filled when the handler runs. The context gives the names with their database in
    // front, although the rule file leaves it out.
    transfer.OnRecordCopied = [&](TKiroDataTransfer&, IKiroRecord* r, const TKiroDataTransferContext& c) {
        copied.push_back(c.SourceTableName + ">" + c.TargetTableName + " " + c.SourceRecord->GetAsString("Code") +
                         "=" + r->GetAsString("Code"));
    };
    // With these three flags the target keeps its own records, copies get new identifiers and
    // links are translated to the copies. KeepsIdentifiersAndLinksWhenAskedAndClearsTargets runs
    // with all three reversed.
    transfer.Execute(source.Get(), target.Get(), false, true, true);

    // The child waits for its parent; the grandchild for the child.
    EXPECT_THAT(Rows("Title", "PID"),
                ElementsAre(":-", "own:root", ":-", "parent:root", "child:parent", "grandchild:child"));
    // The source root title has no copy before its children link to it:
    // "parent" links to the root's copy (new ID), whose Code is null.
    ComPtr<IKiroRecord> rootCopy = T("Title")->GetRecord(2);
    // Index 2 is the first place after the target's own titles 0 and 1. The copy may not keep
    // identifier 0, since the target's own root has it.
    EXPECT_NE(rootCopy->GetID(), 0);
    EXPECT_EQ(T("Title")->GetRecord(3)->GetAsInteger("PID"), rootCopy->GetID());

    // Links into copied tables follow the copies; a link to a record that
    // does not exist becomes null; own links (LeadID) wait too.
    EXPECT_THAT(Rows("Item", "TitleID"), ElementsAre("own:own", "I1:child", "I2:-", "I3:-"));
    ComPtr<IKiroRecord> i1 = T("Item")->GetRecord(1);
    // The source value is 1, which in the target is the item "own". An untranslated link would
    // therefore point to a wrong but existing record, and comparing with the copy's identifier
    // catches that.
    EXPECT_EQ(T("Item")->GetRecord(2)->GetAsInteger("LeadID"), i1->GetID());
    EXPECT_NE(i1->GetID(), 1);  // a fresh identifier, not the source's
    EXPECT_EQ(i1->GetExpression("QuantityExpr"), "2*3");
    EXPECT_DOUBLE_EQ(i1->GetAsFloat("QuantityExpr"), 6);
    EXPECT_TRUE(i1->IsNull("Remark"));  // not shared by name
    // Four titles and three items give seven events, so index 0 is the root title with its empty
    // Code and index 4 is the first item.
    ASSERT_EQ(copied.size(), 7u);
    EXPECT_EQ(copied[0], "BusinessDB.Title>BusinessDB.Title =");
    EXPECT_EQ(copied[4], "BusinessDB.Item>BusinessDB.Item I1=I1");
}

TEST_F(TransferTest, RuleFieldsRequiredSkipMatchAndFilter) {
    // The rules build on each other: the filter decides which titles have copies, the required
    // TitleID then decides which items are copied, and the required ItemID does the same for the
    // details. Unit has no rule, and both resource records hold UnitID 1, so the three match
    // fields of R2 agree with resource 40.
    TKiroDataTransfer transfer(Rule(R"(<Table source="Resource" target="Resource" match="Code;Description;UnitID"/>
        <Table source="Title" target="Title" filter="Code = 'parent'"/>
        <Table source="Item" target="Item">
          <Field target="TitleID" required="true"/>
          <Field target="Remark" source="Note"/>
          <Skip field="QuantityExpr"/>
        </Table>
        <Table source="Detail" target="Detail"><Field target="ItemID" required="true"/></Table>)"));
    transfer.Execute(source.Get(), target.Get(), false, true, true);

    // R2 equals the project's resource 40 and maps onto it; R1 is new.
    ComPtr<IKiroTable> res = T("Resource");
    // Two records are the old resource 40 and the copy of R1. Without the match, R2 would add a
    // third.
    ASSERT_EQ(res->GetRecordCount(), 2);
    EXPECT_EQ(res->GetRecord(1)->GetAsString("Code"), "R1");
    // Only "parent" passes the filter, so I1 (under "child") has no title
    // copy and is skipped, and so are its details; I2 and I3 have no title.
    EXPECT_THAT(Rows("Title", "PID"), ElementsAre(":-", "own:root", "parent:-"));
    // Each source item fails the required title in its own way: I1 links to a title that was
    // filtered out, I2 to title 99, which does not exist, and I3 has a null link.
    EXPECT_THAT(Rows("Item", "TitleID"), ElementsAre("own:own"));
    EXPECT_EQ(T("Detail")->GetRecordCount(), 0);
    // A matched record counts as the copy of its source record although nothing was created for
    // it. Later tables rely on this to translate their links to it.
    EXPECT_EQ(transfer.GetTargetRecordList(source->GetDatabase(0)->FindTable("Resource")->FindRecord(2).Get())
                  .Items(0)->GetID(), 40);
}

TEST_F(TransferTest, MappedFieldsSkippedFieldsAndMatchedDetails) {
    // The Field rule joins two fields of different names, and the Skip rule keeps back one that
    // both tables share. There is no rule for Title, so links to titles have no copies to follow.
    TKiroDataTransfer transfer(Rule(R"(<Table source="Resource" target="Resource" match="Code;Description;UnitID"/>
        <Table source="Item" target="Item">
          <Field target="Remark" source="Note"/>
          <Skip field="QuantityExpr"/>
        </Table>
        <Table source="Detail" target="Detail"/>)"));
    transfer.Execute(source.Get(), target.Get(), false, true, true);
    // Index 0 is the target's own item, so the copy of I1 is at index 1.
    ComPtr<IKiroRecord> i1 = T("Item")->GetRecord(1);
    EXPECT_EQ(i1->GetAsString("Remark"), "n1");
    EXPECT_TRUE(i1->IsNull("QuantityExpr"));
    EXPECT_EQ(i1->GetAsInteger("TitleID"), 5);  // Title is not copied: the source value stays
    ComPtr<IKiroTable> details = T("Detail");
    ASSERT_EQ(details->GetRecordCount(), 2);
    // The first detail links to resource 2 in the source, and that record was matched to 40.
    EXPECT_EQ(details->GetRecord(0)->GetAsInteger("ResID"), 40);  // the matched resource
    EXPECT_EQ(details->GetRecord(0)->GetAsInteger("ItemID"), i1->GetID());
}

// Each kind of value reaches the copy as it was, whether the copy is filled
// in field order or not: a table whose fields come in another order than the
// source's, and source records made before a field was added to their table.
TEST(TransferValuesTest, CopiesEveryKindOfValueInAnyFieldOrderAndFromOlderRecords) {
    // These fields cover text, float, integer, boolean, expression and link values, and the second
    // list holds the same fields backwards. The texts are spliced into the schema after the key,
    // so each must begin and end with a line break.
    const char* fields = R"(
  value Code string
  value Price float
  value Count integer
  value Done boolean
  expr Quantity
  link LeadID Item
)";
    const char* reversed = R"(
  link LeadID Item
  expr Quantity
  value Done boolean
  value Count integer
  value Price float
  value Code string
)";
    // The source keeps the first order in both rounds and just the target's order changes, so the
    // second round has no field at the position it has in the source.
    for (const char* targetFields : {fields, reversed}) {
        // Comparing the pointers is enough here, because the loop variable holds one of these two
        // pointers itself.
        SCOPED_TRACE(targetFields == fields ? "same order" : "reversed");
        ComPtr<IKiroModel> source = KiroEngine().CreateModel(false);
        // The first row leaves the link null and the second leaves Count, Done and Quantity null,
        // so both set and missing values pass through the copy. The second Code has 14 characters
        // of three bytes in UTF-8, 42 bytes in all, while the first has one byte.
        ReadKiroSchemaText(source.Get(),
                           std::string("database BusinessDB\ntable Item\n  key ID") + fields +
                               "  row ID=1 Code=a Price=0.1 Count=-7 Done=True Quantity=2*3\n"
                               "  row ID=2 Code=一个很长的编码超过十三个字节 Price=2.5 LeadID=1\n",
                           "source");
        ComPtr<IKiroTable> items = source->GetDatabase(0)->FindTable("Item");
        // The second record's value of a field added now is set after it.
        items->GetSchemas()->Add(fkValue, "Extra");
        items->GetRecord(1)->SetAsString("Extra", "x");
        ComPtr<IKiroModel> target = KiroEngine().CreateModel(false);
        // The target declares Extra from the start and in last place in both rounds, so its
        // records are made with the complete list of fields.
        ReadKiroSchemaText(target.Get(),
                           std::string("database BusinessDB\ntable Item\n  key ID") + targetFields + "  value Extra string\n",
                           "target");
        const std::filesystem::path dir = NewTestFolder("xfr-values");
        const std::string rule = (dir / "rule.xfr").string();
        // The stream closes at the end of this statement, so the rule file is complete when the
        // transfer opens it.
        std::ofstream(rule) << "<DataTransfer version=\"1\"><Table source=\"Item\" target=\"Item\"/></DataTransfer>\n";
        TKiroDataTransfer(rule).Execute(source.Get(), target.Get(), false, true, true);
        // The folder goes before the checks, because a failing ASSERT returns from the test at
        // once and would leave it behind.
        std::filesystem::remove_all(dir);

        ComPtr<IKiroTable> copies = target->GetDatabase(0)->FindTable("Item");
        ASSERT_EQ(copies->GetRecordCount(), 2);
        ComPtr<IKiroRecord> a = copies->GetRecord(0);
        ComPtr<IKiroRecord> b = copies->GetRecord(1);
        EXPECT_EQ(a->GetAsString("Code"), "a");
        // An exact comparison: the copy must hold the very same double as the literal, so a trip
        // through rounded text would have to restore every bit.
        EXPECT_EQ(a->GetAsFloat("Price"), 0.1);
        EXPECT_EQ(a->GetAsInteger("Count"), -7);
        EXPECT_TRUE(a->GetAsBoolean("Done"));
        EXPECT_EQ(a->GetExpression("Quantity"), "2*3");
        EXPECT_EQ(a->GetAsFloat("Quantity"), 6);
        EXPECT_TRUE(a->IsNull("LeadID"));
        EXPECT_TRUE(a->IsNull("Extra"));
        EXPECT_EQ(b->GetAsString("Code"), "一个很长的编码超过十三个字节");
        EXPECT_EQ(b->GetAsFloat("Price"), 2.5);
        EXPECT_TRUE(b->IsNull("Count"));
        EXPECT_TRUE(b->IsNull("Done"));
        EXPECT_TRUE(b->IsNull("Quantity"));
        // The source link is 1, and the copy must hold the identifier that the first copy
        // received.
        EXPECT_EQ(b->GetAsInteger("LeadID"), a->GetID());
        EXPECT_EQ(b->GetAsString("Extra"), "x");
    }
}

// Every table of the target as text: each record's identifier and fields
// ("-" for a null field).
std::vector<std::string> Dump(IKiroModel* model) {
    // The lines follow table order and record order, so two dumps are equal only if the records
    // also stand in the same places with the same identifiers.
    std::vector<std::string> rows;
    ComPtr<IKiroDatabase> db = model->GetDatabase(0);
    for (int t = 0; t < db->GetTableCount(); ++t) {
        ComPtr<IKiroTable> table = db->GetTable(t);
        for (int i = 0; i < table->GetRecordCount(); ++i) {
            ComPtr<IKiroRecord> r = table->GetRecord(i);
            std::string row = table->GetName() + " " + std::to_string(r->GetID());
            // Starts at 1 because field 0 is the key in these tables, and the identifier is
            // already in the row.
            for (int f = 1; f < r->GetFieldCount(); ++f)
                row += " " + (r->IsNullAt(f) ? std::string("-") : r->GetAsStringAt(f));
            rows.push_back(row);
        }
    }
    return rows;
}

TEST_F(TransferTest, ANewRecordFilledAtOnceEqualsOneFilledFieldByFieldAndRollsBack) {
    const std::string rule = Rule(R"(<Table source="Resource" target="Resource" match="Code"/>
        <Table source="Title" target="Title"/>
        <Table source="Item" target="Item"/>
        <Table source="Detail" target="Detail"/>)");
    // Texts in place and on the heap, a float, an expression, links to a
    // copy, to a record matched in the target, to none and to no record.
    ComPtr<IKiroTable> details = source->GetDatabase(0)->FindTable("Detail");
    // The new detail links to item 2, which will have a copy, and to resource 77, which exists in
    // neither model. Its float is 0.30000000000000004 rather than 0.3, a value that does not
    // survive shortening to a few digits.
    ComPtr<IKiroRecord> extra = details->NewRecord();
    extra->SetAsInteger("ItemID", 2);
    extra->SetAsInteger("ResID", 77);
    extra->SetAsFloat("Amount", 0.1 + 0.2);
    details->Append(extra.Get());
    source->GetDatabase(0)->FindTable("Item")->GetRecord(0)->SetAsString("Code", "一个很长的编码超过十三个字节");

    ComPtr<IKiroModel> general = KiroEngine().CreateModel(false);
    // Read from the same text as the target, so both models start alike and hand out the same new
    // identifiers. Otherwise the dumps could not be compared as they are.
    ReadKiroSchemaText(general.Get(), kTarget, "general");
    const std::vector<std::string> before = Dump(target.Get());
    TKiroDataTransfer fast(rule);
    // Opened before the copy so that the Rollback further down takes back all that Execute writes.
    target->StartTransaction();
    fast.Execute(source.Get(), target.Get(), false, true, true);
    // A record supplied by the handler is filled by the writes field by field.
    TKiroDataTransfer byField(rule);
    // The handler supplies a record but leaves both flags as they came, so the engine still fills
    // it.
    byField.OnCreateTargetRecord = [](TKiroDataTransfer&, IKiroRecord*, IKiroTable* table, ComPtr<IKiroRecord>& t,
                                      bool&, bool&) { t = table->NewRecord(); };
    byField.Execute(source.Get(), general.Get(), false, true, true);

    const std::vector<std::string> copied = Dump(target.Get());
    EXPECT_EQ(copied, Dump(general.Get()));
    // After the identifier come TitleID, LeadID, Code, QuantityExpr and Remark. An expression
    // field is dumped as its text "2*3" and not as 6.
    EXPECT_THAT(copied, ::testing::Contains("Item 2 5 - 一个很长的编码超过十三个字节 2*3 -"));
    // The link to item 2 has become 3, the identifier of that item's copy, and the link to the
    // missing resource 77 is null. The amount is rounded to 0.3 in text, so this line alone does
    // not prove that the exact double arrived.
    EXPECT_THAT(copied, ::testing::Contains("Detail 3 3 - 0.3"));
    target->Rollback();
    EXPECT_EQ(Dump(target.Get()), before);
}

TEST_F(TransferTest, CopiesAreFoundAfterTheRecordsOfTheirSourceTableMoved) {
    const std::string rule = Rule(R"(<Table source="Resource" target="Resource"/>
        <Table source="Item" target="Item"/>
        <Table source="Detail" target="Detail"/>)");
    // An undisturbed run into an equal model gives the expected result for the run in which the
    // source changes.
    ComPtr<IKiroModel> still = KiroEngine().CreateModel(false);
    ReadKiroSchemaText(still.Get(), kTarget, "still");
    TKiroDataTransfer(rule).Execute(source.Get(), still.Get(), false, true, true);

    // While the items are copied, a record goes in before the resources
    // already copied: the details still take their resources' copies.
    TKiroDataTransfer transfer(rule);
    ComPtr<IKiroTable> resources = source->GetDatabase(0)->FindTable("Resource");
    transfer.OnRecordCopied = [&](TKiroDataTransfer&, IKiroRecord*, const TKiroDataTransferContext& context) {
        // Waits for the first copied item, by which time the resources are done. The count is 2
        // before the insertion and 3 after it, so the record goes in just once although the event
        // comes again for later items.
        if (context.TargetTable != T("Item").Get() || resources->GetRecordCount() > 2) return;
        ComPtr<IKiroRecord> first = resources->NewRecord();
        first->SetAsString("Code", "R0");
        // Inserting at the front moves R1 and R2 from positions 0 and 1 to 1 and 2. Copies
        // remembered by position would now be taken for those of a neighbour, and the details
        // would link to the wrong resources.
        resources->Insert(0, first.Get());
    };
    transfer.Execute(source.Get(), target.Get(), false, true, true);
    EXPECT_EQ(Dump(target.Get()), Dump(still.Get()));
    for (int i = 0; i < resources->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> r = resources->GetRecord(i);
        SCOPED_TRACE(r->GetAsString("Code"));
        // R0 came in after its table had been copied, so it has no copy, while the two others
        // still have one each.
        EXPECT_EQ(transfer.GetTargetRecordList(r.Get()).Count(), r->GetAsString("Code") == "R0" ? 0 : 1);
    }
}

TEST_F(TransferTest, SuppliedDroppedAndRejectedRecords) {
    TKiroDataTransfer transfer(Rule(R"(<Table source="Resource" target="Resource"/>
        <Table source="Item" target="Item"/>
        <Table source="Detail" target="Detail"/>)"));
    std::vector<std::string> events;
    // The handler steers the engine through its last three parameters. A record with handled set
    // stands for the source record, handled without a record drops it, and leaving them alone
    // gives the usual new copy. With fill cleared the supplied record keeps its own values.
    transfer.OnCreateTargetRecord = [&](TKiroDataTransfer&, IKiroRecord* s, IKiroTable* table,
                                        ComPtr<IKiroRecord>& t, bool& handled, bool& fill) {
        EXPECT_FALSE(handled);
        EXPECT_TRUE(fill);
        // Detail has no Code field, so the field is looked up before it is read, and details
        // appear with an empty code in the event list.
        const std::string code = s->FindField("Code") ? s->GetAsString("Code") : std::string();
        events.push_back("create " + code);
        if (code == "R2") {  // stands for the project's resource as it is
            t = table->FindRecord(40);
            handled = true;
            fill = false;
        } else if (code == "I3") {
            handled = true;  // dropped
        }
    };
    // The check runs on a filled copy that is not yet in its table, so a refused one has nothing
    // to be removed from there.
    transfer.OnCheckRecord = [&](TKiroDataTransfer&, IKiroRecord* t, const TKiroDataTransferContext&, void*, bool& accept) {
        events.push_back("check " + (t->FindField("Code") ? t->GetAsString("Code") : std::string("detail")));
        EXPECT_FALSE(t->IsAppended());
        if (t->FindField("Code") && t->GetAsString("Code") == "I1") accept = false;
    };
    transfer.OnRecordCopied = [&](TKiroDataTransfer&, IKiroRecord* t, const TKiroDataTransferContext&) {
        EXPECT_TRUE(t->IsAppended());
        events.push_back("copied " + (t->FindField("Code") ? t->GetAsString("Code") : std::string("detail")));
    };
    transfer.Execute(source.Get(), target.Get(), false, true, true);
    // R2 skips the check because the handler supplied it ready-made, but it is still reported as
    // copied. I1 stops after its check, and I3 stops right after its create event.
    EXPECT_THAT(events, ElementsAre("create R1", "check R1", "copied R1", "create R2", "copied R2", "create I1",
                                    "check I1", "create I2", "check I2", "copied I2", "create I3", "create ",
                                    "check detail", "copied detail", "create ", "check detail", "copied detail"));
    // The target's own resource 40, which R2 now stands for, and the copy of R1.
    EXPECT_EQ(T("Resource")->GetRecordCount(), 2);
    // The rejected I1 has no copy: I2's lead link and the detail's item are null.
    EXPECT_TRUE(T("Item")->GetRecord(1)->IsNull("LeadID"));
    EXPECT_TRUE(T("Detail")->GetRecord(0)->IsNull("ItemID"));
    EXPECT_EQ(T("Detail")->GetRecord(0)->GetAsInteger("ResID"), 40);
    // A copy deleted later is no live copy.
    ComPtr<IKiroRecord> r1 = source->GetDatabase(0)->FindTable("Resource")->FindRecord(1);
    ASSERT_EQ(transfer.GetTargetRecordList(r1.Get()).Count(), 1);
    transfer.GetTargetRecordList(r1.Get()).Items(0)->Delete();
    EXPECT_EQ(transfer.GetTargetRecordList(r1.Get()).Count(), 0);
}

TEST_F(TransferTest, CycleOfOwnLinksIsAnError) {
    ComPtr<IKiroRecord> root = source->GetDatabase(0)->FindTable("Title")->FindRecord(7);
    // No title on the ring can go first, since each waits for its parent to be copied.
    root->SetAsInteger("PID", 9);  // 7 -> 9 -> 5 -> 7
    TKiroDataTransfer transfer(Rule(R"(<Table source="Title" target="Title"/>)"));
    try {
        transfer.Execute(source.Get(), target.Get(), false, true, true);
        FAIL() << "no error";
    } catch (const EKiroError& e) {
        EXPECT_THAT(e.what(), HasSubstr("cycle"));
        EXPECT_THAT(e.what(), HasSubstr("\"Title\""));
    }
}

TEST_F(TransferTest, KeepsIdentifiersAndLinksWhenAskedAndClearsTargets) {
    TKiroDataTransfer transfer(Rule(R"(<Table source="Title" target="Title"/>)"));
    // With the three flags reversed, titles 5 and 9 keep their identifiers and their parent values
    // 7 and 5.
    transfer.Execute(source.Get(), target.Get(), true, false, false);
    ComPtr<IKiroTable> titles = T("Title");
    // Exactly the source's titles 0, 5, 7 and 9. Title 1 existed just in the target, so the lookup
    // below must find nothing.
    ASSERT_EQ(titles->GetRecordCount(), 4);  // the target's own titles are gone
    EXPECT_EQ(titles->FindRecord(5)->GetAsInteger("PID"), 7);
    EXPECT_EQ(titles->FindRecord(9)->GetAsInteger("PID"), 5);
    EXPECT_FALSE(titles->FindRecord(1));
}

TEST_F(TransferTest, MissingSourceTableIsSkipped) {
    // A source table that is absent is passed over and the next rule still runs, whereas an
    // unknown target table is an error, as the BadRule cases show.
    TKiroDataTransfer transfer(Rule(R"(<Table source="FBFX:NoSuch" target="Item"/><Table source="Resource" target="Resource"/>)"));
    transfer.Execute(source.Get(), target.Get(), false, true, true);
    // Resource 40 plus copies of R1 and R2: without a match attribute, R2 is copied although an
    // equal record exists.
    EXPECT_EQ(T("Resource")->GetRecordCount(), 3);
}

// One faulty rule file with a fragment of the message it must cause. atExecute tells whether the
// file may pass the constructor, because its fault shows only against the models, or must already
// be refused there.
struct BadRule {
    const char* name;
    const char* text;  // the whole file, or nullptr: no file
    const char* message;
    bool atExecute;
};

class BadRuleTest : public TransferTest, public ::testing::WithParamInterface<BadRule> {};

// The constructor and Execute share one try block, since either may be the one to throw. The
// message must contain the path of the rule file as well as the expected fragment.
TEST_P(BadRuleTest, IsAnErrorNamingFileAndItemAndWritesNothing) {
    const BadRule& c = GetParam();
    const std::string path = c.text ? RawRule(c.text) : (dir / "missing.xfr").string();
    // Taken before the transfer is built. In the cases where a valid Resource rule comes before
    // the faulty one, equality at the end shows that the good rule left nothing behind either.
    const std::string before = DumpKiroModel(target.Get());
    try {
        TKiroDataTransfer transfer(path);
        EXPECT_TRUE(c.atExecute) << "the file was accepted";
        transfer.Execute(source.Get(), target.Get(), false, true, true);
        FAIL() << "no error";
    } catch (const EKiroError& e) {
        EXPECT_THAT(e.what(), HasSubstr(path));
        EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    EXPECT_EQ(DumpKiroModel(target.Get()), before);
}

// The cases with true need the models to be recognised as wrong: an unknown target table, or an
// unknown field in Skip, in a Field source or in match. The last argument makes each case's name
// part of the test name, so names must be unique and consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Rules, BadRuleTest,
    ::testing::Values(
        BadRule{"Missing", nullptr, "does not exist", false},
        BadRule{"NotXml", "<DataTransfer version=\"1\"><Table", "not well-formed", false},
        BadRule{"Truncated", "", "not well-formed", false},
        BadRule{"OtherRoot", "<Transfer version=\"1\"/>", "<Transfer>", false},
        BadRule{"Version", "<DataTransfer version=\"2\"/>", "version \"2\"", false},
        BadRule{"UnknownElement", "<DataTransfer version=\"1\"><Tabel source=\"a\" target=\"b\"/></DataTransfer>",
                "<Tabel>", false},
        BadRule{"UnknownAttribute",
                "<DataTransfer version=\"1\"><Table source=\"Item\" target=\"Item\" mtch=\"Code\"/></DataTransfer>",
                "\"mtch\"", false},
        BadRule{"NoTarget", "<DataTransfer version=\"1\"><Table source=\"Item\"/></DataTransfer>", "\"target\"", false},
        BadRule{"Required", "<DataTransfer version=\"1\"><Table source=\"Item\" target=\"Item\"><Field target=\"Code\" "
                            "required=\"yes\"/></Table></DataTransfer>",
                "true or false", false},
        BadRule{"UnknownTargetTable",
                "<DataTransfer version=\"1\"><Table source=\"Resource\" target=\"Resource\"/><Table source=\"Item\" "
                "target=\"Itemz\"/></DataTransfer>",
                "no table \"Itemz\"", true},
        BadRule{"UnknownField",
                "<DataTransfer version=\"1\"><Table source=\"Resource\" target=\"Resource\"/><Table source=\"Item\" "
                "target=\"Item\"><Skip field=\"Nope\"/></Table></DataTransfer>",
                "no field \"Nope\"", true},
        BadRule{"UnknownSourceField",
                "<DataTransfer version=\"1\"><Table source=\"Item\" target=\"Item\"><Field target=\"Remark\" "
                "source=\"Nope\"/></Table></DataTransfer>",
                "no field \"Nope\"", true},
        BadRule{"UnknownMatchField",
                "<DataTransfer version=\"1\"><Table source=\"Resource\" target=\"Resource\" match=\"Code;Nope\"/>"
                "</DataTransfer>",
                "no field \"Nope\"", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
