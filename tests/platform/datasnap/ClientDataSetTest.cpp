// Data packets and the client data set: typed reading, locating without
// case, and packets that are damaged in any byte count.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <functional>

#include "ClientDataSet.h"
#include "TestHelpers.h"

namespace {

// Columns of every type; a second row of nulls; a third with texts that are
// numbers and Booleans.
ComPtr<IDataPacket> SamplePacket() {
    TDataPacketWriter w;
    w.AddColumn("Code", TDataPacketType::Text);
    w.AddColumn("Count", TDataPacketType::Integer);
    w.AddColumn("Price", TDataPacketType::Float);
    w.AddColumn("Flag", TDataPacketType::Boolean);
    w.BeginRow();
    w.AddText("清单A");
    w.AddInteger(-42);
    w.AddFloat(2.5);
    w.AddBoolean(true);
    w.BeginRow();
    w.AddNull();
    w.AddNull();
    w.AddNull();
    w.AddNull();
    w.BeginRow();
    // The spaces are there on purpose: read as a number this gives 17, while the text keeps them.
    w.AddText(" 17 ");
    w.AddInteger(0);
    w.AddFloat(-0.75);
    w.AddBoolean(false);
    return w.Finish();
}

ComPtr<IDataPacket> Bytes(std::vector<std::uint8_t> bytes) { return MakeCom<TDataPacketBuffer>(std::move(bytes)); }

std::vector<std::uint8_t> BytesOf(const ComPtr<IDataPacket>& p) {
    // Copies the bytes, so the result stays valid after a temporary packet passed in has been
    // released.
    return std::vector<std::uint8_t>(p->GetData(), p->GetData() + p->GetSize());
}

}  // namespace

TEST(ClientDataSetTest, ReadsTypedValuesRowByRow) {
    TClientDataSet data;
    ComPtr<IDataPacket> packet = SamplePacket();
    data.SetData(packet);
    // AddRef returns the new count, so 2 means that the local pointer was the only holder. The
    // Release below puts the count back.
    EXPECT_EQ(packet->AddRef(), 2u);  // the data set keeps no reference
    packet->Release();
    ASSERT_TRUE(data.Active());
    EXPECT_EQ(data.RecordCount(), 3);
    EXPECT_EQ(data.FieldCount(), 4);
    // These references are taken once and kept across Next: a field reads whatever row is current,
    // so they need no new lookup. Names are matched without regard to case.
    const TField& code = data.FieldByName("code");
    const TField& count = data.Fields(1);
    const TField& price = data.FieldByName("PRICE");
    const TField& flag = data.FieldByName("Flag");
    EXPECT_EQ(code.AsString(), "清单A");
    EXPECT_EQ(count.AsInteger(), -42);
    EXPECT_EQ(count.AsString(), "-42");
    EXPECT_EQ(price.AsFloat(), 2.5);
    EXPECT_EQ(price.AsString(), "2.5");
    // A float column gives an integer without an error, whereas a text such as "1.5e2" is refused
    // as an integer.
    EXPECT_EQ(price.AsInteger(), 2);
    EXPECT_TRUE(flag.AsBoolean());
    EXPECT_EQ(flag.AsString(), "True");
    EXPECT_EQ(flag.AsInteger(), 1);
    // Written over what the string held before.
    std::string text = "a longer text held before, past any short-string room";
    for (const auto& [field, expected] : {std::pair<const TField*, const char*>{&code, "清单A"},
                                          {&count, "-42"}, {&price, "2.5"}, {&flag, "True"}}) {
        field->AsStringTo(text);
        EXPECT_EQ(text, expected);
    }
    data.Next();
    // A null raises no error through any accessor but reads as empty text, zero or false.
    // AsStringTo has to clear its target too, since text still holds "True" from the loop above.
    for (int i = 0; i < 4; ++i) {
        const TField& f = data.Fields(i);
        EXPECT_TRUE(f.IsNull());
        EXPECT_EQ(f.AsString(), "");
        f.AsStringTo(text);
        EXPECT_EQ(text, "");
        EXPECT_EQ(f.AsInteger(), 0);
        EXPECT_EQ(f.AsFloat(), 0);
        EXPECT_FALSE(f.AsBoolean());
    }
    data.Next();
    EXPECT_EQ(code.AsInteger(), 17);
    EXPECT_EQ(code.AsFloat(), 17);
    EXPECT_FALSE(data.Eof());
    // The cursor stands on the third row here, index 2. Eof turns true only once Next has stepped
    // past the last row, not upon reaching it.
    data.Next();
    EXPECT_TRUE(data.Eof());
    EXPECT_NE(ErrorOf([&] { code.AsString(); }).find("no current row"), std::string::npos);
    // A further Next at the end changes nothing: RecNo stays at 3, the record count, which is one
    // past the last zero-based row.
    data.Next();
    EXPECT_EQ(data.RecNo(), 3);
    data.First();
    EXPECT_EQ(data.RecNo(), 0);
    EXPECT_EQ(data.FindField("Missing"), nullptr);
    EXPECT_EQ(ErrorOf([&] { data.FieldByName("Missing"); }), "Field 'Missing' not found");
}

TEST(ClientDataSetTest, TextsReadAsOtherTypesOnlyWhenTheyAreThem) {
    TDataPacketWriter w;
    w.AddColumn("T", TDataPacketType::Text);
    for (const char* text : {"12", "-3", "+4", "1.5e2", "true", "FALSE", "abc", "", "12x", "99999999999999999999"}) {
        w.BeginRow();
        w.AddText(text);
    }
    TClientDataSet data;
    data.SetData(w.Finish());
    const TField& t = data.Fields(0);
    // What one text must give through each accessor. The entries stand in the order of the rows
    // written above, because the loop moves the data set on by one row for each of them.
    struct Expect {
        const char* integer;  // nullptr: an error
        const char* number;
        const char* boolean;
    };
    // A sign is accepted, so "+4" gives 4. "1.5e2" is 150 as a float but no integer, and the long
    // run of nines is past the 64-bit integer range yet still reads as 1e+20. Empty text fails in
    // all three, unlike a null, which reads as zero.
    const Expect expects[] = {
        {"12", "12", nullptr},      {"-3", "-3", nullptr},     {"4", "4", nullptr},  {nullptr, "150", nullptr},
        {nullptr, nullptr, "1"},    {nullptr, nullptr, "0"},   {nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}, {nullptr, "1e+20", nullptr},
    };
    for (const Expect& e : expects) {
        const std::string text = t.AsString();
        // Taken for every row but compared only where an error is expected, since that message
        // must quote both the text and the field name in full.
        const std::string integer = ErrorOf([&] { t.AsInteger(); });
        if (e.integer) EXPECT_EQ(t.AsInteger(), std::stoll(e.integer)) << text;
        else EXPECT_EQ(integer, "'" + text + "' is not a valid integer value for field 'T'") << text;
        if (e.number) EXPECT_EQ(t.AsFloat(), std::stod(e.number)) << text;
        else EXPECT_NE(ErrorOf([&] { t.AsFloat(); }).find("'" + text + "'"), std::string::npos) << text;
        if (e.boolean) EXPECT_EQ(t.AsBoolean(), e.boolean[0] == '1') << text;
        else EXPECT_NE(ErrorOf([&] { t.AsBoolean(); }).find("Boolean"), std::string::npos) << text;
        data.Next();
    }
}

// A float reads as its shortest text that gives it back, in plain form
// unless the exponent form is shorter.
TEST(ClientDataSetTest, FloatsReadAsTheirShortestText) {
    // The length of the two forms decides: 1e5 is six characters in plain form and five as
    // "1e+05", so the exponent form wins, while 1250 stays plain against "1.25e+03". At equal
    // length plain form wins: "0.000125" and "1.25e-04" both take eight. The sum 0.1 + 0.2 needs
    // all 17 digits to read back as the same double, and negative zero keeps its sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.25, "1.25"},         {-0.75, "-0.75"},          {100, "100"},
        {1250, "1250"},         {1e5, "1e+05"},            {1e6, "1e+06"},
        {123456789, "123456789"}, {999999999.5, "999999999.5"}, {0.000125, "0.000125"},
        {1e-4, "1e-04"},        {1.25e-6, "1.25e-06"},     {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3, "0.3333333333333333"}, {2.0000001, "2.0000001"}, {1e9, "1e+09"},
        {1234567890.5, "1234567890.5"}, {-0.0, "-0"},      {0, "0"},
    };
    TDataPacketWriter w;
    w.AddColumn("F", TDataPacketType::Float);
    for (const auto& c : cases) {
        w.BeginRow();
        w.AddFloat(c.value);
    }
    TClientDataSet data;
    data.SetData(w.Finish());
    for (const auto& c : cases) {
        EXPECT_EQ(data.Fields(0).AsString(), c.text);
        data.Next();
    }
}

TEST(ClientDataSetTest, LocateIgnoresCaseAndKeepsTheRowWhenNothingMatches) {
    TDataPacketWriter w;
    w.AddColumn("ProjInfoCode", TDataPacketType::Text);
    w.AddColumn("ProjInfoVal", TDataPacketType::Integer);
    // The last two codes differ only in case. A search that preferred the exact spelling would
    // give 8; going in row order it stops at row 1 and gives 7.
    for (auto [code, value] : {std::pair{"GUID", 1}, std::pair{"qdkid", 7}, std::pair{"QDKID", 8}}) {
        w.BeginRow();
        w.AddText(code);
        w.AddInteger(value);
    }
    TClientDataSet data;
    data.SetData(w.Finish());
    EXPECT_TRUE(data.Locate("projinfocode", "QDKID"));
    EXPECT_EQ(data.FieldByName("ProjInfoVal").AsInteger(), 7);  // the first match
    EXPECT_FALSE(data.Locate("ProjInfoCode", "DEKID"));
    EXPECT_EQ(data.RecNo(), 1);
    // An unknown column is an error, not a search that finds nothing, so callers can tell the two
    // apart.
    EXPECT_THROW(data.Locate("Nope", "x"), EDatabaseError);
}

TEST(ClientDataSetTest, ClonedCursorsShareTheRowsAndMoveApart) {
    TClientDataSet source;
    source.SetData(SamplePacket());
    source.Next();
    TClientDataSet clone;
    // The clone starts on the first row although the source has already moved to its second: the
    // rows are shared, the position is not.
    clone.CloneCursor(source);
    ASSERT_TRUE(clone.Active());
    EXPECT_EQ(clone.RecNo(), 0);
    EXPECT_EQ(clone.RecordCount(), 3);
    EXPECT_EQ(clone.FieldByName("code").AsString(), "清单A");
    EXPECT_TRUE(source.FieldByName("Code").IsNull());  // the source keeps its row
    clone.Next();
    clone.Next();
    EXPECT_EQ(clone.FieldByName("Code").AsString(), " 17 ");
    EXPECT_EQ(clone.FieldByName("Price").AsFloat(), -0.75);
    // The rows outlive the data set they were read into.
    source.Close();
    // The clone also keeps its place, index 2, when the source closes.
    EXPECT_EQ(clone.FieldByName("Count").AsInteger(), 0);
    EXPECT_EQ(clone.FieldByName("Code").AsInteger(), 17);
    // A closed source closes the clone.
    clone.CloneCursor(source);
    EXPECT_FALSE(clone.Active());
    EXPECT_EQ(clone.FieldCount(), 0);
    EXPECT_TRUE(clone.IsEmpty());
}

TEST(ClientDataSetTest, NullPacketClosesAndEmpties) {
    TClientDataSet data;
    data.SetData(SamplePacket());
    data.SetData(nullptr);
    EXPECT_FALSE(data.Active());
    EXPECT_TRUE(data.IsEmpty());
    EXPECT_EQ(data.FieldCount(), 0);
    // An empty table is open and empty.
    TDataPacketWriter w;
    w.AddColumn("A", TDataPacketType::Integer);
    data.SetData(w.Finish());
    // Active and the field count tell an open table without rows from a closed data set; IsEmpty
    // is true for both.
    EXPECT_TRUE(data.Active());
    EXPECT_TRUE(data.IsEmpty());
    EXPECT_TRUE(data.Eof());
}

TEST(ClientDataSetTest, DamagedPacketsAreRefusedAndLeaveTheDataSetClosed) {
    const std::vector<std::uint8_t> good = BytesOf(SamplePacket());
    TClientDataSet data;
    // Every cut of a good packet is damage.
    for (std::size_t n = 0; n < good.size(); ++n) {
        // Opening a good packet before each attempt shows that a refused one closes a data set
        // that was open, and does not leave the earlier rows readable.
        data.SetData(SamplePacket());
        const std::string error = ErrorOf([&] { data.SetData(Bytes({good.begin(), good.begin() + long(n)})); });
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the message free.
        EXPECT_EQ(error.rfind("The data packet is damaged", 0), 0u) << n << ": " << error;
        EXPECT_FALSE(data.Active()) << n;
        EXPECT_EQ(data.FieldCount(), 0) << n;
    }
    // Bytes changed in place: header, counts, type, tag, Boolean, UTF-8, a
    // trailing byte.
    auto changed = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> bad = good;
        bad[at] = value;
        return bad;
    };
    // The first column's entry begins at byte 8 with its type. Four bytes come before the letters
    // of its name, so firstName + 4 is the "C" of "Code"; 0xFF cannot occur anywhere in UTF-8.
    const std::size_t firstType = 8, firstName = 9;
    std::vector<std::uint8_t> trailing = good;
    // The packet is complete before this extra byte, so leftover bytes must count as damage as
    // well.
    trailing.push_back(0);
    const std::vector<std::vector<std::uint8_t>> bad = {
        changed(0, 'X'),
        changed(7, 0x7F),                     // column count far past the packet
        changed(firstType, 9),                // unknown type
        changed(firstName + 4, 0xFF),         // column name not UTF-8
        trailing,
    };
    for (std::size_t i = 0; i < bad.size(); ++i)
        EXPECT_EQ(ErrorOf([&] { data.SetData(Bytes(bad[i])); }).rfind("The data packet is damaged", 0), 0u) << i;

    // A tag, a Boolean byte and a row count of a one-column packet.
    TDataPacketWriter w;
    w.AddColumn("B", TDataPacketType::Boolean);
    w.BeginRow();
    w.AddBoolean(true);
    const std::vector<std::uint8_t> one = BytesOf(w.Finish());  // ... u32 rows, tag, value
    // Counted from the end: the last byte is the Boolean, where 2 is neither false nor true, the
    // one before it is the value's tag, and the third from the end is part of the row count, which
    // then claims far more rows than the single one present.
    for (auto [at, value] : {std::pair{one.size() - 2, std::uint8_t(2)}, std::pair{one.size() - 1, std::uint8_t(2)},
                             std::pair{one.size() - 3, std::uint8_t(0xFF)}}) {
        std::vector<std::uint8_t> b = one;
        b[at] = value;
        EXPECT_EQ(ErrorOf([&] { data.SetData(Bytes(b)); }).rfind("The data packet is damaged", 0), 0u) << at;
    }
}

TEST(ClientDataSetTest, AnyChangedByteIsReadOrRefusedNeverOverrun) {
    // Run under the sanitizers, this finds reads past the packet's bytes.
    const std::vector<std::uint8_t> good = BytesOf(SamplePacket());
    TClientDataSet data;
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (std::uint8_t value : {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF}) {
            std::vector<std::uint8_t> bytes = good;
            bytes[at] = value;
            // Both outcomes are fine here: the changed packet opens and all its values can be
            // read, or it is refused. A changed digit or letter may well leave a valid packet, and
            // a replacement may equal the byte it replaces.
            try {
                data.SetData(Bytes(bytes));
                for (data.First(); !data.Eof(); data.Next())
                    for (int c = 0; c < data.FieldCount(); ++c) data.Fields(c).AsString();
            } catch (const EDatabaseError&) {
                // The reading loop is inside the try as well, so an AsString that threw on an open
                // data set would be caught here and fail this check.
                EXPECT_FALSE(data.Active()) << at;
            }
        }
    }
}

TEST(DataPacketWriterTest, RefusesValuesThatDoNotFitTheColumns) {
    // The writer depends on the order of calls: columns first, then BeginRow, then one value for
    // each column in turn. Columns are fixed once a row has begun.
    TDataPacketWriter w;
    w.AddColumn("A", TDataPacketType::Integer);
    EXPECT_THROW(w.AddInteger(1), std::logic_error);  // outside a row
    w.BeginRow();
    // The refused text does not use up the column, which is why the integer on the next line still
    // fits.
    EXPECT_THROW(w.AddText("x"), std::logic_error);
    w.AddInteger(1);
    EXPECT_THROW(w.AddInteger(2), std::logic_error);  // row is full
    EXPECT_THROW(w.AddColumn("B", TDataPacketType::Text), std::logic_error);
    TDataPacketWriter t;
    t.AddColumn("T", TDataPacketType::Text);
    t.BeginRow();
    // 0xC3 opens a two-byte UTF-8 sequence, and here its second byte is absent.
    EXPECT_THROW(t.AddText("\xC3"), std::invalid_argument);
    t.AddText("ok");  // a refused value leaves the row as it was
    TClientDataSet data;
    data.SetData(t.Finish());
    EXPECT_EQ(data.Fields(0).AsString(), "ok");
}
