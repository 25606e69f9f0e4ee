// Records, fields, expressions, property tables, the update bracket and
// transactions of the data platform.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "KiroExpression.h"
#include "KiroModel.h"
#include "KiroTestModel.h"

namespace {

// Checks the data platform from single values up to whole models: identifiers, field conversion,
// expressions, Locate, the identifier index, property tables and nested transactions. Most tests
// start from a fresh test model, change it through its interfaces and read the result back. Where
// a structure could go wrong only after a certain sequence of changes, the test keeps a simpler
// account beside it, such as a linear scan, a std::map or a list of expected texts, and compares
// the two after each stage. The transaction tests compare a text dump of the model taken before
// the changes with one taken after the rollback.
TEST(KiroRecord, IdentifierCanBeChosenBeforeAppendingAndStaysUnique) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:BQItem");

    // Zero is a valid identifier, not a sign that none was chosen, so the record must keep it and
    // be found by it.
    ComPtr<IKiroRecord> zero = items->NewRecord();
    zero->SetID(0);
    items->Append(zero.Get());
    EXPECT_EQ(items->FindRecord(0).Get(), zero.Get());
    EXPECT_EQ(zero->GetAsInteger("ID"), 0);

    // Outside a table a record may be given an identifier already in use. The collision shows only
    // at Append, which must then leave the record out.
    ComPtr<IKiroRecord> clash = items->NewRecord();
    clash->SetID(2);
    EXPECT_THROW(items->Append(clash.Get()), EKiroError);
    EXPECT_FALSE(clash->IsAppended());

    // A record whose identifier was not chosen gets a free one.
    ComPtr<IKiroRecord> first = items->NewRecord();
    ComPtr<IKiroRecord> second = items->NewRecord();
    // The second record deliberately takes the identifier the first was made with and is appended
    // ahead of it. The first never had SetID called, so Append may renumber it instead of refusing
    // it.
    second->SetID(first->GetID());
    items->Append(second.Get());
    items->Append(first.Get());
    EXPECT_NE(first->GetID(), second->GetID());
    // Once a record is in the table, SetID checks against its neighbours at once, and identifier 1
    // belongs to another record.
    EXPECT_THROW(first->SetID(1), EKiroError);
    EXPECT_THROW(items->Append(first.Get()), EKiroError);  // already in the table
}

// A table numbers its new records on from its largest identifier, so the
// largest integer is no identifier and a table whose numbering reached it
// makes no new record.
TEST(KiroRecord, IdentifiersEndOneBelowTheLargestInteger) {
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    const std::string beyond = "Table \"FBFX:BQItem\" cannot hold the identifier 9223372036854775807: identifiers go up to "
                               "9223372036854775806";
    const std::string noneLeft = "Table \"FBFX:BQItem\" has no identifier left for a new record";
    // Runs a call and returns the error text. A call that succeeds returns "no error", so a
    // missing exception shows up as a plain difference between two texts.
    auto error = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const EKiroError& e) {
            return e.what();
        }
        return "no error";
    };
    ComPtr<IKiroModel> model = NewKiroTestModel();
    ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:BQItem");
    // Both records must be made now, because NewRecord fails once the largest permitted identifier
    // is in the table. They are used again at the end of the test.
    ComPtr<IKiroRecord> unchosen = items->NewRecord();
    ComPtr<IKiroRecord> fresh = items->NewRecord();
    EXPECT_EQ(error([&] { fresh->SetID(kLargest); }), beyond);
    ComPtr<IKiroRecord> last = items->NewRecord();
    // This is 9223372036854775806, the highest identifier a table holds. Numbering on from it
    // would give the one value that is refused, so the table can make no further records.
    last->SetID(kLargest - 1);
    items->Append(last.Get());
    EXPECT_EQ(items->FindRecord(kLargest - 1).Get(), last.Get());
    EXPECT_EQ(error([&] { items->NewRecord(); }), noneLeft);

    // The limit holds for a record in the table too, and by every route to its identifier tried
    // here: SetID and a write to the ID field as text.
    ComPtr<IKiroRecord> first = items->FindRecord(1);
    EXPECT_EQ(error([&] { first->SetID(kLargest); }), beyond);
    EXPECT_EQ(error([&] { first->SetAsString("ID", "9223372036854775807"); }), beyond);
    // 1e19 is larger than a 64-bit integer can hold, so it already fails as a conversion and gives
    // another message than the identifier limit does.
    EXPECT_EQ(error([&] { first->SetAsFloat("ID", 1e19); }), "\"1e+19\" is not a valid identifier value for field \"ID\"");
    EXPECT_EQ(first->GetID(), 1);
    // A record whose identifier was taken meanwhile finds no free one.
    fresh->SetID(unchosen->GetID());
    // This record now holds the identifier that unchosen was made with. Normally Append would give
    // unchosen another one, but numbering is at its end, so it must fail and leave the record out.
    items->Append(fresh.Get());
    EXPECT_EQ(error([&] { items->Append(unchosen.Get()); }), noneLeft);
    EXPECT_FALSE(unchosen->IsAppended());
}

TEST(KiroRecord, FieldsConvertByTheirType) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    ComPtr<IKiroRecord> r = TestTable(model.Get(), "FBFX:BQItem")->FindRecord(1);
    r->SetAsString("IsChecked", "t");
    EXPECT_TRUE(r->GetAsBoolean("IsChecked"));
    r->SetAsString("IsChecked", "0");
    EXPECT_FALSE(r->GetAsBoolean("IsChecked"));
    // Blanks around a number are ignored, and a decimal text is accepted for an integer field when
    // it has no fractional part, so " 12.0 " is stored as 12.
    r->SetAsString("UpdateMode", " 12.0 ");
    EXPECT_EQ(r->GetAsInteger("UpdateMode"), 12);
    try {
        r->SetAsString("UpdateMode", "abc");
        FAIL();
    } catch (const EKiroError& e) {
        EXPECT_STREQ(e.what(), "\"abc\" is not a valid integer value for field \"UpdateMode\"");
    }
    // The refused text must not have touched the field, which still holds the 12 written before.
    EXPECT_EQ(r->GetAsInteger("UpdateMode"), 12);
    // An empty text makes an integer field null. It is neither an error nor a zero.
    r->SetAsString("UpdateMode", "");
    EXPECT_TRUE(r->IsNull("UpdateMode"));
    // Looking for an unknown field gives an empty pointer, while reading a value through an
    // unknown name throws.
    EXPECT_FALSE(r->FindField("NoSuchField"));
    EXPECT_THROW(r->GetAsString("NoSuchField"), EKiroError);

    // Field names are found without regard to case, but the field reports its name as the schema
    // spells it.
    ComPtr<IKiroField> f = r->FieldByName("iSchecked");
    EXPECT_EQ(f->GetName(), "IsChecked");
    EXPECT_EQ(f->GetFieldKind(), fkValue);
}

TEST(KiroRecord, ExpressionKeepsTextAndValueInsideTheUpdateBracket) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    ComPtr<IKiroRecord> r = TestTable(model.Get(), "FBFX:BQItem")->FindRecord(1);
    model->BeginUpdate();
    // The bracket is opened twice to show that it counts: the first EndUpdate below leaves the
    // model updating, the second ends it, and a third has nothing to close and throws.
    model->BeginUpdate();
    const struct { const char* text; double value; } cases[] = {
        {"12.5 * 100", 1250}, {"(2+3)/4", 1.25}, {"-2 * -3", 6}, {" 7 ", 7},
        {"GJTZL", 0}, {"gjtzl * 2 + 1", 1}, {"1e2/8", 12.5}};  // the host's quantity names count 0
    for (const auto& c : cases) {
        // Writing an expression stores the text as typed, blanks included, and its computed value
        // beside it. The quantity name counts as 0 in either case, so "gjtzl * 2 + 1" gives 0 * 2
        // + 1 = 1.
        r->SetExpression("QuantityExpr", c.text);
        EXPECT_EQ(r->GetExpression("QuantityExpr"), c.text);
        EXPECT_DOUBLE_EQ(r->GetAsFloat("QuantityExpr"), c.value) << c.text;
    }
    // An unfinished sum, a division by zero, an open bracket and two unknown names. GJTZLX shows
    // that a known name at the start of a longer one is not enough.
    for (const char* bad : {"2+", "1/0", "2*(3", "a*2", "GJTZLX"}) {
        EXPECT_THROW(r->SetExpression("QuantityExpr", bad), EKiroError) << bad;
        // A refused expression leaves the previous one in place, which is the last text of the
        // list above.
        EXPECT_EQ(r->GetExpression("QuantityExpr"), "1e2/8");
    }
    // A plain number written to an expression field replaces the old text too, so text and value
    // cannot drift apart.
    r->SetAsFloat("QuantityExpr", 2.5);
    EXPECT_EQ(r->GetExpression("QuantityExpr"), "2.5");
    model->EndUpdate();
    EXPECT_TRUE(model->IsUpdating());
    model->EndUpdate();
    EXPECT_FALSE(model->IsUpdating());
    EXPECT_THROW(model->EndUpdate(), EKiroError);
}

// Compares two ways to the same number: the text stored as an expression, and the text in brackets
// given to the evaluator. Both must accept the same texts and give the same double. The list holds
// signs, leading zeros, missing digits and values that need rounding; 9007199254740993, for
// example, is 2^53 + 1, which no double can hold exactly.
TEST(KiroRecord, PlainNumberExpressionsHoldTheValueTheEvaluatorReads) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    ComPtr<IKiroRecord> r = TestTable(model.Get(), "FBFX:BQItem")->FindRecord(1);
    const int at = r->FieldByName("QuantityExpr")->GetSchema()->GetIndex();
    for (const char* text : {"0", "-0", "7", "-12.5", "0.1", "123456789.123456789", "00012.50", "1.", ".5", "1-2",
                             "-", "9007199254740993", "0.30000000000000004", "999999999999999", "-0.000123456789012345",
                             "1234567890.12345", "0.0000000000000000000001", "1.00000000000000000000001",
                             "0000000000000000000000000012.5", "1.2.3"}) {
        SCOPED_TRACE(text);
        // In brackets the text is walked as an expression.
        double walked = 0;
        try {
            walked = EvaluateKiroExpression(std::string("(") + text + ")");
        } catch (const EKiroError&) {
            // What the evaluator refuses in brackets, such as a lone "-", the field must refuse as
            // well. There is no value to compare, so the loop goes on.
            EXPECT_THROW(r->SetExpressionAt(at, text), EKiroError);
            continue;
        }
        r->SetExpressionAt(at, text);
        EXPECT_EQ(r->GetExpressionAt(at), text);
        const double stored = r->GetAsFloatAt(at);
        // The bytes are compared because == takes 0 and -0 as equal and would hide a lost sign.
        EXPECT_EQ(std::memcmp(&stored, &walked, sizeof stored), 0) << stored << " " << walked;
    }
}

TEST(KiroRecord, EmptyByPositionAsTheFieldTellsIt) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    ComPtr<IKiroTable> table = TestTable(model.Get(), "FBFX:BQItem");
    // The record covers several kinds of content: an empty text, a filled text, a zero, an empty
    // expression and fields never written.
    ComPtr<IKiroRecord> r = table->NewRecord();
    r->SetAsString("Code", "");
    r->SetAsString("Description", "x");
    r->SetAsString("UpdateMode", "0");
    r->SetExpression("QuantityExpr", "");
    // IsEmptyAt answers by position without a field object, so it is compared with the field's own
    // answer for every field of the record.
    for (int i = 0; i < r->GetFieldCount(); ++i) {
        ComPtr<IKiroField> field = r->GetField(i);
        EXPECT_EQ(r->IsEmptyAt(i), field->IsEmpty()) << field->GetName();
    }
    // The loop shows only that the two ways agree. These lines fix what the answer must be: an
    // empty text is empty, but a written 0 is a value.
    EXPECT_TRUE(r->IsEmptyAt(r->FieldByName("Code")->GetSchema()->GetIndex()));
    EXPECT_FALSE(r->IsEmptyAt(r->FieldByName("Description")->GetSchema()->GetIndex()));
    EXPECT_FALSE(r->IsEmptyAt(r->FieldByName("UpdateMode")->GetSchema()->GetIndex()));
}

TEST(KiroRecord, LinksReachParentsAndTablesNameTheirDetailField) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    ComPtr<IKiroRecord> detail = TestTable(model.Get(), "FBFX:LMMDetail")->FindRecord(20);
    // The path is walked one link at a time, from detail 20 to its norm item and from there to
    // item 1.
    EXPECT_EQ(detail->GetLinkRecord("~NormItemID.~BQItemID")->GetID(), 1);
    // Norm item 13 has no parent, so following its link gives an empty pointer rather than an
    // error.
    EXPECT_FALSE(TestTable(model.Get(), "FBFX:NormItem")->FindRecord(13)->GetLinkRecord("~BQItemID"));
    // The name is that of the field through which norm items point back to this table. An index
    // past the last detail table gives an empty text.
    EXPECT_EQ(TestTable(model.Get(), "FBFX:BQItem")->GetDetailFieldName(0), "BQItemID");
    EXPECT_EQ(TestTable(model.Get(), "FBFX:BQItem")->GetDetailFieldName(1), "");
    EXPECT_EQ(TestTable(model.Get(), "fbfx:bqitem")->GetLocalName(), "BQItem");

    ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:BQItem");
    // Field names are separated by semicolons and matched with the values by position. All must
    // match in the same record, so the right unit with a wrong description finds nothing.
    EXPECT_EQ(items->Locate("Unit;Description", {"m3", "挖土方"})->GetID(), 1);
    EXPECT_FALSE(items->Locate("Unit;Description", {"m3", "x"}));
}

// Locate answers from an index of the field it searches; whatever changes
// the table, it answers as a scan of the records in table order would.
// A record keeps only the values of the fields that hold one, in field
// order: every write that fills, changes or empties a field in the middle
// moves the values after it, across more than one word of null bits, and a
// field added later leaves the values already there as they were.
TEST(KiroRecord, ValuesStayRightWhateverOrderFieldsAreFilledAndEmptiedIn) {
    ComPtr<IKiroModel> model = KiroEngine().CreateModel(true);
    ComPtr<IKiroTable> table = model->GetDatabase(0)->GetTables()->Add("Wide");
    ComPtr<IKiroFieldSchemas> schemas = table->GetSchemas();
    schemas->Add(fkKey, "ID");
    // Position 0 is the key, so the loops write and check positions 1 to 69.
    constexpr int kFields = 70;
    for (int i = 1; i < kFields; ++i) {
        const std::string name = "F" + std::to_string(i);
        // The remainder by 4 mixes integers, floats, texts and expressions, so neighbouring fields
        // differ in kind and a value shifted by one place is noticed.
        switch (i % 4) {
            case 0: schemas->Add(fkValue, name)->SetDataType(dtInteger); break;
            case 1: schemas->Add(fkValue, name)->SetDataType(dtFloat); break;
            case 2: schemas->Add(fkValue, name); break;
            default: schemas->Add(fkExpression, name); break;
        }
    }
    // Builds a text that reads back unchanged from its kind of field: in round 3, field 8 gets
    // "8003", field 5 gets "5.5" and field 7 gets "7*4". Text fields alternate between short
    // values in even rounds and long ones in odd rounds, so their storage changes size as well.
    auto text = [](int field, int round) {
        switch (field % 4) {
            case 0: return std::to_string(field * 1000 + round);
            case 1: return std::to_string(field) + ".5";
            case 2: return (round % 2 ? std::string("长文本") + std::string(20, 'x') : std::string("t")) + std::to_string(round);
            default: return std::to_string(field) + "*" + std::to_string(round + 1);
        }
    };
    std::vector<std::string> expected(kFields);  // "" for null
    std::vector<ComPtr<IKiroRecord>> records;
    // A fixed seed gives the same sequence on each run, so a failure can be repeated. It is not
    // reset between records, so each record goes through different writes.
    unsigned seed = 7;
    for (int r = 0; r < 3; ++r) {
        ComPtr<IKiroRecord> record = table->NewRecord();
        expected.assign(kFields, std::string());
        for (int round = 0; round < 400; ++round) {
            seed = seed * 1103515245u + 12345u;
            // Maps the number to 1 through 69, which leaves the key at position 0 alone.
            const int field = 1 + static_cast<int>((seed >> 8) % (kFields - 1));
            // About one write in three empties the field, so the record keeps growing and
            // shrinking in the middle.
            if ((seed >> 4) % 3 == 0) {
                record->SetNullAt(field);
                expected[static_cast<std::size_t>(field)].clear();
            } else {
                record->SetAsStringAt(field, text(field, round));
                expected[static_cast<std::size_t>(field)] = text(field, round);
            }
            // Rounds 0, 50 and so on up to 350 check every field and not just the one written,
            // since a misplaced move damages the neighbours.
            if (round % 50 == 0) {
                for (int f = 1; f < kFields; ++f) {
                    SCOPED_TRACE("record " + std::to_string(r) + ", round " + std::to_string(round) + ", field " + std::to_string(f));
                    const std::string& want = expected[static_cast<std::size_t>(f)];
                    EXPECT_EQ(record->IsNullAt(f), want.empty());
                    EXPECT_EQ(record->GetAsStringAt(f), want);  // each text is the value's own form
                }
            }
        }
        table->Append(record.Get());
        records.push_back(record);
    }
    // A later field: the records made before read it as null and take it.
    schemas->Add(fkValue, "Late");
    ComPtr<IKiroRecord> first = records.front();
    EXPECT_TRUE(first->IsNull("Late"));
    first->SetAsString("Late", "later");
    EXPECT_EQ(first->GetAsString("Late"), "later");
    // The expected list is refilled for each record, so it now describes the last one. That record
    // was made before the new field and must read as it did.
    for (int f = 1; f < kFields; ++f) EXPECT_EQ(records.back()->GetAsStringAt(f), expected[static_cast<std::size_t>(f)]);
}

// Runs the same sequence of changes past Locate and past a plain scan. Looking up values after
// each stage means that the index has already been used when the next change comes, so a change
// that fails to update it shows as a wrong answer.
TEST(KiroTable, LocateFollowsEveryChangeOfTheTableAndItsRollback) {
    ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
    ReadKiroSchemaText(model.Get(),
                       "database M\ntable Map\n  key ID\n  value ItemID_Tofa integer\n  value Code string\n"
                       "  row ID=1 ItemID_Tofa=7 Code=a\n  row ID=2 ItemID_Tofa=8 Code=b\n",
                       "locate");
    ComPtr<IKiroTable> map = model->GetDatabase(0)->FindTable("Map");
    // The reference answer: the identifier of the first record in table order whose text equals
    // the value, or -1 when there is none.
    const auto scan = [&](const std::string& field, const std::string& value) -> std::int64_t {
        for (int i = 0; i < map->GetRecordCount(); ++i)
            if (map->GetRecord(i)->GetAsString(field) == value) return map->GetRecord(i)->GetID();
        return -1;
    };
    const auto agrees = [&](const char* step) {
        // The values include some that no record holds at a given stage, and the empty text, which
        // is also what a null field reads as.
        for (const char* field : {"ItemID_Tofa", "Code", "ID"})
            for (const char* value : {"", "1", "2", "3", "4", "7", "8", "9", "50", "a", "b", "c"}) {
                ComPtr<IKiroRecord> found = map->Locate(field, {value});
                EXPECT_EQ(found ? found->GetID() : -1, scan(field, value)) << step << ": " << field << "=" << value;
            }
    };
    // Fills the record before it joins the table, so its values reach the index through Append or
    // Insert. A negative position means at the end.
    const auto add = [&](std::int64_t tofa, const char* code, int at = -1) {
        ComPtr<IKiroRecord> r = map->NewRecord();
        r->SetAsInteger("ItemID_Tofa", tofa);
        r->SetAsString("Code", code);
        if (at < 0) map->Append(r.Get());
        else map->Insert(at, r.Get());
        return r;
    };
    agrees("loaded");
    add(9, "c");
    // This record gets identifier 4 and stands first. Locate for 7 must now answer 4 instead of 1,
    // and for "c" 4 instead of 3, because table order decides and not the order of arrival.
    add(7, "c", 0);  // the same value before the first holder
    agrees("appended and inserted");
    // The order is now 4, 1, 2, 3. Record 1 comes to share the value 9 with record 3 and, standing
    // before it, becomes the answer for 9.
    map->FindRecord(1)->SetAsInteger("ItemID_Tofa", 9);
    map->FindRecord(2)->SetNull("Code");
    map->FindRecord(3)->SetID(50);
    agrees("changed");
    // Record 4 was the first holder of "c", so the answer must pass to the next holder, the record
    // now numbered 50.
    map->Remove(map->FindRecord(4).Get());
    agrees("removed");

    // Combines an append, a value change, a new identifier and two removals, so the rollback has
    // to restore the index along with the records and their order.
    model->StartTransaction();
    add(8, "a");
    map->FindRecord(1)->SetAsString("Code", "b");
    map->FindRecord(50)->SetID(3);
    map->Remove(map->FindRecord(2).Get());
    ComPtr<IKiroRecord> gone = map->FindRecord(1);
    // Delete takes a position and not an identifier. Position 0 is record 1, which is kept in a
    // variable first so that it can still be written to.
    map->Delete(0);
    gone->SetAsInteger("ItemID_Tofa", 1);  // changed while out of the table
    agrees("inside the transaction");
    model->Rollback();
    agrees("rolled back");

    // Clearing drops every record at once, and the one added afterwards must vanish again in the
    // rollback while the old ones return.
    model->StartTransaction();
    map->Clear();
    agrees("cleared");
    add(4, "a");
    model->Rollback();
    agrees("clearing rolled back");
    map->Clear();
    add(2, "b");
    agrees("cleared for good");
    // An unknown field is an error and must not look like a search that found nothing.
    EXPECT_THROW(map->Locate("NoSuchField", {"1"}), EKiroError);
}

// The identifier index finds what it holds and nothing else, however the
// identifiers come: one after another, with gaps, backwards, in blocks each
// backwards, far apart, at the ends of the integers, erased and taken again,
// or hashed before the run of consecutive ones reaches them from either side.
TEST(KiroIdIndex, FindsExactlyTheIdentifiersItHolds) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct TCase {
        const char* name;
        std::vector<std::int64_t> ids;
    };
    // Counts from the first value in steps, so span(5000, 2000, -1) runs from 5000 down to 3001.
    const auto span = [](std::int64_t from, std::int64_t count, std::int64_t step) {
        std::vector<std::int64_t> ids;
        for (std::int64_t k = 0; k < count; ++k) ids.push_back(from + k * step);
        return ids;
    };
    const auto join = [](std::vector<std::vector<std::int64_t>> parts) {
        std::vector<std::int64_t> ids;
        for (const auto& part : parts) ids.insert(ids.end(), part.begin(), part.end());
        return ids;
    };
    // Identifiers are inserted in the order listed, which is what separates many of these cases.
    // In "hashed before the run reaches them", 100 to 149 come first and 300 to 319 stand apart;
    // 150 to 299 then close the gap, and 320 to 419 carry on past the block that was already
    // there.
    const std::vector<TCase> cases = {
        {"one after another", span(1, 3000, 1)},
        {"small gaps", span(10, 2000, 3)},
        {"gaps beyond the run's reach", span(0, 500, 1000)},
        {"backwards", span(5000, 2000, -1)},
        {"in blocks, each backwards", join({span(1100, 100, -1), span(1200, 100, -1), span(1300, 100, -1)})},
        {"hashed before the run reaches them downward",
         join({span(500, 50, 1), span(200, 20, 1), span(499, 280, -1), span(199, 10, -1)})},
        {"hashed before the run reaches them", join({span(100, 50, 1), span(300, 20, 1), span(150, 150, 1), span(320, 100, 1)})},
        {"far apart and negative", {kMin, -1, 0, kMax, kMax - 1, kMin + 1, 42, -42}},
        {"wrapping past the largest", join({span(kMax - 40, 41, 1), span(kMin, 40, 1)})},
        {"mostly empty run", join({span(0, 10, 1), span(60, 1, 1), span(130, 1, 1), span(200, 1, 1), span(270, 1, 1)})},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // This vector keeps the records alive for the whole case, since the map beside the index
        // holds bare pointers to them.
        std::vector<ComPtr<TKiroRecord>> records;
        for (std::int64_t id : c.ids) records.push_back(TKiroRecord::Make(nullptr, id));
        TKiroIdIndex index;
        std::map<std::int64_t, TKiroRecord*> truth;
        // Compares the index with the map for every identifier of the case, held or not. It
        // expects the very same record pointer, and no record for one that is out.
        const auto agrees = [&] {
            for (std::int64_t id : c.ids) {
                const auto it = truth.find(id);
                if (index.Find(id) != (it == truth.end() ? nullptr : it->second)) return false;
                // The steps are +1, +64, -1 and -64, the last two written as unsigned complements.
                // For 42 this probes 43, 106, 41 and -22. Neighbours that are not held must not be
                // reported, which catches an index that mixes up nearby places.
                for (std::uint64_t step : {1ull, 64ull, ~0ull, ~63ull}) {
                    // The sum is taken unsigned because identifiers at the ends of the range wrap
                    // around here, and signed overflow would be undefined.
                    const auto near = static_cast<std::int64_t>(static_cast<std::uint64_t>(id) + step);
                    if (!truth.count(near) && index.Contains(near)) return false;
                }
            }
            return true;
        };
        // Taken by both ways in turn, as a table's loads and appends do.
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i % 2) EXPECT_TRUE(index.InsertIfAbsent(records[i].Get()));
            else index.Insert(records[i].Get());
            truth[records[i]->GetID()] = records[i].Get();
        }
        EXPECT_TRUE(agrees());
        // Offering every record a second time must be refused each time, and the check after it
        // shows that the refusals changed nothing.
        EXPECT_TRUE(std::none_of(records.begin(), records.end(), [&](const auto& r) { return index.InsertIfAbsent(r.Get()); }));
        EXPECT_TRUE(agrees());
        // Every third erased, then half of those taken again.
        for (std::size_t i = 0; i < records.size(); i += 3) {
            index.Erase(records[i]->GetID());
            truth.erase(records[i]->GetID());
        }
        // In the wrapping case this identifier does belong to the list, but at position 48, so the
        // loop above has just erased it. The call therefore meets an absent identifier in every
        // case.
        index.Erase(kMin + 7);  // not held: nothing changes
        EXPECT_TRUE(agrees());
        // Steps of six hit half of the erased positions: 0, 6 and 12 return, while 3, 9 and 15
        // stay out.
        for (std::size_t i = 0; i < records.size(); i += 6) {
            EXPECT_TRUE(index.InsertIfAbsent(records[i].Get()));
            truth[records[i]->GetID()] = records[i].Get();
        }
        EXPECT_TRUE(agrees());
        // Erased from the end backwards, the run empties and starts afresh.
        for (auto r = records.rbegin(); r != records.rend(); ++r) {
            // Some of these identifiers are still out from the erasing above, so this also shows
            // that erasing an absent one does no harm to the rest.
            index.Erase((*r)->GetID());
            truth.erase((*r)->GetID());
        }
        EXPECT_TRUE(agrees());
        // Fills the emptied index again, to show that nothing left from its earlier contents gets
        // in the way.
        for (const auto& r : records) {
            index.Insert(r.Get());
            truth[r->GetID()] = r.Get();
        }
        EXPECT_TRUE(agrees());
        index.Clear();
        truth.clear();
        EXPECT_TRUE(agrees());
    }
}

TEST(KiroFloatText, IsWhatPrintfGivesWithFifteenDigits) {
    const double values[] = {1, -1, 7, 100, -2500, 123456789012345, -999999999999999, 1e15, 1e16, 123456789012345678.0,
                             0.5, -0.25, 12.5, 1.0 / 3, 2.0 / 3 * 1e10, 1e-5, 1.5e-300, 1e300, 4503599627370497.0, 0.1 + 0.2};
    // The values lie on both sides of the change to exponent form: 123456789012345 has fifteen
    // digits and is written out, while 1e15 needs sixteen and becomes 1e+15. The sum 0.1 + 0.2
    // must come out as 0.3.
    for (double v : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.15g", v);
        EXPECT_EQ(KiroFormatFloat(v), expected) << v;
    }
    // Negative zero stays out of the list above because printf would write "-0" here, while the
    // platform drops the sign.
    EXPECT_EQ(KiroFormatFloat(-0.0), "0");
}

TEST(KiroCell, EqualByKindAndValue) {
    // Each helper marks its cell as not null before filling it. The bare TKiroCell{} further down
    // stands for a null cell, which equals another null cell but not a stored 0.
    auto integer = [](std::int64_t v) { TKiroCell c; c.null = false; c.SetInteger(v); return c; };
    auto number = [](double v) { TKiroCell c; c.null = false; c.SetFloat(v); return c; };
    auto text = [](const char* v) { TKiroCell c; c.null = false; c.text = v; return c; };
    EXPECT_EQ(number(-0.0), number(0.0));
    EXPECT_EQ(number(1.5), number(1.5));
    EXPECT_FALSE(number(1.5) == number(2.5));
    EXPECT_FALSE(integer(0) == number(0.0));  // same bits, other kind
    EXPECT_FALSE(integer(1) == integer(2));
    EXPECT_EQ(text("a"), text("a"));
    EXPECT_FALSE(text("a") == text("b"));
    EXPECT_EQ(TKiroCell{}, TKiroCell{});
    EXPECT_FALSE(TKiroCell{} == integer(0));
    // Both cells hold 6, but one was written as 2*3 and the other as 3*2. The text counts in the
    // comparison, so a change of text alone is still a change.
    TKiroCell expression = number(6);
    expression.text = "2*3";
    TKiroCell other = number(6);
    other.text = "3*2";
    EXPECT_FALSE(expression == other);
}

TEST(KiroText, KeepsEveryTextInPlaceOrOnTheHeap) {
    // Thirteen and fourteen bytes lie on either side of the change from in-place to heap storage.
    // The text with a zero byte in the middle is given its length of 3, because a plain literal
    // would end after the "a".
    std::vector<std::string> texts = {"", "a", std::string(13, 'x'), std::string(14, 'y'), "挖一般土方人工挖土方",
                                      std::string("a\0b", 3), std::string(70000, 'z')};
    // Every length in place and the first on the heap, each byte its own,
    // so that a text copied in pieces shows a piece out of place.
    for (std::size_t n = 0; n <= 14; ++n) {
        std::string t;
        // Gives "abc" for n = 3. Texts made of one repeated letter could not show that two pieces
        // had been swapped.
        for (std::size_t k = 0; k < n; ++k) t += static_cast<char>('a' + k);
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        TKiroText text(t);
        EXPECT_EQ(text.View(), t);
        EXPECT_EQ(text.empty(), t.empty());
        // The copy is made before the source is moved from, so the checks below show that the copy
        // has its own bytes and that the move carried them all.
        TKiroText copy = text;
        TKiroText moved = std::move(text);
        EXPECT_EQ(copy.Str(), t);
        EXPECT_EQ(moved.Str(), t);
        EXPECT_TRUE(text.empty());  // NOLINT: a moved-from text is empty
        copy = copy;
        // For the long texts this puts a short value where a heap block was, and the 40 bytes
        // further down do the reverse, so assignment has to switch storage both ways.
        moved = "short";
        copy = moved;
        EXPECT_EQ(copy.Str(), "short");
        moved = std::string(40, 'w');
        EXPECT_EQ(moved.View(), std::string(40, 'w'));
    }
}

TEST(KiroPropTable, TypedPropertiesWithNullState) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    ComPtr<IKiroPropTable> options = TestTable(model.Get(), "Option").As<IKiroPropTable>();
    // The property interface is asked for by cast. The option table supports it, while an ordinary
    // record table gives an empty pointer, as the next check shows.
    ASSERT_TRUE(options);
    EXPECT_FALSE(TestTable(model.Get(), "FBFX:BQItem").As<IKiroPropTable>());
    EXPECT_EQ(options->GetAsInteger("estitype"), 1);
    EXPECT_EQ(options->GetAsString("Region"), "陕西");
    EXPECT_TRUE(options->IsNull("BQLocked"));
    // Writing a value ends the null state, so false, true and not set remain three different
    // answers for a Boolean property.
    options->SetAsBoolean("BQLocked", true);
    EXPECT_FALSE(options->IsNull("BQLocked"));
    EXPECT_TRUE(options->GetAsBoolean("BQLocked"));
    // The property holds an integer, so a word is refused with an error instead of being stored or
    // read as 0.
    EXPECT_THROW(options->SetAsString("EstiType", "two"), EKiroError);
    // A property the table does not have differs from one that is null: HasProperty is false and
    // reading it throws.
    EXPECT_FALSE(options->HasProperty("TofaFileID"));
    EXPECT_THROW(options->GetAsString("TofaFileID"), EKiroError);
}

TEST(KiroTransaction, RollbackRestoresTheModelExactly) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    // The dump is the reference for the whole test, since equal texts after the rollback cover all
    // tables at once.
    const std::string before = DumpKiroModel(model.Get());
    ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:BQItem");
    ComPtr<IKiroTable> norms = TestTable(model.Get(), "FBFX:NormItem");
    ComPtr<IKiroPropTable> options = TestTable(model.Get(), "Option").As<IKiroPropTable>();

    model->StartTransaction();
    ComPtr<IKiroRecord> added = items->NewRecord();
    added->SetAsString("Code", "new");
    items->Append(added.Get());
    items->FindRecord(1)->SetExpression("QuantityExpr", "3*3");
    items->FindRecord(2)->SetID(50);
    // The pointer is taken before the deletion, both to write to the record while it is out and to
    // check later that the same object comes back, not a copy.
    ComPtr<IKiroRecord> first = items->FindRecord(1);
    items->Delete(0);
    // Changes to a record out of its table come back with it.
    first->SetAsString("Code", "written after removal");
    // Allowed only because the record is out of the table. The rollback must restore identifier 1
    // before or while putting it back, or it would clash with record 3.
    first->SetID(3);  // the identifier of a record still in the table
    norms->Clear();
    options->SetAsInteger("EstiType", 2);
    options->SetAsBoolean("BQLocked", true);
    options->SetNull("Region");
    TestTable(model.Get(), "FBFX:LMMDetail")->FindRecord(21)->Delete();
    // The view is made while the norm table is empty and shows nothing. After the rollback it must
    // show both norm items of item 1, so restoring records has to reach open views as well.
    ComPtr<IKiroView> view = norms->CreateView("BQItemID=1", 0, 0);
    EXPECT_EQ(view->GetRecordCount(), 0);
    model->Rollback();

    EXPECT_EQ(DumpKiroModel(model.Get()), before);
    EXPECT_EQ(view->GetRecordCount(), 2);
    EXPECT_EQ(items->FindRecord(2)->GetAsString("Code"), "010101001");
    EXPECT_EQ(items->FindRecord(1).Get(), first.Get());
    EXPECT_FALSE(items->FindRecord(50));
    EXPECT_FALSE(model->InTransaction());
    // The rollback closed the only open transaction, so another one has nothing to undo and
    // throws.
    EXPECT_THROW(model->Rollback(), EKiroError);
}

TEST(KiroTransaction, LongTransactionsRollBackAcrossTheLogsBlocks) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    const std::string before = DumpKiroModel(model.Get());
    ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:BQItem");
    model->StartTransaction();
    // Each write replaces the value of the one before, so undoing them in any order but last to
    // first would end with one of the "outer" texts instead of the original.
    for (int i = 0; i < 5000; ++i) items->FindRecord(1)->SetAsString("Code", "outer" + std::to_string(i));
    model->StartTransaction();  // its mark inside a block, its changes over the next
    for (int i = 0; i < 9000; ++i) {
        ComPtr<IKiroRecord> r = items->NewRecord();
        r->SetAsString("Code", "inner" + std::to_string(i));
        items->Append(r.Get());
    }
    // Must stop exactly at the inner mark: all 9000 records go, and the last outer write,
    // "outer4999", stays.
    model->Rollback();
    EXPECT_EQ(items->FindRecord(1)->GetAsString("Code"), "outer4999");
    EXPECT_EQ(items->GetRecordCount(), 3);
    model->Rollback();
    EXPECT_EQ(DumpKiroModel(model.Get()), before);
}

TEST(KiroTransaction, NestedCommitAndRollback) {
    ComPtr<IKiroModel> model = NewKiroTestModel();
    const std::string before = DumpKiroModel(model.Get());
    ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:BQItem");

    model->StartTransaction();
    items->FindRecord(1)->SetAsString("Code", "outer");
    model->StartTransaction();
    items->FindRecord(2)->SetAsString("Code", "inner");
    model->Rollback();  // undoes only the inner write
    EXPECT_EQ(items->FindRecord(1)->GetAsString("Code"), "outer");
    EXPECT_EQ(items->FindRecord(2)->GetAsString("Code"), "010101001");
    model->StartTransaction();
    // Position 2 is the third record of the table, not the one with identifier 2.
    items->Delete(2);
    model->Commit();  // kept for now, still inside the outer transaction
    EXPECT_EQ(items->GetRecordCount(), 2);
    // Committing the inner transaction only handed its changes to the outer one, so this rollback
    // brings the deleted record back too.
    model->Rollback();
    EXPECT_EQ(DumpKiroModel(model.Get()), before);

    // A record out of its table, changed at both levels.
    ComPtr<IKiroRecord> fresh = items->NewRecord();
    // The record existed before the transactions began but was never in the table. Its changes
    // must be undone all the same, although a dump of the model would not show them, so its fields
    // are checked directly.
    const std::int64_t freshId = fresh->GetID();
    model->StartTransaction();
    model->StartTransaction();
    fresh->SetAsString("Code", "inner");
    model->Rollback();
    EXPECT_TRUE(fresh->IsNull("Code"));
    fresh->SetAsString("Code", "outer");
    fresh->SetID(99);
    // The inner commit keeps Unit only for as long as the outer transaction stands. The outer
    // rollback must clear it together with Code and the identifier 99.
    model->StartTransaction();
    fresh->SetAsString("Unit", "t");
    model->Commit();
    model->Rollback();
    EXPECT_TRUE(fresh->IsNull("Code"));
    EXPECT_TRUE(fresh->IsNull("Unit"));
    EXPECT_EQ(fresh->GetID(), freshId);

    // With no outer transaction around it, this commit is final: the table stays empty, and a
    // further Commit finds nothing open.
    model->StartTransaction();
    items->Clear();
    model->Commit();
    EXPECT_EQ(items->GetRecordCount(), 0);
    EXPECT_THROW(model->Commit(), EKiroError);
}

// Every change of a record, undone whether the record is in its table,
// was removed from it in the transaction, or was never appended.
TEST(KiroTransaction, RollbackUndoesEveryRecordChangeInEveryState) {
    // A named change to apply to any record. The name goes into the failure trace and also picks
    // out the one combination that must be refused.
    struct Change {
        const char* name;
        void (*apply)(IKiroRecord*);
    };
    const Change changes[] = {
        {"SetAsString", [](IKiroRecord* r) { r->SetAsString("Code", "changed"); }},
        {"SetAsInteger", [](IKiroRecord* r) { r->SetAsInteger("UpdateMode", 9); }},
        {"SetAsFloat", [](IKiroRecord* r) { r->SetAsFloat("UpdateMode", 7.0); }},
        {"SetAsBoolean", [](IKiroRecord* r) { r->SetAsBoolean("IsChecked", false); }},
        {"SetExpression", [](IKiroRecord* r) { r->SetExpression("QuantityExpr", "4*4"); }},
        {"SetNull", [](IKiroRecord* r) { r->SetNull("Description"); }},
        {"field SetAsString", [](IKiroRecord* r) { r->FieldByName("Unit")->SetAsString("kg"); }},
        {"SetID free", [](IKiroRecord* r) { r->SetID(77); }},
        {"SetID of a removed record", [](IKiroRecord* r) { r->SetID(1); }},
    };
    enum State { Appended, Removed, NeverAppended };
    // Joins the identifier and all field texts. The model dump does not cover a record that was
    // never appended, so the record needs a comparison of its own.
    auto recordText = [](IKiroRecord* r) {
        std::string text = std::to_string(r->GetID());
        for (int f = 0; f < r->GetFieldCount(); ++f) text += "|" + r->GetField(f)->GetAsString();
        return text;
    };
    for (const Change& change : changes) {
        // Nine changes in three states make 27 combinations, each on a fresh model so that none
        // depends on what an earlier one left behind.
        for (State state : {Appended, Removed, NeverAppended}) {
            SCOPED_TRACE(std::string(change.name) + " / state " + std::to_string(state));
            ComPtr<IKiroModel> model = NewKiroTestModel();
            ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:BQItem");
            const std::string before = DumpKiroModel(model.Get());
            ComPtr<IKiroRecord> record = state == NeverAppended ? items->NewRecord() : items->FindRecord(3);
            // Taken before the transaction starts, so that the removal and the change both lie
            // inside what is rolled back.
            const std::string recordBefore = recordText(record.Get());
            model->StartTransaction();
            if (state == Removed) items->Remove(record.Get());
            if (state == Appended && std::string(change.name) == "SetID of a removed record") {
                // Record 1 is still in its table, so a record beside it cannot take its
                // identifier. A record outside the table can, which the other two states try.
                EXPECT_THROW(change.apply(record.Get()), EKiroError);  // taken while record 1 is in the table
            } else {
                change.apply(record.Get());
            }
            model->Rollback();
            EXPECT_EQ(DumpKiroModel(model.Get()), before);
            EXPECT_EQ(recordText(record.Get()), recordBefore);
            // A removed record must be back in its table, and one that was never appended must
            // still be outside.
            EXPECT_EQ(record->IsAppended(), state != NeverAppended);
            if (state == NeverAppended) {
                // Appended after the rollback, it keeps the identifier it was made with.
                items->Append(record.Get());
                // If the rollback had left 77 or 1 behind as the identifier, the text would differ
                // here or the append would fail.
                EXPECT_EQ(recordText(record.Get()), recordBefore);
            }
        }
    }
}

TEST(KiroTransaction, RecordsMadeInsideATransactionKeepOrDropWithIt) {
    // The same steps run twice and differ only in how the outer transaction ends, so both outcomes
    // are checked against one history.
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        ComPtr<IKiroModel> model = NewKiroTestModel();
        ComPtr<IKiroTable> items = TestTable(model.Get(), "FBFX:BQItem");
        const std::string before = DumpKiroModel(model.Get());
        model->StartTransaction();
        model->StartTransaction();
        ComPtr<IKiroRecord> made = items->NewRecord();
        made->SetAsString("Code", "new");
        items->Append(made.Get());
        made->SetAsString("Code", "newer");  // in its table now: logged
        // Ends only the inner transaction. The new record now depends on the outer one, which
        // decides below whether it stays.
        model->Commit();
        // This record is appended and removed again within the same transaction and then written
        // to once more, so it ends up outside the table whichever way the transaction closes.
        ComPtr<IKiroRecord> removed = items->NewRecord();
        removed->SetAsString("Code", "gone");
        items->Append(removed.Get());
        items->Remove(removed.Get());
        removed->SetAsString("Code", "changed while out");
        if (commit) {
            model->Commit();
            EXPECT_EQ(items->FindRecord(made->GetID())->GetAsString("Code"), "newer");
            EXPECT_FALSE(removed->IsAppended());
        } else {
            model->Rollback();
            EXPECT_EQ(DumpKiroModel(model.Get()), before);
            EXPECT_FALSE(made->IsAppended());
            // Back as it was made, before its first value.
            EXPECT_TRUE(made->IsNull("Code"));
            // The text written after the removal must go as well, back to the empty field the
            // record was made with.
            EXPECT_EQ(removed->GetAsString("Code"), "");
        }
    }
}

}  // namespace
