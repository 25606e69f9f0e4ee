// The tick events of the takeoff preview grids and the unit column.

#include <gtest/gtest.h>

#include "KiroEngine.h"
#include "KiroSchemaText.h"
#include "Lumo4ImportFromTofaEventHandler.h"
#include "PavoHost.h"

namespace {

// Runs the tick handlers and the unit handler on a small model held in memory and checks which
// records they change. SetUp parses this text into a new model for each test, so the ids and first
// ticks here are facts the tests rely on: item 1 owns norm items 10 (unticked) and 11 (ticked),
// item 2 owns 12 (ticked), and measure item 1 owns 30 and 31 (both ticked). Edit asks Accepts
// first and then calls DoQueryEditHide, in which the handler writes the tick and carries it to
// parent or child rows; Ticked reads the result back from the model.
const char* kPreview = R"(
database DB
table FBFX:BQItem
  key ID
  value IsChecked boolean
  value Unit string
  row ID=1 IsChecked=False Unit=100m3
  row ID=2 IsChecked=False Unit=m
table FBFX:NormItem
  key ID
  link BQItemID FBFX:BQItem
  value IsChecked boolean
  row ID=10 BQItemID=1 IsChecked=False
  row ID=11 BQItemID=1 IsChecked=True
  row ID=12 BQItemID=2 IsChecked=True
table CSXM:MeasureItem
  key ID
  value IsChecked boolean
  row ID=1 IsChecked=True
table CSXM:NormItem
  key ID
  link MeasureItemID CSXM:MeasureItem
  value IsChecked boolean
  row ID=30 MeasureItemID=1 IsChecked=True
  row ID=31 MeasureItemID=1 IsChecked=True
)";

class CheckEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        model_ = KiroEngine().CreateModel(false);
        ReadKiroSchemaText(model_.Get(), kPreview, "preview");
    }
    ComPtr<IKiroTable> Table(const char* name) { return model_->GetDatabase(0)->FindTable(name); }
    bool Ticked(const char* table, std::int64_t id) { return Table(table)->FindRecord(id)->GetAsBoolean("IsChecked"); }
    // Edits the tick cell of a record as the grid does when its editor hides.
    bool Edit(IKiroGridEventHandler& handler, const char* table, std::int64_t id, std::string text) {
        // The handler takes raw pointers, so r and f hold the references until both calls are
        // done.
        ComPtr<IKiroRecord> r = Table(table)->FindRecord(id);
        ComPtr<IKiroField> f = r->FieldByName("IsChecked");
        EXPECT_TRUE(handler.Accepts(f.Get(), r.Get()));
        bool accept = true;
        return handler.DoQueryEditHide(TKiroGridCell{}, f.Get(), r.Get(), text, accept);
    }
    ComPtr<IPavoExtension> ext_ = MakeCom<TPavoExtension>(MakeCom<TPavoModule>("m", "/tmp"), MakeCom<TPavoRegistry>());
    ComPtr<IKiroModel> model_;
};

TEST_F(CheckEventsTest, ItemTickGoesToAllItsNormItems) {
    ComPtr<TBQItemCheckEvent> handler = MakeCom<TBQItemCheckEvent>(ext_);
    // A view showing none of the norm items does not limit the event.
    ComPtr<IKiroView> shown = Table("FBFX:NormItem")->CreateView("BQItemID=2", 0, 0);
    EXPECT_TRUE(Edit(*handler, "FBFX:BQItem", 1, "t"));
    EXPECT_TRUE(Ticked("FBFX:BQItem", 1));
    EXPECT_TRUE(Ticked("FBFX:NormItem", 10));
    EXPECT_TRUE(Ticked("FBFX:NormItem", 11));
    EXPECT_TRUE(Ticked("FBFX:NormItem", 12));  // another item's norm item keeps its tick
    // Text other than the tick words counts as unticked, even "yes" and the empty string. The
    // "TRUE" edit before each untick sets the item and both norm items again; without it the later
    // rounds would pass on ticks the first round had already cleared.
    for (const char* untick : {"False", "0", "", "yes"}) {
        Edit(*handler, "FBFX:BQItem", 1, "TRUE");
        Edit(*handler, "FBFX:BQItem", 1, untick);
        EXPECT_FALSE(Ticked("FBFX:BQItem", 1)) << untick;
        EXPECT_FALSE(Ticked("FBFX:NormItem", 10)) << untick;
        EXPECT_FALSE(Ticked("FBFX:NormItem", 11)) << untick;
    }
    EXPECT_TRUE(Ticked("FBFX:NormItem", 12));

    ComPtr<TMeasureItemCheckEvent> measure = MakeCom<TMeasureItemCheckEvent>(ext_);
    Edit(*measure, "CSXM:MeasureItem", 1, "f");
    EXPECT_FALSE(Ticked("CSXM:NormItem", 30));
    EXPECT_FALSE(Ticked("CSXM:NormItem", 31));
}

TEST_F(CheckEventsTest, ItemWithoutNormItemsChangesOnlyItself) {
    ComPtr<TBQItemCheckEvent> handler = MakeCom<TBQItemCheckEvent>(ext_);
    // Delete takes a position, not an ID: 2 is the third row, ID 12, which is the one norm item of
    // item 2.
    Table("FBFX:NormItem")->Delete(2);
    Edit(*handler, "FBFX:BQItem", 2, "True");
    EXPECT_TRUE(Ticked("FBFX:BQItem", 2));
    EXPECT_FALSE(Ticked("FBFX:NormItem", 10));
}

TEST_F(CheckEventsTest, NormItemTickTicksItsParentButUntickLeavesIt) {
    ComPtr<TNormItemCheckEvent> handler = MakeCom<TNormItemCheckEvent>(ext_);
    Edit(*handler, "FBFX:NormItem", 10, "T");
    EXPECT_TRUE(Ticked("FBFX:BQItem", 1));
    EXPECT_FALSE(Ticked("FBFX:BQItem", 2));
    // Ticks go up to the parent but unticks do not: item 1 stays ticked, and its other norm item
    // 11 is not touched either.
    Edit(*handler, "FBFX:NormItem", 10, "False");
    EXPECT_FALSE(Ticked("FBFX:NormItem", 10));
    EXPECT_TRUE(Ticked("FBFX:BQItem", 1));
    EXPECT_TRUE(Ticked("FBFX:NormItem", 11));

    ComPtr<TMeasureNormItemCheckEvent> measure = MakeCom<TMeasureNormItemCheckEvent>(ext_);
    // Measure item 1 starts ticked, so it is cleared directly on the record, past the handlers.
    // Otherwise the check below would hold even if the norm-item event did nothing.
    Table("CSXM:MeasureItem")->FindRecord(1)->SetAsBoolean("IsChecked", false);
    Edit(*measure, "CSXM:NormItem", 30, "true");
    EXPECT_TRUE(Ticked("CSXM:MeasureItem", 1));
}

TEST_F(CheckEventsTest, AcceptsByTableAndFieldName) {
    ComPtr<TBQItemCheckEvent> bq = MakeCom<TBQItemCheckEvent>(ext_);
    ComPtr<TNormItemCheckEvent> norm = MakeCom<TNormItemCheckEvent>(ext_);
    ComPtr<TMeasureNormItemCheckEvent> measureNorm = MakeCom<TMeasureNormItemCheckEvent>(ext_);
    ComPtr<IKiroRecord> item = Table("FBFX:BQItem")->FindRecord(1);
    ComPtr<IKiroRecord> normRecord = Table("FBFX:NormItem")->FindRecord(10);
    EXPECT_TRUE(bq->Accepts(item->FieldByName("IsChecked").Get(), item.Get()));
    EXPECT_FALSE(bq->Accepts(item->FieldByName("Unit").Get(), item.Get()));
    EXPECT_FALSE(bq->Accepts(nullptr, item.Get()));
    // The field name fits here but the table does not; both have to match.
    EXPECT_FALSE(bq->Accepts(normRecord->FieldByName("IsChecked").Get(), normRecord.Get()));
    EXPECT_TRUE(norm->Accepts(normRecord->FieldByName("IsChecked").Get(), normRecord.Get()));

    // A field spelled "ischecked": the norm-item event compares exactly, the
    // others without regard to case.
    ComPtr<IKiroModel> lower = KiroEngine().CreateModel(false);
    ReadKiroSchemaText(lower.Get(),
                       "database DB\ntable fbfx:bqitem\n key ID\n value ischecked boolean\n row ID=1\n"
                       "table fbfx:normitem\n key ID\n value ischecked boolean\n row ID=1\n"
                       "table csxm:normitem\n key ID\n value ischecked boolean\n row ID=1\n",
                       "lower");
    // Field 0 is the key, so GetField(1) is "ischecked". The table names are in lower case too,
    // and bq and measureNorm still accept them.
    auto record = [&](int t) { return lower->GetDatabase(0)->GetTable(t)->GetRecord(0); };
    EXPECT_TRUE(bq->Accepts(record(0)->GetField(1).Get(), record(0).Get()));
    EXPECT_FALSE(norm->Accepts(record(1)->GetField(1).Get(), record(1).Get()));
    EXPECT_TRUE(measureNorm->Accepts(record(2)->GetField(1).Get(), record(2).Get()));
}

TEST_F(CheckEventsTest, MissingChildTableIsAnErrorNotACrash) {
    ComPtr<IKiroModel> bare = KiroEngine().CreateModel(false);
    ReadKiroSchemaText(bare.Get(), "database DB\ntable FBFX:BQItem\n key ID\n value IsChecked boolean\n row ID=1\n", "bare");
    ComPtr<TBQItemCheckEvent> handler = MakeCom<TBQItemCheckEvent>(ext_);
    // Edit looks records up in the fixture's model, so this test calls the handler directly with a
    // record of the bare one.
    ComPtr<IKiroRecord> r = bare->GetDatabase(0)->GetTable(0)->GetRecord(0);
    std::string text = "T";
    bool accept = true;
    EXPECT_THROW(handler->DoQueryEditHide(TKiroGridCell{}, r->FieldByName("IsChecked").Get(), r.Get(), text, accept),
                 std::logic_error);
}

TEST_F(CheckEventsTest, UnitColumnShowsTheNaturalUnit) {
    ComPtr<TUnitFieldEventHandler> handler = MakeCom<TUnitFieldEventHandler>(ext_);
    ComPtr<IKiroRecord> r = Table("FBFX:BQItem")->FindRecord(1);
    ComPtr<IKiroField> unit = r->FieldByName("unit");
    EXPECT_TRUE(handler->Accepts(unit.Get(), r.Get()));
    EXPECT_FALSE(handler->Accepts(unit.Get(), nullptr));
    EXPECT_FALSE(handler->Accepts(r->FieldByName("IsChecked").Get(), r.Get()));
    std::string text;
    // The handler supplies only the text to show: "100m3" appears as "m3", while the stored unit
    // keeps its factor of 100.
    EXPECT_TRUE(handler->DoQueryCellValue(TKiroGridCell{}, unit.Get(), r.Get(), text));
    EXPECT_EQ(text, "m3");
    EXPECT_EQ(r->GetAsString("Unit"), "100m3");
}

}  // namespace
