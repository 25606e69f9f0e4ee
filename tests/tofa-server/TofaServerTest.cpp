// The stand-in takeoff server: its packets are its tables, its connections
// refuse what is no takeoff project, and the library exports one entry.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "ClientDataSet.h"
#include "CodePage.h"
#include "TofaDataSetInfoCreator.h"
#include "TofaTestSupport.h"

using namespace tofa_test;

namespace {

class TofaServerTest : public ::testing::Test {
protected:
    bool Connect(const fs::path& file) {
        std::int16_t connected = 7;
        EXPECT_EQ(server_->DBConnect(Utf8ToUtf16(file.string()).c_str(), &connected), S_OK);
        EXPECT_TRUE(connected == 0 || connected == -1) << connected;
        return connected != 0;
    }
    HRESULT Packet(HRESULT (ITofaDataSetIntf::*get)(IDataPacket**), TClientDataSet& into) {
        IDataPacket* raw = nullptr;
        const HRESULT hr = (server_.Get()->*get)(&raw);
        ComPtr<IDataPacket> packet = ComPtr<IDataPacket>::Attach(raw);
        if (Succeeded(hr)) into.SetData(packet);
        return hr;
    }
    int BidMode() {
        std::int32_t mode = -99;
        EXPECT_EQ(server_->GetBidMode(&mode), S_OK);
        return mode;
    }

    TProgramFolder folder_;
    TTofaDataSetInfoCreator creator_;
    ComPtr<ITofaDataSetIntf> server_ = creator_.GetDataSetIntf();
};

// Compares every row and value of the data set with the table as SQLite
// reads it, by the column's declared type.
void ExpectDataSetIsTable(TClientDataSet& data, const fs::path& file, const std::string& table) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> hold(db, sqlite3_close);
    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &raw, nullptr), SQLITE_OK);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    const int columns = sqlite3_column_count(raw);
    ASSERT_EQ(data.FieldCount(), columns) << table;
    for (int c = 0; c < columns; ++c) EXPECT_EQ(data.Fields(c).FieldName(), sqlite3_column_name(raw, c));
    int rows = 0;
    data.First();
    while (sqlite3_step(raw) == SQLITE_ROW) {
        ASSERT_FALSE(data.Eof()) << table << " ends early";
        for (int c = 0; c < columns; ++c) {
            const TField& f = data.Fields(c);
            const std::string where = table + " row " + std::to_string(rows) + " " + f.FieldName();
            ASSERT_EQ(f.IsNull(), sqlite3_column_type(raw, c) == SQLITE_NULL) << where;
            if (f.IsNull()) continue;
            const std::string declared = sqlite3_column_decltype(raw, c);
            if (declared == "INTEGER") {
                EXPECT_EQ(f.DataType(), TDataPacketType::Integer) << where;
                EXPECT_EQ(f.AsInteger(), sqlite3_column_int64(raw, c)) << where;
            } else if (declared == "REAL") {
                EXPECT_EQ(f.DataType(), TDataPacketType::Float) << where;
                EXPECT_EQ(f.AsFloat(), sqlite3_column_double(raw, c)) << where;
            } else if (declared == "BOOLEAN") {
                EXPECT_EQ(f.DataType(), TDataPacketType::Boolean) << where;
                EXPECT_EQ(f.AsBoolean(), sqlite3_column_int(raw, c) != 0) << where;
            } else {
                EXPECT_EQ(f.DataType(), TDataPacketType::Text) << where;
                EXPECT_EQ(f.AsString(), reinterpret_cast<const char*>(sqlite3_column_text(raw, c))) << where;
            }
        }
        data.Next();
        ++rows;
    }
    EXPECT_TRUE(data.Eof()) << table << " has more rows";
    EXPECT_GT(rows, 0) << table;
}

std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

}  // namespace

TEST_F(TofaServerTest, EveryPacketIsItsTableInEachBidMode) {
    using Get = HRESULT (ITofaDataSetIntf::*)(IDataPacket**);
    const std::pair<Get, const char*> packets[] = {
        {&ITofaDataSetIntf::GetProjInfo, "ProjInfo"},
        {&ITofaDataSetIntf::GetNormItem, "NormItem"},
        {&ITofaDataSetIntf::GetBillItem, "BillItem"},
        {&ITofaDataSetIntf::GetBillWorkItem, "BillWorkItem"},
        {&ITofaDataSetIntf::GetBillItemAttr, "BillItemAttr"},
        {&ITofaDataSetIntf::GetWorkItemNormItemSum, "WorkItemNormItemSum"},
    };
    for (int mode = 0; mode <= 3; ++mode) {
        const fs::path file = MakeTofaFile(folder_ / ("mode" + std::to_string(mode) + ".Tofa"), mode);
        ASSERT_TRUE(Connect(file));
        EXPECT_EQ(BidMode(), mode);
        for (const auto& [get, table] : packets) {
            TClientDataSet data;
            ASSERT_EQ(Packet(get, data), S_OK) << table;
            ExpectDataSetIsTable(data, file, table);
        }
    }
}

TEST_F(TofaServerTest, ConnectsOnlyToTakeoffProjects) {
    WriteFile(folder_ / "text.Tofa", "SQLite format 3 is what this is not\n");
    RunSql(folder_ / "foreign.Tofa", "CREATE TABLE t (a INTEGER);");
    fs::create_directory(folder_ / "folder.Tofa");
    for (const char* name : {"missing.Tofa", "text.Tofa", "foreign.Tofa", "folder.Tofa"}) {
        EXPECT_FALSE(Connect(folder_ / name)) << name;
        std::int32_t mode = 0;
        EXPECT_EQ(server_->GetBidMode(&mode), E_UNEXPECTED) << name;
    }
    // A Chinese name; a second connection switches files.
    ASSERT_TRUE(Connect(MakeTofaFile(folder_ / "工程一.Tofa", 1)));
    EXPECT_EQ(BidMode(), 1);
    ASSERT_TRUE(Connect(MakeTofaFile(folder_ / "工程二.Tofa", 3)));
    EXPECT_EQ(BidMode(), 3);
    // A failed connection leaves none.
    EXPECT_FALSE(Connect(folder_ / "missing.Tofa"));
    TClientDataSet data;
    EXPECT_EQ(Packet(&ITofaDataSetIntf::GetBillItem, data), E_UNEXPECTED);
    std::int16_t connected = 1;
    EXPECT_EQ(server_->DBConnect(nullptr, &connected), S_OK);
    EXPECT_EQ(connected, 0);
}

TEST_F(TofaServerTest, CallsThatCannotBeServedFail) {
    TClientDataSet data;
    EXPECT_EQ(Packet(&ITofaDataSetIntf::GetProjInfo, data), E_UNEXPECTED);  // before any connection
    EXPECT_EQ(server_->GetBidMode(nullptr), E_POINTER);
    struct Case {
        const char* sql;
        HRESULT (ITofaDataSetIntf::*get)(IDataPacket**);
    };
    const Case cases[] = {
        {"DROP TABLE \"NormItem\";", &ITofaDataSetIntf::GetNormItem},
        {"INSERT INTO \"BillItem\" (\"ID\") VALUES ('x');", &ITofaDataSetIntf::GetBillItem},
        {"INSERT INTO \"BillItem\" (\"ID\", \"Quantity\") VALUES (9, 'much');", &ITofaDataSetIntf::GetBillItem},
        {"INSERT INTO \"BillItem\" (\"ID\", \"CsxmFlag\") VALUES (9, 2);", &ITofaDataSetIntf::GetBillItem},
        {"INSERT INTO \"BillItem\" (\"ID\", \"BillItemName\") VALUES (9, x'00ff');", &ITofaDataSetIntf::GetBillItem},
        {"CREATE TABLE \"x\" (\"a\" DATE); DROP TABLE \"ProjInfo\"; ALTER TABLE \"x\" RENAME TO \"ProjInfo\";"
         "INSERT INTO \"ProjInfo\" VALUES (1);",
         &ITofaDataSetIntf::GetProjInfo},
    };
    int n = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(Connect(MakeTofaFile(folder_ / ("bad" + std::to_string(n++) + ".Tofa"), 0, c.sql)));
        EXPECT_EQ(Packet(c.get, data), E_FAIL) << c.sql;
    }
    ASSERT_TRUE(Connect(MakeTofaFile(folder_ / "nomode.Tofa", 0, "DELETE FROM \"Project\";")));
    std::int32_t mode = 0;
    EXPECT_EQ(server_->GetBidMode(&mode), E_FAIL);
}

TEST(TofaServerLibraryTest, ExportsOnlyTheEntryAndLinksNoPlatformLibrary) {
    const std::string library = BuiltServer().string();
    const std::string symbols = CommandOutput("nm -D --defined-only '" + library + "'");
    std::istringstream lines(symbols);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) names.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(names, std::vector<std::string>{"DllGetClassObject"}) << symbols;
    const std::string needed = CommandOutput("ldd '" + library + "'");
    EXPECT_NE(needed.find("libsqlite3"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("lumo4"), std::string::npos) << needed;
}
