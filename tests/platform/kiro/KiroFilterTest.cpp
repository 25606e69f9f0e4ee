// Filter texts as the importers pass them, each with the records it selects.

#include <gtest/gtest.h>

#include <vector>

#include "KiroTestModel.h"

namespace {

// Runs filter texts against the tables of a small test model and compares the identifiers a view
// then shows, in view order, with the expected list. Ids walks a view by position, so both a wrong
// selection and a wrong order fail. Other tests expect malformed, too deeply nested or too long
// filters to be refused with an error quoting the text. The last tests keep one view open while
// records change, to show that it follows writes to its own table and to tables it reaches through
// links.
std::vector<std::int64_t> Ids(IKiroView* view) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < view->GetRecordCount(); ++i) ids.push_back(view->GetRecord(i)->GetID());
    return ids;
}

// One row of the table below: the table to open, the filter text, and the identifiers expected in
// view order. An empty list means that the filter is valid but selects nothing.
struct FilterCase {
    const char* table;
    const char* filter;
    std::vector<std::int64_t> ids;
};

TEST(KiroFilter, SelectsTheRecordsOfEachFilterText) {
    // A text inside a filter doubles its quote, so 'it''s' matches the value it's. An empty set,
    // as in "ID in []", is valid and selects no record. A link path is followed record by record:
    // detail 20 leads through its norm item to item 1, whose Code is not 'ABC', so that filter
    // selects nothing.
    const FilterCase cases[] = {
        {"FBFX:BQItem", "", {1, 2, 3}},
        {"FBFX:BQItem", "IsChecked", {1, 3}},
        {"FBFX:BQItem", "UpdateMode <> 0", {2, 3}},
        {"FBFX:BQItem", "(Length(Code)=12) and (Pos('010101001', Code) > 0)", {1}},
        {"FBFX:BQItem", "Length(Code) <> 12", {2, 3}},
        {"FBFX:BQItem", "Unit='m3'", {1}},
        {"FBFX:BQItem", "Description='it''s'", {2}},
        {"FBFX:BQItem", "ID in [1,3]", {1, 3}},
        {"FBFX:BQItem", "ID in []", {}},
        {"FBFX:BQItem", "ID < 2", {1}},
        {"FBFX:BQItem", "ID <= 2", {1, 2}},
        {"FBFX:BQItem", "ID >= 2", {2, 3}},
        {"FBFX:BQItem", "(True) and (ID in [2])", {2}},
        {"FBFX:BQItem", "(IsChecked) and (ID in [1,2])", {1}},
        {"FBFX:BQItem", "Code='ABC' or UpdateMode=1", {2, 3}},
        {"FBFX:BQItem", "not IsChecked", {2}},
        {"FBFX:BQItem", "QuantityExpr > 5", {1, 2}},
        {"FBFX:BQItem", "Length(Description) = 6", {1}},  // three characters of two bytes each
        {"FBFX:NormItem", "BQItemID=1", {10, 11}},
        {"FBFX:NormItem", "(True) and (BQItemID in [1,2])", {10, 11, 12}},
        {"FBFX:NormItem", "(NormItemUpdateMode <> 0) and (BQItemID in [1])", {11}},
        {"FBFX:NormItem", "~BQItemID.IsMeasureItem", {12}},
        {"FBFX:LMMDetail", "~NormItemID.~BQItemID.IsMeasureItem", {21}},
        {"FBFX:LMMDetail", "~NormItemID.~BQItemID.Code = 'ABC'", {}},
        {"FBFX:LMMDetail", "(NormItemID = 10) and (Amount > 1)", {20}},
    };
    ComPtr<IKiroModel> model = NewKiroTestModel();
    for (const FilterCase& c : cases) {
        ComPtr<IKiroView> view = TestTable(model.Get(), c.table)->CreateView(c.filter, 0, 0);
        EXPECT_EQ(Ids(view.Get()), c.ids) << c.table << " / " << c.filter;
    }
}

TEST(KiroFilter, BadTextFailsNamingIt) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:NormItem");
    // Each text breaks in its own way, such as a missing operand, an unclosed bracket or quote, an
    // unknown field or function, or a field used as a link without its "~".
    for (const char* bad : {"Code = ", "Unknown = 1", "ID in [1,2", "Code = 'abc", "Length(Code",
                            "BQItemID.Code", "Foo(Code)", "ID == 1", "ID = 1 @", "~Code.ID = 1"}) {
        try {
            items->CreateView(bad, 0, 0);
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const EKiroError& e) {
            // The message must hold the whole text between quotes, so a caller can tell which
            // filter was refused.
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + bad + "\""), std::string::npos) << e.what();
        }
    }
}

// Parsing, evaluating and freeing a filter recurse over it: a filter nested
// or chained deeper than the stack allows is refused with a clear error (its
// long text cut short), and one within the limits selects as it says.
TEST(KiroFilter, TooDeepFiltersAreRefusedWithinTheirLimits) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:BQItem");
    auto repeated = [](const std::string& part, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += part;
        return text;
    };
    // nested(199) makes 200 levels, the filter itself plus 199 parentheses, and is the deepest
    // accepted here; nested(200) makes 201 and is refused.
    auto nested = [&](int levels) { return repeated("(", levels) + "ID = 1" + repeated(")", levels); };
    // chained(n) joins n + 1 comparisons with n "or" operators. The limit falls between 998, which
    // is accepted, and 999, which is refused.
    auto chained = [&](int operations) { return "ID = 1" + repeated(" or ID = 1", operations); };
    // The whole filter is one level; each parenthesis, "not" or sign one more.
    for (const std::string& within : {nested(199), repeated("not ", 198) + "ID = 1", "ID = " + repeated("-", 198) + "1",
                                      "Length(" + repeated("(", 197) + "Code" + repeated(")", 197) + ") = 12", chained(998)})
        EXPECT_EQ(Ids(items->CreateView(within, 0, 0).Get()), std::vector<std::int64_t>{1}) << within.substr(0, 40);

    // Starts with the quote that closes the shortened filter text, because the expected message is
    // put together from pieces below.
    const std::string nests = "\": it nests more than 200 levels deep";
    const struct {
        std::string filter;
        std::string error;
    } beyond[] = {
        {nested(200), nests},
        {nested(200000), nests},
        {repeated("not ", 200) + "ID = 1", nests},
        {"ID = " + repeated("-", 200) + "1", nests},
        {repeated("Length(", 200) + "Code" + repeated(")", 200) + " > 0", nests},
        {chained(999), "\": it chains more than 1000 operations"},
        {repeated("ID + ", 20000) + "ID > 0", "\": it chains more than 1000 operations"},
    };
    for (const auto& c : beyond) {
        try {
            items->CreateView(c.filter, 0, 0);
            ADD_FAILURE() << "accepted: " << c.filter.substr(0, 40);
        } catch (const EKiroError& e) {
            // The message keeps the first 80 characters and adds "...". Each filter in the list is
            // longer than that, so one expression builds every expected message.
            EXPECT_EQ(e.what(), "Invalid filter \"" + c.filter.substr(0, 80) + "..." + c.error) << c.filter.substr(0, 40);
        }
    }
}

// The view is live, so a record leaves it as soon as it is unticked. Going backwards keeps the
// positions still to come valid. Going forwards over 1, 2, 3 would untick 1, find 3 at position 1
// and skip 2.
TEST(KiroView, FollowsWritesWhileWalkedBackwards) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:BQItem");
    ComPtr<IKiroView> ticked = items->CreateView("IsChecked", 0, 0);
    items->FindRecord(2)->SetAsBoolean("IsChecked", true);
    EXPECT_EQ(Ids(ticked.Get()), (std::vector<std::int64_t>{1, 2, 3}));
    // Unticking from the last to the first empties the live view.
    for (int i = ticked->GetRecordCount() - 1; i >= 0; --i) ticked->GetRecord(i)->SetAsBoolean("IsChecked", false);
    EXPECT_EQ(ticked->GetRecordCount(), 0);

    ComPtr<IKiroRecord> added = items->NewRecord();
    added->SetAsBoolean("IsChecked", true);
    // The record was ticked before it joined the table, so the insertion itself has to bring it
    // into the view.
    items->Insert(0, added.Get());
    EXPECT_EQ(Ids(ticked.Get()), (std::vector<std::int64_t>{added->GetID()}));
    items->Clear();
    EXPECT_EQ(ticked->GetRecordCount(), 0);
}

TEST(KiroView, LinkPathViewSeesChangesInLinkedTables) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    ComPtr<IKiroView> view = TestTable(model.Get(), "FBFX:LMMDetail")->CreateView("~NormItemID.~BQItemID.IsMeasureItem", 0, 0);
    EXPECT_EQ(Ids(view.Get()), std::vector<std::int64_t>{21});
    // The write goes to a table two links away from the viewed one, and no detail record changes.
    // Detail 20 must still enter the view, because its path ends at item 1.
    TestTable(model.Get(), "FBFX:BQItem")->FindRecord(1)->SetAsBoolean("IsMeasureItem", true);
    EXPECT_EQ(Ids(view.Get()), (std::vector<std::int64_t>{20, 21}));
}

}  // namespace
