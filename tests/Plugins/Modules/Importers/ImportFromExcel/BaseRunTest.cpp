// The base import run (titles, items, the clear question, the unnamed title)
// and the measure-item, other-item and day-work strategies.

#include <gmock/gmock.h>

#include "StrategyFixture.h"

namespace {

using ::testing::ElementsAre;
using Rows_t = std::vector<std::vector<std::string>>;

class BaseRunTest : public StrategyTest {
protected:
    // A bill page holding `titles` top-level titles beside the root and one
    // item of each title link in `links`.
    void FillBillPage(int titles, const std::vector<std::int64_t>& links) {
        // A new project already has its root title with ID 0, so PID 0 hangs these titles directly
        // beneath it. With titles = 2 the table holds three records, and an entry 0 in links means
        // an item under the root.
        for (int i = 0; i < titles; ++i) {
            ComPtr<IKiroRecord> t = Table("FBFX:BQItemTitle")->NewRecord();
            t->SetAsString("Code", "OLD" + std::to_string(i));
            t->SetAsInteger("PID", 0);
            Table("FBFX:BQItemTitle")->Append(t.Get());
        }
        for (std::int64_t link : links) {
            ComPtr<IKiroRecord> item = Table("FBFX:BQItem")->NewRecord();
            item->SetAsString("Code", "OLD");
            item->SetAsInteger("BQItemTitleID", link);
            Table("FBFX:BQItem")->Append(item.Get());
        }
    }
    // The index is a position in the table, not an ID: 0 is the root, and 1 is the first title
    // added after it.
    std::int64_t TitleID(int index) { return Table("FBFX:BQItemTitle")->GetRecord(index)->GetID(); }
};

// The first two cells of a row are its Excel row number and its record type; the remaining ones
// follow the field list, here code, description, unit and quantity.
const Rows_t kTitleThenItem = {{"3", "Title", "A.1", "土方", "", ""}, {"4", "Item", "01", "挖土方", "m3", "10"}};
const Rows_t kItemThenTitle = {{"3", "Item", "01", "挖土方", "m3", "10"}, {"4", "Title", "A.1", "土方", "", ""},
                               {"5", "Item", "02", "运土", "m3", "5"}};

// The unnamed title appears when title rows are imported and some item would otherwise have no
// title of its own: an old one linked to the root, or a new one standing before the first title
// row. The first build does this only on a page with nothing but its root; the second does it with
// further titles present too. Without title rows no unnamed title is made.
TEST_F(BaseRunTest, TheUnnamedTitleTakesTheUntitledItemsOnlyWhenThePageHasJustItsRoot) {
    struct Case {
        const char* name;
        int oldTitles;
        std::vector<std::int64_t> oldLinks;
        const Rows_t* rows;
        const TLumo4BuildPolicy* policy;
        bool unnamed;
    };
    const Case cases[] = {
        {"empty page, titles first", 0, {}, &kTitleThenItem, &FirstBuildPolicy(), false},
        {"empty page, an item first", 0, {}, &kItemThenTitle, &FirstBuildPolicy(), true},
        {"page with untitled items", 0, {0, 0}, &kTitleThenItem, &FirstBuildPolicy(), true},
        {"page with two titles", 1, {0}, &kTitleThenItem, &FirstBuildPolicy(), false},
        {"page with two titles, second build", 1, {0}, &kTitleThenItem, &SecondBuildPolicy(), true},
        {"no title rows", 0, {0}, nullptr, &FirstBuildPolicy(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh project, since the counts and positions checked below are
        // relative to what FillBillPage put there.
        project = NewProject();
        FillBillPage(c.oldTitles, c.oldLinks);
        const int titlesBefore = Table("FBFX:BQItemTitle")->GetRecordCount();
        const Rows_t itemsOnly = {{"4", "Item", "01", "挖土方", "m3", "10"}};
        // A null rows pointer selects the table without title rows. Answering No keeps the old
        // items, so their links can be checked after the run.
        Run(0, MakeImportTable(kBillFields, c.rows ? *c.rows : itemsOnly).Get(), mrNo, *c.policy);
        ComPtr<IKiroTable> titles = Table("FBFX:BQItemTitle");
        const int titleRows = c.rows ? 1 : 0;
        // For the page with untitled items this gives 1 + 1 + 1 = 3: the root, the imported A.1
        // and the unnamed title.
        ASSERT_EQ(titles->GetRecordCount(), titlesBefore + titleRows + (c.unnamed ? 1 : 0));
        if (!c.unnamed) {
            // Old items keep their links; the new ones go under the leaf title.
            for (std::size_t i = 0; i < c.oldLinks.size(); ++i)
                EXPECT_EQ(Table("FBFX:BQItem")->GetRecord(static_cast<int>(i))->GetAsInteger("BQItemTitleID"),
                          c.oldLinks[i]);
            continue;
        }
        // The unnamed title is appended before the imported ones, so it sits at the first position
        // after the old titles, and A.1 follows at titlesBefore + 1.
        ComPtr<IKiroRecord> unnamed = titles->GetRecord(titlesBefore);
        EXPECT_EQ(unnamed->GetAsString("Description"), "");
        EXPECT_EQ(unnamed->GetAsInteger("PID"), 0);
        ComPtr<IKiroTable> items = Table("FBFX:BQItem");
        for (std::size_t i = 0; i < c.oldLinks.size(); ++i)
            EXPECT_EQ(items->GetRecord(static_cast<int>(i))->GetAsInteger("BQItemTitleID"), unnamed->GetID());
        // The case is recognised by the address of its row table. It starts with an empty page, so
        // positions 0 and 1 are the two imported items.
        if (c.rows == &kItemThenTitle) {
            // The first item goes under the unnamed title, the last under A.1.
            EXPECT_EQ(items->GetRecord(0)->GetAsInteger("BQItemTitleID"), unnamed->GetID());
            EXPECT_EQ(items->GetRecord(1)->GetAsInteger("BQItemTitleID"), titles->GetRecord(titlesBefore + 1)->GetID());
        }
    }
}

// The type comparison is case-sensitive: "title" adds no title and "item" no item, and an
// "Item_Lab" row is passed over as well. That leaves the root and the two old titles, with the one
// imported item under the last of them, at index 2.
TEST_F(BaseRunTest, WithoutTitleRowsItemsGoUnderTheLeafTitleAndLowerCaseTypesAreSkipped) {
    FillBillPage(2, {});
    Run(0, MakeImportTable(kBillFields, {{"3", "title", "A.1", "土方", "", ""},
                                         {"4", "Item", "01", "挖土方", "m3", "10"},
                                         {"5", "Item_Lab", "02", "人工", "工日", "3"},
                                         {"6", "item", "03", "x", "m3", "1"}})
               .Get());
    EXPECT_EQ(Table("FBFX:BQItemTitle")->GetRecordCount(), 3);
    EXPECT_THAT(Rows("FBFX:BQItem", {"Code", "BQItemTitleID"}), ElementsAre("01|" + std::to_string(TitleID(2))));
}

TEST_F(BaseRunTest, TheClearQuestionComesOnlyForAPageWithItemsAndYesKeepsTheRootTitle) {
    // An empty import table: no question for an empty page, one for a full
    // page, and Yes empties it down to the root title.
    Run(0, MakeImportTable(kBillFields, {}).Get(), mrYes);
    EXPECT_TRUE(prompts.Questions.empty());
    FillBillPage(2, {0});
    // The answer No leaves the old item in place, and as the import table is empty the count stays
    // at 1. The same page is then used for the Yes run, which is why the question count goes on to
    // 2.
    Run(0, MakeImportTable(kBillFields, {}).Get(), mrNo);
    EXPECT_EQ(prompts.Questions.size(), 1u);
    EXPECT_EQ(Table("FBFX:BQItem")->GetRecordCount(), 1);
    Run(0, MakeImportTable(kBillFields, {}).Get(), mrYes);
    EXPECT_EQ(prompts.Questions.size(), 2u);
    EXPECT_EQ(Table("FBFX:BQItem")->GetRecordCount(), 0);
    EXPECT_THAT(Rows("FBFX:BQItemTitle", {"ID"}), ElementsAre("0"));
    // A cancelled question appends like No.
    FillBillPage(1, {0});
    Run(0, MakeImportTable(kBillFields, {}).Get(), 2);
    EXPECT_EQ(Table("FBFX:BQItem")->GetRecordCount(), 1);
}

// The leading number of a unit multiplies the cleaned quantity: 2.5 with "100m3" becomes 250, and
// 1，234.5 with "10m" becomes 12345. A unit without such a number leaves it alone. Text that is no
// number, or is empty, gives 0, and a negative or exponent form passes through.
TEST_F(BaseRunTest, QuantitiesAreCleanedAndScaledByTheUnitFactor) {
    struct Case {
        const char* quantity;
        const char* unit;
        const char* expression;
    };
    const Case cases[] = {
        {"2.5", "100m3", "250"}, {"1,234.5", "m3", "1234.5"}, {"1，234.5", "10m", "12345"},
        {"abc", "m3", "0"},      {"", "m2", "0"},             {"-3", "m", "-3"},
        {"1.5E-7", "m", "1.5E-7"},
    };
    Rows_t rows;
    int rowNo = 4;
    for (const Case& c : cases) rows.push_back({std::to_string(rowNo++), "Item", "01", "x", c.unit, c.quantity});
    // The title row comes last and carries a quantity too, so one run covers both kinds of record.
    // It has to stay out of the item count checked below.
    rows.push_back({std::to_string(rowNo), "Title", "A", "t", "", "12.5"});
    ComPtr<IKiroModel> table = MakeImportTable(
        {{"Code"}, {"Description"}, {"Unit"}, {"QuantityExpr"}}, rows);
    Run(0, table.Get());
    ComPtr<IKiroTable> items = Table("FBFX:BQItem");
    ASSERT_EQ(items->GetRecordCount(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < items->GetRecordCount(); ++i) {
        EXPECT_EQ(items->GetRecord(i)->GetExpression("QuantityExpr"), cases[i].expression) << cases[i].quantity;
        EXPECT_EQ(items->GetRecord(i)->GetAsInteger("DBID"), 1);
    }
    // The cleaned text goes back into the import table.
    EXPECT_EQ(table->GetDatabase(0)->GetTable(0)->GetRecord(1)->GetAsString("QuantityExpr"), "1234.5");
    // A title takes a numeric quantity text as its quantity.
    ComPtr<IKiroTable> titles = Table("FBFX:BQItemTitle");
    EXPECT_DOUBLE_EQ(titles->GetRecord(titles->GetRecordCount() - 1)->GetAsFloat("Quantity"), 12.5);
}

// The whole text must be a number once separators, currency signs and leading blanks are gone:
// "12a" gives "0", not 12, and "," leaves nothing and gives "0" as well. "1e999" is beyond the
// range of a double and also ends as "0". Accepted text keeps its spelling, so "145,000.00"
// retains its two decimals and "1e3" is not expanded.
TEST(CleanNumberTextTest, DropsSeparatorsAndCurrencySignsAndGivesZeroForTheRest) {
    const std::pair<const char*, const char*> cases[] = {
        {"1,234.5", "1234.5"}, {"1，234.5", "1234.5"}, {"", "0"},     {"abc", "0"},  {"12a", "0"},
        {"-7", "-7"},          {" 5", "5"},           {"1e3", "1e3"}, {",", "0"},    {"1e999", "0"},
        {"\u00a5145,000.00", "145000.00"}, {"\uffe5-3", "-3"}, {"$1,000", "1000"},
    };
    for (const auto& [text, clean] : cases) EXPECT_EQ(TImportDataFromExcel::CleanNumberText(text), clean) << text;
}

TEST_F(BaseRunTest, MeasureItemsAreImportedUnderTheirTitles) {
    Run(1, MakeImportTable(kBillFields, {{"3", "Title", "1", "通用措施", "", ""},
                                         {"4", "Item", "1.1", "安全文明施工", "项", "1"}})
               .Get());
    ComPtr<IKiroTable> titles = Table("CSXM:MeasureItemTitle");
    // Two titles are the root and the imported one, so the title at index 1 is the one the item
    // must link to.
    ASSERT_EQ(titles->GetRecordCount(), 2);
    EXPECT_THAT(Rows("CSXM:MeasureItem", {"Code", "Description", "QuantityExpr", "MeasureItemTitleID"}),
                ElementsAre("1.1|安全文明施工|1|" + std::to_string(titles->GetRecord(1)->GetID())));
}

// The amount is cleaned as a quantity is, without being reformatted: "1,200.50" is stored as
// 1200.50. An empty amount and one that is no number both become 0, and the row is still imported.
TEST_F(BaseRunTest, OtherItemsTakeTheirAmountAsBaseAmount) {
    const std::vector<TImportField> fields = {{"SequenceNo"}, {"Description"}, {"Amount"}};
    Run(2, MakeImportTable(fields, {{"3", "Title", "1", "暂列金额", ""},
                                    {"4", "Item", "1.1", "甲", "1,200.50"},
                                    {"5", "Item", "1.2", "乙", ""},
                                    {"6", "Item", "1.3", "丙", "abc"}})
               .Get());
    EXPECT_THAT(Rows("OtherItem", {"SequenceNo", "BaseAmount", "OtherItemTypeID"}),
                ElementsAre("1.1|1200.50|0", "1.2|0|0", "1.3|0|0"));

    // Without an "Amount" column the first build leaves both fields alone;
    // the second sets "BaseAmount" 0.
    const std::vector<TImportField> noAmount = {{"SequenceNo"}, {"Description"}};
    for (const TLumo4BuildPolicy* policy : {&FirstBuildPolicy(), &SecondBuildPolicy()}) {
        // A new project for each policy keeps the item of the first pass out of the rows read in
        // the second.
        project = NewProject();
        Run(2, MakeImportTable(noAmount, {{"4", "Item", "1.1", "甲"}}).Get(), mrNo, *policy);
        EXPECT_THAT(Rows("OtherItem", {"BaseAmount", "OtherItemTypeID"}),
                    ElementsAre(policy == &FirstBuildPolicy() ? "<null>|<null>" : "0|0"));
    }
}

// Day-work items hold a plain number in "Quantity" instead of an expression, so "1,500" arrives as
// 1500 and "abc" as 0. The import row is rewritten with the cleaned text in the same way as for
// bill items.
TEST_F(BaseRunTest, DayWorkItemsTakeTheirCleanedQuantityAsANumber) {
    const std::vector<TImportField> fields = {{"SequenceNo"}, {"Description"}, {"Unit"}, {"QuantityExpr"}};
    ComPtr<IKiroModel> table = MakeImportTable(fields, {{"4", "Item", "1", "普工", "工日", "1,500"},
                                                        {"5", "Item", "2", "技工", "工日", "abc"}});
    Run(3, table.Get());
    EXPECT_THAT(Rows("DayWorkItem", {"SequenceNo", "Quantity"}), ElementsAre("1|1500", "2|0"));
    EXPECT_EQ(table->GetDatabase(0)->GetTable(0)->GetRecord(0)->GetAsString("QuantityExpr"), "1500");
}

// Renaming a table makes it impossible to find by its name. The item table and the title table are
// taken away in turn, each from a new project, so the message must name the one that is really
// missing.
TEST_F(BaseRunTest, AProjectWithoutTheKindsTablesIsAnErrorNamingThem) {
    for (const char* name : {"OtherItem", "OtherItemTitle"}) {
        project = NewProject();
        project->GetDatabase(0)->GetTables()->Find(name)->SetName("Renamed");
        try {
            Run(2, MakeImportTable({{"SequenceNo"}}, {{"4", "Item", "1"}}).Get());
            ADD_FAILURE() << name;
        } catch (const EImportDataError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(name));
        }
    }
}

// The loop runs one past the last kind, so 7 is the value for which neither build makes anything.
// Kind 6 is where they differ: the first build has a strategy for it, the second does not.
TEST(StrategyFactoryTest, EachBuildMakesTheStrategiesItHasAndRowCheckersForEveryKind) {
    ComPtr<IKiroModel> project = NewProject();
    ComPtr<IKiroModel> table = MakeImportTable(kBillFields, {});
    ComPtr<TPavoExtension> ext = NewCheckerExtension();
    for (std::uint8_t kind = 0; kind < 8; ++kind) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_EQ(static_cast<bool>(CreateImportDataPart(ext.Get(), project.Get(), table.Get(), kind, FirstBuildPolicy())),
                  kind <= 6);
        EXPECT_EQ(static_cast<bool>(CreateImportDataPart(ext.Get(), project.Get(), table.Get(), kind, SecondBuildPolicy())),
                  kind <= 5);
        ComPtr<IExcelRowChecker> checker = CreateRowChecker(ext.Get(), kind, FirstBuildPolicy());
        ASSERT_EQ(static_cast<bool>(checker), kind <= 6);
        // Kind 7 has no checker, and the calls below would go through a null pointer.
        if (!checker) continue;
        std::string caption;
        checker->GetKindCaption(caption);
        EXPECT_EQ(caption, kImportKinds[kind].KindCaption);
        // One object answers both interfaces.
        EXPECT_EQ(static_cast<bool>(ComPtr<IExcelRowChecker>(checker).As<IImportDataFromExcel>()), true);
    }
    // A kind that the build lacks gives an empty pointer even with a null extension.
    EXPECT_FALSE(CreateImportDataPart(nullptr, project.Get(), table.Get(), 6, SecondBuildPolicy()));
}

// The same object may be in the list more than once. After adding a, b, a, removing a takes out
// just the first entry and leaves b, a. Removing an object that was never added changes nothing,
// and NewInfo by itself does not add.
TEST(CustomerInfosTest, KeepsOrderRemovesByIdentityAndChecksIndexes) {
    ComPtr<TCustomerInfos> infos = MakeCom<TCustomerInfos>();
    ComPtr<ICustomerInfo> a = infos->NewInfo();
    ComPtr<ICustomerInfo> b = infos->NewInfo();
    ComPtr<ICustomerInfo> stranger = infos->NewInfo();
    EXPECT_EQ(infos->GetCount(), 0);
    a->SetItemText("a");
    b->SetItemText("b");
    b->SetMessage("why");
    infos->Add(a.Get());
    infos->Add(b.Get());
    infos->Add(a.Get());
    infos->Remove(stranger.Get());
    EXPECT_EQ(infos->GetCount(), 3);
    infos->Remove(a.Get());
    ASSERT_EQ(infos->GetCount(), 2);
    EXPECT_EQ(infos->GetItem(0)->GetMessage(), "why");
    EXPECT_EQ(infos->GetItem(1)->GetItemText(), "a");
    infos->Delete(0);
    EXPECT_EQ(infos->GetItem(0)->GetItemText(), "a");
    // One entry is left at this point, so -1 and 1 are the nearest wrong indexes on both sides of
    // the valid 0. GetItem and Delete must both refuse them by a failed check.
    for (int bad : {-1, 1}) {
        try {
            infos->GetItem(bad);
            ADD_FAILURE() << bad;
        } catch (const ELumo4Assertion& e) {
            // The file may be reported with its directory, which depends on how the build was
            // called, so only the part after the last slash is compared. Without a slash rfind
            // gives npos, and npos + 1 wraps to 0, which keeps the whole name.
            EXPECT_EQ(e.File().substr(e.File().rfind('/') + 1), "Lumo4ImportDataStrategy.cpp");
            EXPECT_GT(e.Line(), 0);
        }
        EXPECT_THROW(infos->Delete(bad), ELumo4Assertion);
    }
}

// The first title of an import table is the record Locate finds: the first
// in table order whose type is exactly "Title", none without one.
TEST(FirstTitleTest, IsTheRecordLocateFinds) {
    // The columns cover a title in first place, one after items with a second title behind it,
    // spellings that come close (other case, a trailing blank), no title, an empty table, and a
    // different item type before the title.
    const std::vector<std::vector<std::string>> types = {
        {"Title", "Item"}, {"Item", "Item", "Title", "Item", "Title"}, {"Item", "TITLE", "title", "Title "},
        {"Item", "Item"}, {}, {"Item_Mat", "Title"},
    };
    for (const auto& column : types) {
        std::vector<std::vector<std::string>> rows;
        for (std::size_t i = 0; i < column.size(); ++i)
            rows.push_back({std::to_string(i + 1), column[i], "0" + std::to_string(i), "甲", "m3", "1"});
        ComPtr<IKiroModel> model = MakeImportTable(kBillFields, rows);
        ComPtr<IKiroTable> table = model->GetDatabase(0)->GetTable(0);
        ComPtr<IKiroRecord> walked = FindFirstTitle(table.Get());
        ComPtr<IKiroRecord> located = table->Locate("_RecordType", {"Title"});
        // Both searches must agree on whether there is a title before their IDs can be compared;
        // the assertion also keeps the code below from using a null walked record.
        ASSERT_EQ(walked.Get() != nullptr, located.Get() != nullptr) << column.size();
        if (located) {
            EXPECT_EQ(walked->GetID(), located->GetID());
        }
    }
}

}  // namespace
