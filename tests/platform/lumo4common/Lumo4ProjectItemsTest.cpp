// The business library's removal of bill items with what hangs on them,
// resource replication and detail rows.

#include <gmock/gmock.h>

#include "KiroTestModel.h"
#include "Lumo4Common.h"
#include "Lumo4ProjectItems.h"

namespace {

using ::testing::ElementsAre;

// Bill item 2 is linked in several ways: by norm item 11, which in turn holds detail 21 and rate
// row 60, and directly by detail 23, spec 41 and scope 50. Norm item 12 has no bill item and
// carries detail 22, conversion row 31 and rate row 61. The expected ID lists in the tests below
// depend on these links.
const char* kItemsSchema = R"(
database Business
table FBFX:BQItem
  key ID
  value Code string
  row ID=1 Code=A
  row ID=2 Code=B
table FBFX:NormItem
  key ID
  link BQItemID FBFX:BQItem
  value Code string
  row ID=10 BQItemID=1 Code=N1
  row ID=11 BQItemID=2 Code=N2
  row ID=12 Code=Free
table FBFX:LMMDetail
  key ID
  link NormItemID FBFX:NormItem
  link BQItemID FBFX:BQItem
  link ResID Resource
  row ID=20 NormItemID=10 BQItemID=1 ResID=1
  row ID=21 NormItemID=11 ResID=1
  row ID=22 NormItemID=12
  row ID=23 BQItemID=2
table FBFX:ConvInfo
  key ID
  link NormItemID FBFX:NormItem
  row ID=30 NormItemID=10
  row ID=31 NormItemID=12
table FBFX:BQSpec
  key ID
  link BQItemID FBFX:BQItem
  row ID=40 BQItemID=1
  row ID=41 BQItemID=2
table FBFX:BQWorkScope
  key ID
  link BQItemID FBFX:BQItem
  row ID=50 BQItemID=2
table RateDetail
  key ID
  link NormItemID FBFX:NormItem
  value CostCode string
  row ID=60 NormItemID=11 CostCode=X
  row ID=61 NormItemID=12 CostCode=Y
table Resource
  key ID
  value Code string
  value Description string
  value Unit string
  value CostTypeID integer
  value Price float
  row ID=1 Code=C1 Description=水泥 Unit=t CostTypeID=2 Price=300
)";

// A fresh model for each call, so a test may change its own freely. Two calls give the same rows
// under the same IDs, which the replication test and the rollback test build on.
ComPtr<IKiroModel> ItemsModel() {
    ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
    ReadKiroSchemaText(model.Get(), kItemsSchema, "test");
    return model;
}

// IDs come in record order, so the ElementsAre checks pin the order of the surviving rows as well.
// The table must exist in the model.
std::vector<std::string> Ids(IKiroModel* model, const std::string& table) {
    std::vector<std::string> ids;
    ComPtr<IKiroTable> t = FindTable(model, table);
    for (int i = 0; i < t->GetRecordCount(); ++i) ids.push_back(std::to_string(t->GetRecord(i)->GetID()));
    return ids;
}

TEST(RemoveProjItemsByBQItemID, RemovesOneOrEveryBillItemWithWhatHangsOnIt) {
    ComPtr<IKiroModel> model = ItemsModel();
    // Norm item 11 goes with bill item 2 and takes detail 21 and rate row 60 along, though neither
    // names the bill item itself. Detail 23 has no norm item and goes through its own BQItemID.
    RemoveProjItemsByBQItemID(model.Get(), 2);
    EXPECT_THAT(Ids(model.Get(), "FBFX:BQItem"), ElementsAre("1"));
    EXPECT_THAT(Ids(model.Get(), "FBFX:NormItem"), ElementsAre("10", "12"));
    EXPECT_THAT(Ids(model.Get(), "FBFX:LMMDetail"), ElementsAre("20", "22"));
    EXPECT_THAT(Ids(model.Get(), "FBFX:BQSpec"), ElementsAre("40"));
    EXPECT_TRUE(Ids(model.Get(), "FBFX:BQWorkScope").empty());
    EXPECT_THAT(Ids(model.Get(), "RateDetail"), ElementsAre("61"));

    // An ID of -1 means all bill items. Only item 1 is left by now, with norm item 10, detail 20,
    // conversion row 30 and spec 40 hanging on it.
    RemoveProjItemsByBQItemID(model.Get(), -1);
    EXPECT_TRUE(Ids(model.Get(), "FBFX:BQItem").empty());
    // A norm item of no bill item stays, with its details and rows.
    EXPECT_THAT(Ids(model.Get(), "FBFX:NormItem"), ElementsAre("12"));
    EXPECT_THAT(Ids(model.Get(), "FBFX:LMMDetail"), ElementsAre("22"));
    EXPECT_THAT(Ids(model.Get(), "FBFX:ConvInfo"), ElementsAre("31"));
    EXPECT_TRUE(Ids(model.Get(), "FBFX:BQSpec").empty());
    EXPECT_THAT(Ids(model.Get(), "RateDetail"), ElementsAre("61"));

    // Inside a transaction the removal rolls back whole.
    ComPtr<IKiroModel> again = ItemsModel();
    const std::string before = DumpKiroModel(again.Get());
    again->StartTransaction();
    RemoveProjItemsByBQItemID(again.Get(), -1);
    again->Rollback();
    EXPECT_EQ(DumpKiroModel(again.Get()), before);
}

TEST(TLumo4ImportResReplicatingHandler, FindsAnEqualResourceOrAddsACopy) {
    ComPtr<IKiroModel> source = ItemsModel();
    ComPtr<IKiroModel> target = ItemsModel();
    ComPtr<IKiroRecord> cement = FindTable(source.Get(), "Resource")->GetRecord(0);
    // Both models were built from the same text, so the target already holds an equal resource and
    // its ID 1 comes back.
    EXPECT_EQ(TLumo4ImportResReplicatingHandler::Execute(cement.Get(), source.Get(), target.Get())->GetID(), 1);

    // Only the source changes, so the target has nothing equal any more and a copy must be
    // appended there.
    cement->SetAsString("Unit", "kg");
    ComPtr<IKiroRecord> copy = TLumo4ImportResReplicatingHandler::Execute(cement.Get(), source.Get(), target.Get());
    EXPECT_NE(copy->GetID(), 1);
    EXPECT_TRUE(copy->IsAppended());
    EXPECT_EQ(copy->GetAsString("Unit"), "kg");
    EXPECT_EQ(copy->GetAsInteger("CostTypeID"), 2);
    EXPECT_DOUBLE_EQ(copy->GetAsFloat("Price"), 300);

    // A null unit is not an empty one: the first resource with the same
    // values is taken, also behind one with the same texts.
    ComPtr<IKiroTable> resources = FindTable(target.Get(), "Resource");
    cement->SetAsString("Unit", "");
    std::int64_t emptyUnitID = 0;
    // The null twin is appended first and the empty one second, so emptyUnitID ends as the ID of
    // the second. If null compared equal to empty, the search would stop at the first twin and
    // return another ID.
    for (bool nullUnit : {true, false}) {
        ComPtr<IKiroRecord> twin = resources->NewRecord();
        AssignRecordOnlyValue(twin.Get(), cement.Get(), true, false, false);
        if (nullUnit) twin->SetNull("Unit");
        resources->Append(twin.Get());
        emptyUnitID = twin->GetID();
    }
    // An unchanged count shows that the match was found, not added once more.
    const int count = resources->GetRecordCount();
    EXPECT_EQ(TLumo4ImportResReplicatingHandler::Execute(cement.Get(), source.Get(), target.Get())->GetID(), emptyUnitID);
    EXPECT_EQ(resources->GetRecordCount(), count);

    // With the table renamed, the lookup of "Resource" in the target fails and has to raise. This
    // stays last because the target is of no further use.
    resources->SetName("Gone");
    EXPECT_THROW(TLumo4ImportResReplicatingHandler::Execute(cement.Get(), source.Get(), target.Get()), EKiroError);
}

TEST(TLumo4RecordDetails, TheRowsOfOneRecordThroughTheLinkToItsTable) {
    ComPtr<IKiroModel> model = ItemsModel();
    ComPtr<IKiroRecord> norm = FindTable(model.Get(), "FBFX:NormItem")->FindRecord(11);
    TLumo4RecordDetails details(norm.Get(), "RateDetail");
    // The caller names only the detail table; the link field is worked out from the schema, where
    // RateDetail links to the norm item's table by NormItemID.
    EXPECT_EQ(details.LinkField(), "NormItemID");
    ASSERT_EQ(details.Rows().size(), 1u);
    // The test sets no link on the new row, yet Rows() counts it, so NewRow and Append together
    // tie it to norm item 11.
    ComPtr<IKiroRecord> row = details.NewRow();
    details.Append(row.Get());
    EXPECT_EQ(details.Rows().size(), 2u);
    details.Clear();
    EXPECT_TRUE(details.Rows().empty());
    // Clear deletes from the table itself, but only rows of norm item 11; row 61 belongs to norm
    // item 12.
    EXPECT_THAT(Ids(model.Get(), "RateDetail"), ElementsAre("61"));
    // Resource exists but has no link to the norm item table, while Missing is no table at all.
    // Both raise from the constructor.
    EXPECT_THROW(TLumo4RecordDetails(norm.Get(), "Resource"), EKiroError);
    EXPECT_THROW(TLumo4RecordDetails(norm.Get(), "Missing"), EKiroError);
}

}  // namespace
