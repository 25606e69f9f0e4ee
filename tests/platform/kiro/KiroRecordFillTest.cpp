// A new record filled in field order takes its values a short way, after
// the last value its block holds; every other write goes the whole way.
// Both must leave the same record: values, nulls, errors, undo and notices.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "KiroEngine.h"
#include "KiroModel.h"

namespace {

// One field of every kind and type; "Last" comes after them all.
enum TField { kID, kInt, kLink, kBool, kFloat, kText, kMemo, kExpr, kLast, kFieldCount };

struct TWrite {
    int field;
    std::function<void(IKiroRecord*)> write;
};

struct TCase {
    const char* name;
    std::vector<TWrite> writes;  // in ascending field order
};

const std::string kLongText = "一段放不进记录本身的长文本, long enough for a heap block";

struct TFixture {
    ComPtr<IKiroModel> model;
    ComPtr<IKiroTable> table;
};

TFixture NewFixture(bool primed = true);

// A record of another model's table of the same fields, every field but
// "Last" holding a value: what the copies read.
const TKiroRecord& CopySource() {
    static const ComPtr<IKiroRecord> source = [] {
        TFixture f = NewFixture();
        ComPtr<IKiroRecord> r = f.table->NewRecord();
        r->SetAsIntegerAt(kInt, -5);
        r->SetAsIntegerAt(kLink, 7);
        r->SetAsBoolean("Bool", true);
        r->SetAsFloatAt(kFloat, 2.5);
        r->SetTextAt(kText, "短");
        r->SetTextAt(kMemo, kLongText);
        r->SetExpressionAt(kExpr, "2*3");
        f.table->Append(r.Get());
        return r;
    }();
    return *TKiroRecord::Own(source.Get());
}

TWrite Copy(int field, int from) {
    return {field, [=](IKiroRecord* r) { TKiroRecord::Own(r)->CopyValue(field, CopySource(), from); }};
}

std::vector<TCase> Cases() {
    return {
        {"values copied from another record",
         {Copy(kInt, kInt), Copy(kLink, kLink), Copy(kBool, kBool), Copy(kFloat, kFloat), Copy(kText, kText),
          Copy(kMemo, kMemo), Copy(kExpr, kExpr), Copy(kLast, kInt)}},
        {"copies of a null and of values of other slots",
         {Copy(kInt, kLast), Copy(kFloat, kInt), Copy(kText, kMemo), Copy(kExpr, kFloat), Copy(kLast, kText)}},
        {"whole values by position",
         {{kInt, [](IKiroRecord* r) { r->SetAsIntegerAt(kInt, -5); }},
          {kLink, [](IKiroRecord* r) { r->SetAsIntegerAt(kLink, 7); }},
          {kBool, [](IKiroRecord* r) { r->SetAsIntegerAt(kBool, 3); }},
          {kFloat, [](IKiroRecord* r) { r->SetAsFloatAt(kFloat, 2.5); }},
          {kText, [](IKiroRecord* r) { r->SetTextAt(kText, "短"); }},
          {kMemo, [](IKiroRecord* r) { r->SetAsStringAt(kMemo, kLongText); }},
          {kExpr, [](IKiroRecord* r) { r->SetExpressionAt(kExpr, "2*3"); }},
          {kLast, [](IKiroRecord* r) { r->SetAsIntegerAt(kLast, 9); }}}},
        {"whole values by name and field",
         {{kID, [](IKiroRecord* r) { r->SetAsInteger("ID", 500); }},
          {kInt, [](IKiroRecord* r) { r->SetAsInteger("Int", std::numeric_limits<std::int64_t>::min()); }},
          {kBool, [](IKiroRecord* r) { r->SetAsBoolean("Bool", true); }},
          {kFloat, [](IKiroRecord* r) { r->SetAsFloat("Float", -0.0); }},
          {kText, [](IKiroRecord* r) { r->GetField(kText)->SetAsString(""); }},
          {kMemo, [](IKiroRecord* r) { r->SetTextAt(kMemo, kLongText); }},
          {kExpr, [](IKiroRecord* r) { r->SetExpression("Expr", "0.1"); }},
          {kLast, [](IKiroRecord* r) { r->GetField(kLast)->SetAsBoolean(false); }}}},
        {"values converted to the field's type",
         {{kInt, [](IKiroRecord* r) { r->SetAsStringAt(kInt, " 12.0 "); }},
          {kBool, [](IKiroRecord* r) { r->SetTextAt(kBool, "yes"); }},
          {kFloat, [](IKiroRecord* r) { r->SetAsIntegerAt(kFloat, 4); }},
          {kText, [](IKiroRecord* r) { r->SetAsFloatAt(kText, 0.1 + 0.2); }},
          {kMemo, [](IKiroRecord* r) { r->SetAsBoolean("Memo", true); }},
          {kExpr, [](IKiroRecord* r) { r->SetAsFloatAt(kExpr, 1.25); }},
          {kLast, [](IKiroRecord* r) { r->SetAsFloatAt(kLast, 2.5); }}}},
        {"nulls and empty texts",
         {{kInt, [](IKiroRecord* r) { r->SetAsStringAt(kInt, "  "); }},
          {kLink, [](IKiroRecord* r) { r->SetNullAt(kLink); }},
          {kFloat, [](IKiroRecord* r) { r->SetTextAt(kFloat, ""); }},
          {kText, [](IKiroRecord* r) { r->SetTextAt(kText, ""); }},
          {kExpr, [](IKiroRecord* r) { r->SetExpressionAt(kExpr, " "); }},
          {kLast, [](IKiroRecord* r) { r->SetAsIntegerAt(kLast, 0); }}}},
        {"values refused, each leaving its field",
         {{kInt, [](IKiroRecord* r) { r->SetTextAt(kInt, "abc"); }},
          {kBool, [](IKiroRecord* r) { r->SetAsIntegerAt(kBool, 1); }},
          {kFloat, [](IKiroRecord* r) { r->SetAsFloatAt(kFloat, std::numeric_limits<double>::infinity()); }},
          {kText, [](IKiroRecord* r) { r->SetAsStringAt(kText, "after the refusals"); }},
          {kExpr, [](IKiroRecord* r) { r->SetExpressionAt(kExpr, "1+"); }},
          {kLast, [](IKiroRecord* r) { r->SetAsFloatAt(kLast, std::nan("")); }}}},
        {"the key, and an expression and an integer from other types",
         {{kID, [](IKiroRecord* r) { r->SetAsIntegerAt(kID, 42); }},
          {kExpr, [](IKiroRecord* r) { r->SetAsIntegerAt(kExpr, 6); }},
          {kLast, [](IKiroRecord* r) { r->SetTextAt(kLast, "7"); }}}},
        {"a field written twice",
         {{kInt, [](IKiroRecord* r) { r->SetAsIntegerAt(kInt, 1); }},
          {kInt, [](IKiroRecord* r) { r->SetAsIntegerAt(kInt, 2); }},
          {kText, [](IKiroRecord* r) { r->SetTextAt(kText, "a"); }},
          {kText, [](IKiroRecord* r) { r->SetNullAt(kText); }},
          {kLast, [](IKiroRecord* r) { r->SetAsIntegerAt(kLast, 3); }}}},
    };
}

// How the writes reach the record.
enum TWay {
    wyInOrder,       // a new record, in field order: the short way
    wyNoRoom,        // the same into the table's first record, whose block grows at each value
    wyReversed,      // a new record, the last field first: the whole way but for it
    wyAppended,      // a record already in its table: the whole way
    wyOlderLayout,   // a new record made before the table took one more field
};

const char* WayName(TWay way) {
    switch (way) {
        case wyInOrder: return "in field order";
        case wyNoRoom: return "in field order into a block without room";
        case wyReversed: return "in reverse order";
        case wyAppended: return "into an appended record";
        case wyOlderLayout: return "into a record of an older layout";
    }
    return "";
}

// A table whose records so far had every field filled, so that a new
// record's block has room for all its values; unless `primed` is false:
// then the table's first record is yet to come (its identifier is taken
// all the same, so that the records of both have the same one).
TFixture NewFixture(bool primed) {
    TFixture f;
    f.model = KiroEngine().CreateModel(true);
    ComPtr<IKiroTables> tables = f.model->GetDatabase(0)->GetTables();
    tables->Add("Parent")->GetSchemas()->Add(fkKey, "ID");
    f.table = tables->Add("Filled");
    ComPtr<IKiroFieldSchemas> s = f.table->GetSchemas();
    s->Add(fkKey, "ID");
    s->Add(fkValue, "Int")->SetDataType(dtInteger);
    s->Add(fkLink, "Link")->SetLinkTable("Parent");
    s->Add(fkValue, "Bool")->SetDataType(dtBoolean);
    s->Add(fkValue, "Float")->SetDataType(dtFloat);
    s->Add(fkValue, "Text");
    s->Add(fkValue, "Memo")->SetDataType(dtMemo);
    s->Add(fkExpression, "Expr");
    s->Add(fkValue, "Last")->SetDataType(dtInteger);
    ComPtr<IKiroRecord> first = f.table->NewRecord();
    if (primed) {
        for (int i = kInt; i < kFieldCount; ++i) first->SetAsStringAt(i, "1");
        first->SetAsStringAt(kMemo, kLongText);
        f.table->Append(first.Get());
    }
    return f;
}

// What one way leaves: the error of each write, the record's cells and
// block, and how often the model was told of a change.
struct TOutcome {
    std::vector<std::string> errors;
    std::vector<TKiroCell> cells;
    std::int64_t id = 0;
    std::uint32_t blockUsed = 0;
    std::uint64_t notices = 0;
};

TOutcome Outcome(IKiroModel* model, IKiroRecord* record, std::vector<std::string> errors, std::uint64_t noticesBefore) {
    TOutcome out;
    out.errors = std::move(errors);
    TKiroRecord* own = TKiroRecord::Own(record);
    for (int i = 0; i < kFieldCount; ++i) out.cells.push_back(own->Cell(i));
    out.id = record->GetID();
    out.blockUsed = own->BlockUsed();
    out.notices = static_cast<TKiroModel*>(model)->ValueVersion() - noticesBefore;
    return out;
}

// Runs the case's writes one way into `record`, each write's error caught
// and kept at the write's place in the case. In reverse order the fields go
// from the last to the first, each field's writes in their own order.
std::vector<std::string> RunWrites(const TCase& c, TWay way, IKiroRecord* record) {
    std::vector<std::size_t> order(c.writes.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    if (way == wyReversed)
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return c.writes[a].field > c.writes[b].field; });
    std::vector<std::string> errors(c.writes.size());
    for (std::size_t at : order) {
        try {
            c.writes[at].write(record);
        } catch (const EKiroError& e) {
            errors[at] = e.what();
        }
    }
    return errors;
}

ComPtr<IKiroRecord> RecordFor(TFixture& f, TWay way) {
    if (way == wyOlderLayout) {
        ComPtr<IKiroRecord> record = f.table->NewRecord();
        f.table->GetSchemas()->Add(fkValue, "Later");
        return record;
    }
    ComPtr<IKiroRecord> record = f.table->NewRecord();
    if (way == wyAppended) f.table->Append(record.Get());
    return record;
}

void ExpectSame(const TOutcome& want, const TOutcome& got, bool sameNotices) {
    EXPECT_EQ(got.errors, want.errors);
    ASSERT_EQ(got.cells.size(), want.cells.size());
    for (std::size_t i = 0; i < want.cells.size(); ++i) {
        SCOPED_TRACE("field " + std::to_string(i));
        EXPECT_TRUE(got.cells[i] == want.cells[i]);
        EXPECT_EQ(got.cells[i].text.Str(), want.cells[i].text.Str());
    }
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.blockUsed, want.blockUsed);
    if (sameNotices) {
        EXPECT_EQ(got.notices, want.notices);
    }
}

TEST(KiroRecordFill, ANewRecordFilledInFieldOrderHoldsWhatEveryOtherWayGives) {
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        TOutcome want;
        for (TWay way : {wyInOrder, wyNoRoom, wyReversed, wyAppended, wyOlderLayout}) {
            SCOPED_TRACE(WayName(way));
            TFixture f = NewFixture(way != wyNoRoom);
            ComPtr<IKiroRecord> record = RecordFor(f, way);
            const std::uint64_t before = static_cast<TKiroModel*>(f.model.Get())->ValueVersion();
            std::vector<std::string> errors = RunWrites(c, way, record.Get());
            // An appended record's identifier is not its own to change here.
            if (way == wyAppended && c.writes.front().field == kID) continue;
            TOutcome got = Outcome(f.model.Get(), record.Get(), std::move(errors), before);
            if (way == wyInOrder) {
                want = got;
                continue;
            }
            ExpectSame(want, got, true);
            if (way == wyOlderLayout) {
                EXPECT_TRUE(record->IsNull("Later"));
            }
        }
    }
    // The refusals name the value and the field, as the whole way does.
    TFixture f = NewFixture();
    ComPtr<IKiroRecord> record = f.table->NewRecord();
    const std::vector<TCase> cases = Cases();
    const auto refusals = std::find_if(cases.begin(), cases.end(), [](const TCase& c) {
        return std::string(c.name) == "values refused, each leaving its field";
    });
    ASSERT_NE(refusals, cases.end());
    const std::vector<std::string> errors = RunWrites(*refusals, wyInOrder, record.Get());
    EXPECT_EQ(errors[0], "\"abc\" is not a valid integer value for field \"Int\"");
    EXPECT_EQ(errors[2], "Field \"Float\" cannot take a value that is not finite");
    EXPECT_EQ(errors[4], "Invalid expression \"1+\": a number is missing");
}

// Inside a transaction the first write of a new record logs it whole, and
// its append joins that entry: a rollback gives back the record as it was
// before the transaction, out of its table, whichever way it was filled.
TEST(KiroRecordFill, RollbackRestoresARecordFilledEitherWay) {
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        for (bool valuesBefore : {false, true}) {
            SCOPED_TRACE(valuesBefore ? "with values before the transaction" : "fresh");
            std::vector<TOutcome> kept, rolledBack;
            for (TWay way : {wyInOrder, wyReversed}) {
                for (bool commit : {true, false}) {
                    TFixture f = NewFixture();
                    ComPtr<IKiroRecord> record = f.table->NewRecord();
                    if (valuesBefore) {
                        record->SetAsIntegerAt(kID, 77);
                        record->SetAsIntegerAt(kInt, 1);
                    }
                    const TOutcome before = Outcome(f.model.Get(), record.Get(), {}, 0);
                    f.model->StartTransaction();
                    std::vector<std::string> errors = RunWrites(c, way, record.Get());
                    f.table->Append(record.Get());
                    if (commit) {
                        f.model->Commit();
                        EXPECT_EQ(f.table->GetRecordCount(), 2);  // beside the table's first record
                        kept.push_back(Outcome(f.model.Get(), record.Get(), std::move(errors), 0));
                        continue;
                    }
                    f.model->Rollback();
                    EXPECT_EQ(f.table->GetRecordCount(), 1);
                    EXPECT_FALSE(record->IsAppended());
                    TOutcome after = Outcome(f.model.Get(), record.Get(), {}, 0);
                    ExpectSame(before, after, false);
                    // Filled again after the rollback, it takes the values anew.
                    errors = RunWrites(c, way, record.Get());
                    f.table->Append(record.Get());
                    rolledBack.push_back(Outcome(f.model.Get(), record.Get(), std::move(errors), 0));
                }
            }
            ExpectSame(kept[0], kept[1], false);
            ExpectSame(rolledBack[0], rolledBack[1], false);
            ExpectSame(kept[0], rolledBack[0], false);
        }
    }
}

}  // namespace
