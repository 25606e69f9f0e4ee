// The row checks of the seven kinds on grid rows, and the record checks on
// an import table after the import.

#include <gmock/gmock.h>

#include <cstring>
#include <map>

#include "StrategyFixture.h"
#include "KiroEngine.h"
#include "KiroSchemaText.h"
#include "Lumo4ImportStrategyFields.h"
#include "GridWorkbook.h"
#include "MappedFields.h"
#include "Sheet.h"
#include "VelaApplication.h"
#include "VelaExcelGrid.h"
#include "VelaExcelGridIntf.h"
#include "VelaExcelGridRules.h"

namespace {

// A grid row: its record-type code and the texts of its field codes.
class TStandInGridRecord final : public ComObject<IVEGRecord> {
public:
    TStandInGridRecord(std::string type, std::map<std::string, std::string> values)
        : type_(std::move(type)), values_(std::move(values)) {}
    std::int32_t GetRowNo() override { return 1; }
    std::string GetRecordTypeCode() override { return type_; }
    bool GetSelected() override { return true; }
    void SetSelected(bool) override {}
    std::string GetRecordTypeName() override { return type_; }
    void SetRecordTypeName(const std::string&) override {}
    std::int64_t GetID() override { return 0; }
    // A field missing from the map reads as an empty text, so a case need list only the fields it
    // cares about.
    std::string GetValue(const std::string& fieldCode) override {
        const auto found = values_.find(fieldCode);
        return found == values_.end() ? std::string() : found->second;
    }

private:
    std::string type_;
    std::map<std::string, std::string> values_;
};

// Builds the expected message with the whole offending text in it; the limit is a parameter
// because the part code may have 30 places where the other codes have 20.
std::string TooLong(const std::string& caption, const std::string& text, int limit) {
    return "列:[" + caption + "]的内容为:[" + text + "],其长度超过最大长度" + std::to_string(limit) +
           "位, 不能导入!";
}

// Each pair straddles a limit: 21 and 31 are the shortest lengths refused, 20 and 30 the longest
// accepted.
const std::string k21(21, '1');
const std::string k20(20, '1');
const std::string k31(31, 'A');
const std::string k30(30, 'A');
// Only eleven characters, so a check that counted characters against the limit of 20 would let it
// pass.
const std::string kChinese11 = "一二三四五六七八九十一";  // 22 bytes in the system code page

TEST(RowChecksTest, RowsOfEveryKindAreJudgedAndTheReasonIsTheOneThatMadeThemInvalid) {
    // The verdict and the reason are separate expectations, because a row without a usable record
    // type is invalid yet gives no reason.
    struct Case {
        int kind;
        const char* type;
        std::map<std::string, std::string> values;
        std::string error;  // empty: valid, unless `invalid`
        bool invalid;
    };
    const std::map<std::string, std::string> bill = {
        {"Code", "010101001001"}, {"Description", "挖土方"}, {"Unit", "m3"}, {"QuantityExpr", "10"}};
    // Takes the map by value, so the shared base row stays unchanged and calls can be nested to
    // alter two fields.
    auto with = [](std::map<std::string, std::string> values, const std::string& field, const std::string& text) {
        values[field] = text;
        return values;
    };
    const std::map<std::string, std::string> other = {{"SequenceNo", "1"}, {"Description", "x"}, {"Amount", "5"}};
    const std::map<std::string, std::string> osm = {
        {"PartACode", "C1"}, {"SequenceNo", "1"}, {"Description", "x"}, {"Unit", "t"}};
    // The same fault counts differently by kind. A quantity of -1 is refused for kind 0 but
    // accepted for 1, 3 and 5; an overlong Code is refused for 0 and 1 but not for 5; and kind 1
    // names the Code field 序号 in its messages. Thousands separators are understood, so "-1,000" is
    // negative, while "abc" is not a number and passes.
    const Case cases[] = {
        {0, "None", bill, "", true},
        {0, "", bill, "", true},
        {0, "Item", bill, "", false},
        {0, "Item", with(bill, "Code", ""), "[编码]为空", true},
        {0, "Item", with(bill, "Code", k21), TooLong("编码", k21, 20), true},
        {0, "Item", with(bill, "Code", k20), "", false},
        {0, "Item", with(bill, "Code", kChinese11), TooLong("编码", kChinese11, 20), true},
        {0, "Item", with(bill, "QuantityExpr", "-1"), "[数量]数量负数", true},
        {0, "Item", with(bill, "QuantityExpr", "-1,000"), "[数量]数量负数", true},
        {0, "Item", with(bill, "QuantityExpr", "abc"), "", false},
        {0, "Item", with(bill, "QuantityExpr", ""), "", false},
        {0, "Item", with(bill, "Description", ""), "", false},
        // The reason is the quantity that made the row invalid, not the
        // blank name before it.
        {0, "Item", with(with(bill, "Description", ""), "QuantityExpr", "-1"), "[数量]数量负数", true},
        {0, "Item_Lab", with(bill, "Code", ""), "[编码]为空", true},
        {1, "Item", with(bill, "Code", ""), "[序号]为空", true},
        {1, "Item", with(bill, "Code", k21), TooLong("序号", k21, 20), true},
        {1, "Item", with(bill, "QuantityExpr", "-1"), "", false},
        {2, "Item", other, "", false},
        {2, "Item", with(other, "Amount", "-5"), "[金额]数量负数", true},
        {2, "Item", with(other, "Amount", "1,200.50"), "", false},
        {2, "Item", with(other, "SequenceNo", k21), TooLong("序号", k21, 20), true},
        {3, "Item", {{"SequenceNo", "1"}, {"QuantityExpr", "-1"}}, "", false},
        {4, "Item", osm, "", false},
        {4, "Item", with(osm, "PartACode", k31), TooLong("甲方材料号", k31, 30), true},
        {4, "Item", with(osm, "PartACode", k30), "", false},
        {4, "Item", with(osm, "SequenceNo", k21), TooLong("序号", k21, 20), true},
        {5, "Item", with(bill, "QuantityExpr", "-1"), "", false},
        {5, "Item", with(bill, "Code", k21), "", false},
        {6, "Item", {{"PartACode", ""}, {"CostTypeID", "1"}}, "[甲方材料号]为空", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " " << c.type << " " << c.error);
        // Each case gets its own checker and extension, so no verdict can depend on an earlier
        // row.
        ComPtr<IExcelRowChecker> checker = CreateRowChecker(NewCheckerExtension().Get(), static_cast<std::uint8_t>(c.kind), FirstBuildPolicy());
        ComPtr<TStandInGridRecord> row = MakeCom<TStandInGridRecord>(c.type, c.values);
        EXPECT_EQ(checker->IsRowInvalid(row.Get()), c.invalid);
        // Starts with a leftover text to prove that GetRowError clears it for a row without a
        // reason.
        std::string error = "stale";
        checker->GetRowError(row.Get(), error);
        EXPECT_EQ(error, c.error);
    }
}

// The walks over whole tables read a field of texts where the platform's
// record keeps it: they read what the interface's reads give, for every
// kind and type of field, null, empty and long texts, and records of an
// older layout of their table.
TEST(RowChecksTest, ReadsInPlaceGiveWhatTheInterfaceGives) {
    ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
    // The four rows cover filled fields, empty texts, a record with nothing but its key, and a mix
    // in which some fields are never set.
    ReadKiroSchemaText(model.Get(), R"(
database DB
table T
  key ID
  value Code string
  value Note memo
  value Count integer
  value Amount float
  value Flag boolean
  expr QuantityExpr
  link PID T
  row ID=1 Code=010101001001 Note=一个比十三个字节更长的说明 Count=3 Amount=1.5 Flag=True QuantityExpr=2*3 PID=1
  row ID=2 Code= Note= Count=0 Amount=0 QuantityExpr=
  row ID=3
  row ID=4 Note=x Amount=-0.25 QuantityExpr=12.5
)", "t");
    ComPtr<IKiroTable> table = model->GetDatabase(0)->GetTable(0);
    // Index 3 is the row with ID=4, which was loaded without a Code.
    table->GetRecord(3)->SetAsString("Code", "a code longer than thirteen bytes");
    // The schemas are fetched anew on every call, so the field added between the calls is compared
    // as well.
    const auto check = [&](const char* when) {
        ComPtr<IKiroFieldSchemas> schemas = table->GetSchemas();
        for (int r = 0; r < table->GetRecordCount(); ++r) {
            ComPtr<IKiroRecord> rec = table->GetRecord(r);
            // Own must give the platform's own record; if it gave null, the in-place reads would
            // not be exercised and the comparison would prove nothing.
            ASSERT_TRUE(TKiroRecord::Own(rec.Get()));
            for (int i = 0; i < schemas->GetCount(); ++i) {
                SCOPED_TRACE(testing::Message() << when << " record " << r << " field "
                                                << schemas->GetItem(i)->GetName());
                const TKiroDataType type = schemas->GetItem(i)->GetDataType();
                std::string buffer;
                EXPECT_EQ(strategy_fields::TextOfField(rec.Get(), i, type, buffer), rec->GetAsStringAt(i));
                // The answer must be the same whether the platform's record is passed along or
                // null is passed in its place.
                EXPECT_EQ(strategy_fields::IsMissingAt(rec.Get(), TKiroRecord::Own(rec.Get()), i, type),
                          strategy_fields::IsMissingAt(rec.Get(), nullptr, i, type));
            }
        }
    };
    check("as loaded");
    // A field added: the records keep their older layout.
    table->GetSchemas()->Add(fkValue, "Later");
    check("older layout");
    // Writing the added field touches just one record, so the last check sees it beside records
    // not written since the field came. Its Code turns from null into an empty text, a difference
    // the missing test has to treat alike on both paths.
    table->GetRecord(2)->SetAsString("Later", "new");
    table->GetRecord(2)->SetAsString("Code", "");
    check("written since");
}

TEST(RowChecksTest, ImportRecordsGetTheMessageOfTheirFirstFault) {
    // Each row holds the Excel row number, the record type and then one text per entry of
    // `fields`, the order MakeImportTable expects.
    struct Case {
        int kind;
        std::vector<TImportField> fields;
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> messages;  // per record
        const char* firstField;
    };
    // Amount is not marked as a number, so "1,200" is stored as written and the empty amount as an
    // empty text, not left null.
    const std::vector<TImportField> other = {{"SequenceNo"}, {"Description"}, {"Amount"}};
    // In the first table rows 3 and 4 share the code "01" and both are reported, the earlier one
    // too; kind 5 accepts the same pair. An empty quantity is skipped by MakeImportTable and stays
    // null, which gives "[数量]数量为0", while a written "0" gives "数量为0" without the field name. The
    // record of type "Other" gets no message although all its fields are blank.
    const Case cases[] = {
        {0,
         kBillFields,
         {{"1", "Title", "A.1", "", "", ""},
          {"2", "TITLE", "A.2", "", "", ""},
          {"3", "Item", "01", "甲", "m3", "10"},
          {"4", "Item", "01", "乙", "m3", "5"},
          {"5", "Item", "02", "", "m3", "5"},
          {"6", "Item", "03", "丙", "m3", ""},
          {"7", "Item_Mat", "04", "丁", "m3", "0"},
          {"8", "Item", "05", "戊", "m3", "-2"},
          {"9", "Other", "", "", "", ""}},
         {"[名称]为空", "[名称]为空", "编码重复", "编码重复", "[名称]为空", "[数量]数量为0", "数量为0", "数量为负数", ""},
         "Code"},
        {5,
         kBillFields,
         {{"1", "Item", "01", "甲", "m3", "-1"}, {"2", "Item", "01", "乙", "m3", "1"}},
         {"数量为负数", ""},
         "Code"},
        {2,
         other,
         {{"1", "Item", "1", "甲", "1,200"}, {"2", "Item", "2", "乙", "0"}, {"3", "Item", "3", "丙", ""}},
         {"", "金额为0", "[金额]为空"},
         "SequenceNo"},
        {4, {{"PartACode"}}, {{"1", "Item", "C1"}}, {"[序号]为空"}, "PartACode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ComPtr<IKiroModel> model = MakeImportTable(c.fields, c.rows);
        // A title's missing name, as a null and as an empty text.
        ComPtr<IKiroTable> table = model->GetDatabase(0)->GetTable(0);
        if (c.kind == 0) table->GetRecord(0)->SetNull("Description");
        // The checker is handed one record at a time, yet the first of two equal codes is already
        // reported, so it has to look beyond that record into its table.
        ComPtr<IExcelRowChecker> checker = CreateRowChecker(NewCheckerExtension().Get(), static_cast<std::uint8_t>(c.kind), FirstBuildPolicy());
        std::vector<std::string> messages;
        for (int i = 0; i < table->GetRecordCount(); ++i) {
            std::string first;
            // A record without a fault must come back with an empty message, not with this text.
            std::string msg = "stale";
            checker->CheckRecord(first, table->GetRecord(i).Get(), msg);
            EXPECT_EQ(first, c.firstField);
            messages.push_back(msg);
        }
        EXPECT_EQ(messages, c.messages);
        // The log's walk finds the same, but for the titles it leaves out.
        std::vector<std::string> logged(messages.size());
        for (int i = 0; i < table->GetRecordCount(); ++i)
            if (SameTextAscii(table->GetRecord(i)->GetAsString("_RecordType"), "Title")) logged[static_cast<std::size_t>(i)] = "";
            else logged[static_cast<std::size_t>(i)] = messages[static_cast<std::size_t>(i)];
        // Starts out empty, so a record the walk does not report compares equal to one without a
        // message.
        std::vector<std::string> found(messages.size());
        // Neither of the two null arguments is needed here: the walk takes its records from the
        // table it is given.
        ComPtr<TImportDataFromExcel> strategy =
            CreateImportStrategy(NewCheckerExtension().Get(), nullptr, nullptr, static_cast<std::uint8_t>(c.kind), FirstBuildPolicy());
        // The walk calls back just for records with a message, and passes the record's index in
        // the table, not a running count of faults; the ID comparison checks this.
        strategy->CheckRecordsForLog(table.Get(), [&](int i, IKiroRecord* rec, const std::string& first, const std::string& msg) {
            EXPECT_EQ(rec->GetID(), table->GetRecord(i)->GetID());
            EXPECT_EQ(first, c.firstField);
            EXPECT_FALSE(msg.empty());
            found[static_cast<std::size_t>(i)] = msg;
        });
        EXPECT_EQ(found, logged);
    }
}

}  // namespace

namespace {

// Reports no match and no row, so a column gets its field only through the explicit
// MapFieldToColumn calls of the test.
class TNeverMatchingRule final : public ComObject<IMapFieldRule> {
public:
    std::uint8_t Match(const TFieldRuleCells&, std::int32_t& row) override {
        row = -1;
        return 0;
    }
};

// The field is handed to the grid and also returned, because the test needs the same object again
// to move it to another column. Callers do not delete it.
TMappedField* NewGridField(TVelaExcelGrid& grid, const std::string& name, const std::string& code) {
    auto* field = new TMappedField(new TNeverMatchingRule());
    field->Name = name;
    field->Code = code;
    grid.Fields.Add(field);
    return field;
}

}  // namespace

// One checker judges a grid row again after its quantity's column moved:
// it reads the column the grid's code index gives now.
TEST(RowChecksTest, GridRowsAreReadFromTheColumnsOfTheCurrentCodeIndex) {
    TApplication::Instance(true);
    TVelaExcelGrid grid(nullptr);
    TGridWorkbook workbook;
    TSheet& sheet = workbook.FirstSheet();
    // Columns count from zero, so 2 covers the three texts written below.
    sheet.LastCol = 2;
    const char* texts[] = {"010101001001", "5", "-1"};
    // The texts are plain ASCII, so widening them byte by byte gives correct UTF-16.
    for (std::uint32_t col = 0; col < 3; ++col)
        sheet.WriteWideString(col, 0, std::u16string(texts[col], texts[col] + std::strlen(texts[col])), 0);
    grid.LoadFromSheet(sheet);
    auto* type = new TMappedRecord();
    // Rows are given their type by this name, while the checker sees the code "Item".
    type->SetName("清单");
    type->Code = "Item";
    grid.Records.Add(type);
    // The sheet's first cell appears in grid column 5, so column 6 holds "5" and column 7 holds
    // "-1".
    grid.MapFieldToColumn(5, NewGridField(grid, "编码", "Code"));
    TMappedField* quantity = NewGridField(grid, "数量", "QuantityExpr");
    grid.MapFieldToColumn(6, quantity);
    // The checker finds a field's column through this index, so it has to be rebuilt after the
    // mapping changes and before rows are judged.
    grid.BuildCodeIndex();
    grid.SetRowRecordType(4, "清单");
    ComPtr<IExcelRowChecker> checker = CreateRowChecker(NewCheckerExtension().Get(), 0, FirstBuildPolicy());
    ComPtr<IVEGRecordIterator> rows = grid.GetRecords();
    rows->First();
    // This row handle and the checker both live on through the remapping below; neither is fetched
    // again.
    ComPtr<IVEGRecord> row = rows->CurrentItem();
    std::string error = "stale";
    checker->GetRowError(row.Get(), error);
    EXPECT_EQ(error, "");

    // Moves the quantity from the column with "5" to the one with "-1" without changing a cell. A
    // checker or row that remembered the old column would still read 5 and leave the error empty.
    grid.MapFieldToColumn(7, quantity);
    grid.BuildCodeIndex();
    checker->GetRowError(row.Get(), error);
    EXPECT_EQ(error, "[数量]数量负数");
}
