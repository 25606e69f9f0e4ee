// The takeoff data sources: emptiness by bid mode, project information,
// packed projects, the factory's choice, and the record routines.

#include <gtest/gtest.h>

#include "CodePage.h"
#include "Lumo4TofaBidIntfImpl.h"
#include "Lumo4TofaErrors.h"
#include "Lumo4TofaToKiroAdaptor.h"
#include "TofaTestSupport.h"
#include "TestHelpers.h"

using namespace tofa_test;

namespace {

class TofaSourcesTest : public ::testing::Test {
protected:
    // The server pointer is local to this helper, so its callers get only the source. A test that
    // has to reach the server itself must connect one by hand.
    ComPtr<ITofaBidIntf> Open(const fs::path& file) {
        ComPtr<ITofaDataSetIntf> server;
        return OpenTofaSource(ext_, creator_, file.string(), server);
    }
    // The counter is raised before the name is built, so the first file is p1.Tofa and a test may
    // open several projects without one overwriting another. The SQL shapes the stored data; an
    // empty string asks for no change.
    ComPtr<ITofaBidIntf> OpenMode(int mode, const std::string& sql) {
        return Open(MakeTofaFile(folder_ / ("p" + std::to_string(++files_) + ".Tofa"), mode, sql));
    }
    // Goes to the factory with a null server and a filled model, the reverse of the file case, so
    // the choice of source rests on the model alone. No file is written.
    ComPtr<ITofaBidIntf> Packed(const std::string& schema) {
        ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
        ReadKiroSchemaText(model.Get(), schema, "packed");
        return TTofaToLumo4IntfFactory::CreateBid(ext_, nullptr, model);
    }

    // Members are built in this order and destroyed in reverse, so the folder outlives the
    // extension and the creator declared after it.
    TProgramFolder folder_;
    ComPtr<IPavoExtension> ext_ = NewExtension();
    TTofaDataSetInfoCreator creator_;
    // Googletest makes a new fixture for each test, so the numbering restarts at zero every time.
    int files_ = 0;
};

}  // namespace

TEST_F(TofaSourcesTest, EmptinessByBidMode) {
    const std::string noBills = "DELETE FROM \"BillItem\";";
    const std::string noNorms = "DELETE FROM \"NormItem\";";
    struct Case {
        int mode;
        std::string sql;
        bool empty;
    };
    // Both deletions are tried in every mode. Modes 0, 1 and 3 are judged by the bill items alone
    // and mode 2 by the norm items alone, so mode 2 without bills still counts as filled.
    const Case cases[] = {
        {0, noBills, true},  {1, noBills, true},  {3, noBills, true},  {2, noBills, false},
        {0, noNorms, false}, {1, noNorms, false}, {3, noNorms, false}, {2, noNorms, true},
    };
    for (const Case& c : cases) {
        ComPtr<ITofaBidIntf> bid = OpenMode(c.mode, c.sql);
        EXPECT_EQ(bid->BidMode(), c.mode);
        EXPECT_FALSE(bid->IsPlatformFile());
        EXPECT_FALSE(bid->GetPlatformModel());
        EXPECT_EQ(bid->IsProjectEmpty(), c.empty) << c.mode << " " << c.sql;
    }
    // Norm mode reads the plain norm items, the others the sums per work item.
    for (int mode : {0, 2}) {
        TClientDataSet data;
        OpenMode(mode, "")->LoadNormItems(&data);
        EXPECT_EQ(data.FindField("WorkItemID") != nullptr, mode != 2) << mode;
    }
}

TEST_F(TofaSourcesTest, NormModeEmptinessFailureSaysTheProjectMayBeDamaged) {
    // Dropping the table, unlike deleting its rows, makes the emptiness query itself fail, so the
    // answer has to be an error and not true.
    ComPtr<ITofaBidIntf> bid = OpenMode(2, "DROP TABLE \"NormItem\";");
    const std::string error = ErrorOf([&] { bid->IsProjectEmpty(); });
    // The first line of the message is the fixed text; the detail after the line break carries the
    // HRESULT, here 0x80004005, which is E_FAIL.
    EXPECT_EQ(error.substr(0, error.find('\n')), kProjectEmptyOrDamaged);
    EXPECT_NE(error.find("0x80004005"), std::string::npos) << error;
}

TEST_F(TofaSourcesTest, ProjectInformation) {
    ComPtr<ITofaBidIntf> bid = OpenMode(0, "");
    EXPECT_EQ(bid->GetBQDBID(), 7);  // stored as "qdkid"
    EXPECT_EQ(bid->GetNormDBID(), 12);
    EXPECT_EQ(bid->GetProjectGUID(), "{0B1D8E52-44A0-4C37-9E0D-5A3F7E2C9D10}");
    // Only the project name row survives, so both IDs fall back to -1 and the GUID to an empty
    // string, without an error.
    bid = OpenMode(1, "DELETE FROM \"ProjInfo\" WHERE \"ProjInfoCode\" <> 'ProjName';");
    EXPECT_EQ(bid->GetBQDBID(), -1);
    EXPECT_EQ(bid->GetNormDBID(), -1);
    EXPECT_EQ(bid->GetProjectGUID(), "");
    // A value that is present but not a number is different from a missing one: it raises an error
    // quoting the text and does not fall back to -1.
    bid = OpenMode(1, "UPDATE \"ProjInfo\" SET \"ProjInfoVal\" = 'seven' WHERE \"ProjInfoCode\" = 'qdkid';");
    EXPECT_NE(ErrorOf([&] { bid->GetBQDBID(); }).find("'seven'"), std::string::npos);
}

namespace {

// The server of a file, counting the requests of norm-item sums; the first
// `failures` of them fail.
class TCountingServer final : public ComObject<ITofaDataSetIntf> {
public:
    explicit TCountingServer(ComPtr<ITofaDataSetIntf> server) : server_(std::move(server)) {}
    HRESULT DBConnect(const char16_t* name, std::int16_t* connected) override { return server_->DBConnect(name, connected); }
    HRESULT GetProjInfo(IDataPacket** p) override { return server_->GetProjInfo(p); }
    HRESULT GetNormItem(IDataPacket** p) override { return server_->GetNormItem(p); }
    HRESULT GetBillItem(IDataPacket** p) override { return server_->GetBillItem(p); }
    HRESULT GetBillWorkItem(IDataPacket** p) override { return server_->GetBillWorkItem(p); }
    HRESULT GetBillItemAttr(IDataPacket** p) override { return server_->GetBillItemAttr(p); }
    // Counts the request before deciding its outcome, so failed requests are included. With
    // failures at 1, the first call returns E_FAIL and leaves failures at 0, and the second
    // reaches the real server with requests at 2.
    HRESULT GetWorkItemNormItemSum(IDataPacket** p) override {
        ++requests;
        if (failures > 0) {
            --failures;
            *p = nullptr;
            return E_FAIL;
        }
        return server_->GetWorkItemNormItemSum(p);
    }
    HRESULT GetBidMode(std::int32_t* mode) override { return server_->GetBidMode(mode); }

    int requests = 0;
    int failures = 0;

private:
    ComPtr<ITofaDataSetIntf> server_;
};

}  // namespace

TEST_F(TofaSourcesTest, EachPacketIsReadOncePerSourceAndEveryLoadStartsAtItsFirstRow) {
    const fs::path file = MakeTofaFile(folder_ / "once.Tofa", 0);
    ComPtr<ITofaDataSetIntf> real = creator_.GetDataSetIntf();
    std::int16_t connected = 0;
    // The server goes straight to the factory below, so the test connects it to the file first.
    ASSERT_EQ(real->DBConnect(Utf8ToUtf16(file.string()).c_str(), &connected), S_OK);
    ComPtr<TCountingServer> server = MakeCom<TCountingServer>(real);
    server->failures = 1;
    ComPtr<ITofaBidIntf> bid = TTofaToLumo4IntfFactory::CreateBid(ext_, ComPtr<ITofaDataSetIntf>(server.Get()), nullptr);
    TClientDataSet first;
    // A failed request keeps nothing: the next load asks again.
    EXPECT_THROW(bid->LoadNormItems(&first), std::exception);
    bid->LoadNormItems(&first);
    // At least two rows are needed, since both data sets are later moved to their second row.
    ASSERT_GT(first.RecordCount(), 1);
    const std::string firstCode = first.FieldByName("NormItemCode").AsString();
    first.Next();
    TClientDataSet second;
    bid->LoadWorkItemNormItemSums(&second);
    // One failed and one successful request make two. The second load adds none, because in mode 0
    // both load methods draw on the same packet of sums.
    EXPECT_EQ(server->requests, 2);
    EXPECT_EQ(second.RecNo(), 0);
    EXPECT_EQ(second.RecordCount(), first.RecordCount());
    EXPECT_EQ(second.FieldByName("NormItemCode").AsString(), firstCode);
    // Loading the second data set leaves the first on the row it had reached: each has its own
    // position over the same rows.
    EXPECT_EQ(first.RecNo(), 1);
    // The rows stay readable after the source has gone.
    bid.Reset();
    second.Next();
    EXPECT_EQ(second.FieldByName("NormItemCode").AsString(), first.FieldByName("NormItemCode").AsString());
}

TEST_F(TofaSourcesTest, ServerBidModeOutsideZeroToThreeIsRefused) {
    // The value must be checked at full width: cut to one byte, 256 would become 0 and pass as a
    // valid mode.
    for (int mode : {4, 5, 256, 260, -1}) {
        const fs::path file = MakeTofaFile(folder_ / ("mode" + std::to_string(files_++) + ".Tofa"), mode);
        EXPECT_EQ(ErrorOf([&] { Open(file); }), kNoSuchBidMode) << mode;
    }
}

TEST_F(TofaSourcesTest, PackedProjectAnswersFromItsOptions) {
    // The text ends inside the Option property table, so the indented lines of each case continue
    // that table.
    const std::string base = "database Lumo\ntable BQItem\n key ID\ndatabase Option\nproptable Option\n";
    struct Case {
        std::string options;
        int bidMode;
        std::int64_t norm, bill;
        std::string guid;
    };
    // EstiStyle 3 gives bid mode 2, while 1 or no EstiStyle at all gives 3. A property declared
    // without a value reads the same as an undeclared one: -1 for an ID, empty for the GUID.
    const Case cases[] = {
        {" property EstiStyle integer 3\n property NormDBID integer 12\n property BQDBID integer 7\n"
         " property FileID string {AB}\n",
         2, 12, 7, "{AB}"},
        {" property EstiStyle integer 1\n property NormDBID integer\n property FileID string\n", 3, -1, -1, ""},
        {"", 3, -1, -1, ""},
    };
    for (const Case& c : cases) {
        ComPtr<ITofaBidIntf> bid = Packed(base + c.options);
        EXPECT_TRUE(bid->IsPlatformFile());
        EXPECT_TRUE(bid->GetPlatformModel());
        // The BQItem table has no rows here, yet a packed project is never reported as empty in
        // these cases.
        EXPECT_FALSE(bid->IsProjectEmpty());
        EXPECT_EQ(bid->BidMode(), c.bidMode) << c.options;
        EXPECT_EQ(bid->GetNormDBID(), c.norm) << c.options;
        EXPECT_EQ(bid->GetBQDBID(), c.bill) << c.options;
        EXPECT_EQ(bid->GetProjectGUID(), c.guid) << c.options;
        TClientDataSet data;
        // A packed project is read through its model; asking it for a bill item packet is a
        // caller's mistake, hence logic_error.
        EXPECT_THROW(bid->LoadBillItems(&data), std::logic_error);
    }
    // Three ways to lack the options: no Option database, Option as a plain table instead of a
    // property table, and the property table placed in the wrong database.
    for (const char* schema : {"database Lumo\ntable BQItem\n key ID\n", "database Option\ntable Option\n key ID\n",
                               "database Lumo\nproptable Option\n"})
        EXPECT_EQ(ErrorOf([&] { Packed(schema); }), kMissingOptionTable) << schema;
}

TEST(TofaRecordRoutinesTest, CopiesSharedFieldsByTheDestinationsKind) {
    ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
    // Dest differs from Source on purpose: Count is an integer instead of a string, Note is absent
    // and OnlyHere is extra. The Parent row gives the source a real link, so a null PID in Dest
    // shows that links are skipped.
    ReadKiroSchemaText(model.Get(), R"(
database DB
table Parent
  key ID
  row ID=1
table Source
  key ID
  link PID Parent
  value Code string
  value Count string
  value Price float
  expr QuantityExpr
  value Note string
  value Checked boolean
  row ID=5 PID=1 Code=A1 Count=lots Price=2.5 QuantityExpr=2*3 Note=n Checked=True
table Dest
  key ID
  link PID Parent
  value Code string
  value Count integer
  value Price float
  expr QuantityExpr
  value Checked boolean
  value OnlyHere string
  row ID=9 Count=4 OnlyHere=kept
)", "routines");
    ComPtr<IKiroRecord> source = model->GetDatabase(0)->FindTable("Source")->FindRecord(5);
    ComPtr<IKiroRecord> dest = model->GetDatabase(0)->FindTable("Dest")->FindRecord(9);
    CopyAllFieldValues(dest.Get(), source.Get());
    // The key is not copied either: the record keeps 9 although the source has 5.
    EXPECT_EQ(dest->GetID(), 9);
    EXPECT_TRUE(dest->IsNull("PID"));                  // links are left to the caller
    EXPECT_EQ(dest->GetAsString("Code"), "A1");
    EXPECT_EQ(dest->GetAsInteger("Count"), 4);          // "lots" fails; the next field follows
    EXPECT_EQ(dest->GetAsFloat("Price"), 2.5);
    EXPECT_EQ(dest->GetExpression("QuantityExpr"), "2*3");
    // The expression travels as text and the destination yields its value, 2*3 giving 6.
    EXPECT_EQ(dest->GetAsFloat("QuantityExpr"), 6);
    EXPECT_TRUE(dest->GetAsBoolean("Checked"));
    EXPECT_EQ(dest->GetAsString("OnlyHere"), "kept");

    ComPtr<IKiroRecord> other = model->GetDatabase(0)->FindTable("Dest")->NewRecord();
    // Only listed names are copied, so Code stays null. Missing exists in neither table and Note
    // only in the source; both are passed over without an error.
    CopyFieldValues(other.Get(), source.Get(), {"Price", "Missing", "Note"});
    EXPECT_EQ(other->GetAsFloat("Price"), 2.5);
    EXPECT_TRUE(other->IsNull("Code"));

    ComPtr<IKiroTable> dests = model->GetDatabase(0)->FindTable("Dest");
    // The copy above worked on a record not yet appended; the view below finds it only because it
    // is appended here.
    dests->Append(other.Get());
    EXPECT_EQ(GetRecordIDList(dests->CreateView("", 0, 0).Get()), (std::vector<std::int64_t>{9, other->GetID()}));
    TKiroRecordList list;
    // Filled in the opposite order to the view, so the result shows that the IDs follow the list's
    // own order.
    list.Add(other);
    list.Add(dest);
    EXPECT_EQ(GetRecordIDList(list), (std::vector<std::int64_t>{other->GetID(), 9}));
}
