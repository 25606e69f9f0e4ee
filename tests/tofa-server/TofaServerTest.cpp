// The stand-in takeoff server: its packets are its tables, its connections
// refuse what is no takeoff project, and the library exports one entry.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "ClientDataSet.h"
#include "CodePage.h"
#include "ProgramRun.h"
#include "TofaDataSetInfoCreator.h"
#include "TofaTestSupport.h"

using namespace tofa_test;

namespace {

// Drives the takeoff server through its COM interface on project files written by SQL scripts, and
// checks what it hands out against SQLite's own reading of the same file. A test makes a project,
// connects with it, then asks for packets or the bid mode. The fixture holds one server object, so
// a connection carries over from call to call until the next DBConnect replaces or drops it. Its
// program folder is declared before the creator and the server, so it exists when they are made
// and outlives them. The library test stands apart and looks at the built file with nm and ldd.
class TofaServerTest : public ::testing::Test {
protected:
    // A refused file is no failed call: DBConnect returns S_OK either way and answers in the flag,
    // -1 for connected and 0 for not.
    bool Connect(const fs::path& file) {
        // 7 is neither answer, so a call that leaves the flag unwritten fails the check below.
        std::int16_t connected = 7;
        EXPECT_EQ(server_->DBConnect(Utf8ToUtf16(file.string()).c_str(), &connected), S_OK);
        EXPECT_TRUE(connected == 0 || connected == -1) << connected;
        return connected != 0;
    }
    // On failure `into` keeps what it held, and the caller gets the status to compare.
    HRESULT Packet(HRESULT (ITofaDataSetIntf::*get)(IDataPacket**), TClientDataSet& into) {
        IDataPacket* raw = nullptr;
        const HRESULT hr = (server_.Get()->*get)(&raw);
        // Attach takes over the reference the call handed out without adding one. It comes before
        // the status check so that the reference is released on every path.
        ComPtr<IDataPacket> packet = ComPtr<IDataPacket>::Attach(raw);
        if (Succeeded(hr)) into.SetData(packet);
        return hr;
    }
    int BidMode() {
        // -99 lies outside the modes 0 to 3 used here, so an unwritten result can't pass for a
        // real mode.
        std::int32_t mode = -99;
        EXPECT_EQ(server_->GetBidMode(&mode), S_OK);
        return mode;
    }

    // Members are made in this order and destroyed in reverse: the server object goes first, then
    // its creator, then the folder with the library copy.
    TProgramFolder folder_;
    TTofaDataSetInfoCreator creator_;
    ComPtr<ITofaDataSetIntf> server_ = creator_.GetDataSetIntf();
};

// Compares every row and value of the data set with the table as SQLite
// reads it, by the column's declared type.
void ExpectDataSetIsTable(TClientDataSet& data, const fs::path& file, const std::string& table) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Declared before the statement's holder, so the statement is finalized first; sqlite3_close
    // refuses to close a connection that still has an open statement.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> hold(db, sqlite3_close);
    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &raw, nullptr), SQLITE_OK);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    const int columns = sqlite3_column_count(raw);
    // Must stop here on a mismatch, since the loops below index the fields by SQLite's column
    // count. An ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(data.FieldCount(), columns) << table;
    for (int c = 0; c < columns; ++c) EXPECT_EQ(data.Fields(c).FieldName(), sqlite3_column_name(raw, c));
    int rows = 0;
    data.First();
    // Both sides advance one row per turn. The query has no ORDER BY, so the comparison relies on
    // the server giving its rows in the order of this plain scan.
    while (sqlite3_step(raw) == SQLITE_ROW) {
        ASSERT_FALSE(data.Eof()) << table << " ends early";
        for (int c = 0; c < columns; ++c) {
            const TField& f = data.Fields(c);
            const std::string where = table + " row " + std::to_string(rows) + " " + f.FieldName();
            ASSERT_EQ(f.IsNull(), sqlite3_column_type(raw, c) == SQLITE_NULL) << where;
            // A null that both sides agree on has no value or type left to compare.
            if (f.IsNull()) continue;
            // The declared type picks the expected field type, not the storage class of the single
            // value. The match is on the exact upper-case word, and whatever is none of the three
            // counts as text.
            const std::string declared = sqlite3_column_decltype(raw, c);
            if (declared == "INTEGER") {
                EXPECT_EQ(f.DataType(), TDataPacketType::Integer) << where;
                EXPECT_EQ(f.AsInteger(), sqlite3_column_int64(raw, c)) << where;
            } else if (declared == "REAL") {
                EXPECT_EQ(f.DataType(), TDataPacketType::Float) << where;
                // Compared exactly, without a tolerance: a float has to come through the packet
                // unrounded.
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
    // With an empty table the loop would compare nothing and still pass.
    EXPECT_GT(rows, 0) << table;
}

std::string CommandOutput(const std::string& command) { return RunProgram(command).output; }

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
    // One server object serves all four files in turn, so each round from the second on also
    // replaces a live connection. Each mode has a file name of its own.
    for (int mode = 0; mode <= 3; ++mode) {
        const fs::path file = MakeTofaFile(folder_ / ("mode" + std::to_string(mode) + ".Tofa"), mode);
        ASSERT_TRUE(Connect(file));
        EXPECT_EQ(BidMode(), mode);
        for (const auto& [get, table] : packets) {
            // A new data set for each packet, so no fields or rows of the previous table can
            // satisfy the comparison.
            TClientDataSet data;
            ASSERT_EQ(Packet(get, data), S_OK) << table;
            ExpectDataSetIsTable(data, file, table);
        }
    }
}

TEST_F(TofaServerTest, ConnectsOnlyToTakeoffProjects) {
    // Begins like an SQLite file, but the 16th byte of the real header is a zero byte and here it
    // is a space.
    WriteFile(folder_ / "text.Tofa", "SQLite format 3 is what this is not\n");
    // A valid SQLite database without the tables of a project.
    RunSql(folder_ / "foreign.Tofa", "CREATE TABLE t (a INTEGER);");
    fs::create_directory(folder_ / "folder.Tofa");
    for (const char* name : {"missing.Tofa", "text.Tofa", "foreign.Tofa", "folder.Tofa"}) {
        EXPECT_FALSE(Connect(folder_ / name)) << name;
        std::int32_t mode = 0;
        // E_UNEXPECTED is the answer for "no connection", as distinct from E_FAIL, which a
        // connected server gives when it can't read the data.
        EXPECT_EQ(server_->GetBidMode(&mode), E_UNEXPECTED) << name;
    }
    // A Chinese name; a second connection switches files.
    ASSERT_TRUE(Connect(MakeTofaFile(folder_ / "工程一.Tofa", 1)));
    EXPECT_EQ(BidMode(), 1);
    // Made while the first project is still connected; mode 3 instead of 1 shows that the new file
    // is the one being read.
    ASSERT_TRUE(Connect(MakeTofaFile(folder_ / "工程二.Tofa", 3)));
    EXPECT_EQ(BidMode(), 3);
    // A failed connection leaves none.
    EXPECT_FALSE(Connect(folder_ / "missing.Tofa"));
    TClientDataSet data;
    EXPECT_EQ(Packet(&ITofaDataSetIntf::GetBillItem, data), E_UNEXPECTED);
    // Starts at 1 so that the 0 below must have been written by the call. A null name is answered
    // like a file that can't be opened.
    std::int16_t connected = 1;
    EXPECT_EQ(server_->DBConnect(nullptr, &connected), S_OK);
    EXPECT_EQ(connected, 0);
}

TEST_F(TofaServerTest, CallsThatCannotBeServedFail) {
    TClientDataSet data;
    EXPECT_EQ(Packet(&ITofaDataSetIntf::GetProjInfo, data), E_UNEXPECTED);  // before any connection
    // Nothing is connected here either, so this also fixes the order of the checks: the null
    // pointer is reported before the lacking connection.
    EXPECT_EQ(server_->GetBidMode(nullptr), E_POINTER);
    struct Case {
        const char* sql;
        HRESULT (ITofaDataSetIntf::*get)(IDataPacket**);
    };
    // Each script spoils one table of a good project: the table is gone, text sits in an integer
    // or a float column, a boolean is 2, a text column holds a blob, or a column is declared DATE.
    // SQLite stores a value such as 'much' in a numeric column as text, so the script itself
    // succeeds and only the reader meets the bad value.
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
        // The connection must succeed: the damage shows only when the packet is asked for, and one
        // bad row fails the whole packet rather than being dropped or read as null.
        ASSERT_TRUE(Connect(MakeTofaFile(folder_ / ("bad" + std::to_string(n++) + ".Tofa"), 0, c.sql)));
        EXPECT_EQ(Packet(c.get, data), E_FAIL) << c.sql;
    }
    // Without a row in "Project" the file still connects, but there is no mode to give.
    ASSERT_TRUE(Connect(MakeTofaFile(folder_ / "nomode.Tofa", 0, "DELETE FROM \"Project\";")));
    std::int32_t mode = 0;
    EXPECT_EQ(server_->GetBidMode(&mode), E_FAIL);
}

// A table whose every row costs the reader far more work than its bytes:
// generated columns of long sums.
std::string HeavyBillItemSql() {
    // The sum has 400 terms, which stays below SQLite's default expression depth limit of 1000.
    std::string sum = "\"ID\"";
    for (int i = 1; i < 400; ++i) sum += "+\"ID\"";
    std::string sql = "DROP TABLE \"BillItem\"; CREATE TABLE \"BillItem\" (\"ID\" INTEGER";
    // Generated columns are virtual unless declared STORED: they take no room in the file and are
    // computed at each read. Reading all 5000 rows costs 5000 x 100 columns x 400 terms, 200
    // million terms, while the file stores one integer per row.
    for (int c = 0; c < 100; ++c) sql += ", \"G" + std::to_string(c) + "\" INTEGER GENERATED ALWAYS AS (" + sum + ")";
    return sql + ");\nWITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5000)\n"
                 "INSERT INTO \"BillItem\" (\"ID\") SELECT x FROM n;";
}

TEST_F(TofaServerTest, OnlyTablesAreServedAndEveryQueryIsBounded) {
    // Rows of the real table, over and over, each column typed as declared.
    const std::string endless =
        "ALTER TABLE \"BillItem\" RENAME TO \"b\"; CREATE VIEW \"BillItem\" AS WITH RECURSIVE n(x) AS "
        "(SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT \"b\".* FROM n, \"b\";";
    struct Case {
        const char* what;
        std::string sql;
        HRESULT (ITofaDataSetIntf::*get)(IDataPacket**);
    };
    // Each script puts something else under the name of a served table. The view "billitem" is in
    // lower case because SQLite matches names without regard to case. The rewritten schema text
    // has a comment between CREATE and VIRTUAL, so searching it for the usual words would miss it.
    const Case cases[] = {
        {"an endless view", endless, &ITofaDataSetIntf::GetBillItem},
        {"a view of a table", "ALTER TABLE \"BillItem\" RENAME TO \"b\"; CREATE VIEW \"billitem\" AS SELECT * FROM \"b\";",
         &ITofaDataSetIntf::GetBillItem},
        {"a virtual table",
         "DROP TABLE \"BillWorkItem\"; CREATE VIRTUAL TABLE \"BillWorkItem\" USING fts5(\"WorkItemName\");"
         "INSERT INTO \"BillWorkItem\" VALUES ('砌砖');",
         &ITofaDataSetIntf::GetBillWorkItem},
        {"a virtual table written unusually",
         "DROP TABLE \"BillWorkItem\"; CREATE VIRTUAL TABLE \"BillWorkItem\" USING fts5(\"WorkItemName\");"
         "PRAGMA writable_schema = ON; UPDATE \"sqlite_schema\" SET \"sql\" = 'CREATE /* x */ VIRTUAL TABLE "
         "\"BillWorkItem\" USING fts5(\"WorkItemName\")' WHERE \"name\" = 'BillWorkItem';",
         &ITofaDataSetIntf::GetBillWorkItem},
        {"a trigger", "DROP TABLE \"NormItem\"; CREATE TRIGGER \"NormItem\" AFTER INSERT ON \"Project\" BEGIN SELECT 1; END;",
         &ITofaDataSetIntf::GetNormItem},
        {"a table too costly to read", HeavyBillItemSql(), &ITofaDataSetIntf::GetBillItem},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Names the case in any failure below, as the checks themselves are the same for all.
        SCOPED_TRACE(c.what);
        const fs::path file = MakeTofaFile(folder_ / ("hostile" + std::to_string(n++) + ".Tofa"), 0, c.sql);
        ASSERT_TRUE(Connect(file));
        TClientDataSet data;
        // For the endless view and the costly table this also shows that the call comes back at
        // all.
        EXPECT_EQ(Packet(c.get, data), E_FAIL);
        // The rest of the file is still served.
        EXPECT_EQ(Packet(&ITofaDataSetIntf::GetProjInfo, data), S_OK);
    }
    ASSERT_TRUE(Connect(MakeTofaFile(folder_ / "project.Tofa", 0,
                                     "DROP TABLE \"Project\"; CREATE VIEW \"Project\" AS SELECT 2 AS \"BidMode\";")));
    std::int32_t mode = 0;
    // The view would give a plausible mode of 2, yet the bid mode too is taken only from a table.
    EXPECT_EQ(server_->GetBidMode(&mode), E_FAIL);
}

TEST_F(TofaServerTest, WritesNothingBesideTheProject) {
    // A project in WAL mode, in a folder of its own.
    fs::create_directory(folder_ / "wal");
    // In a URI file name an unescaped "#" or "?" would end the path early. WAL mode is recorded in
    // the database itself, and closing the last connection removes the "-wal" and "-shm" files, so
    // the project starts out alone.
    const fs::path file = MakeTofaFile(folder_ / "wal" / "工程 #1?.Tofa", 1, "PRAGMA journal_mode = WAL;");
    const auto besides = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_ / "wal")) names.push_back(e.path().filename().string());
        return names;
    };
    ASSERT_EQ(besides(), std::vector<std::string>{file.filename().string()});
    ASSERT_TRUE(Connect(file));
    EXPECT_EQ(BidMode(), 1);
    TClientDataSet data;
    ASSERT_EQ(Packet(&ITofaDataSetIntf::GetBillItem, data), S_OK);
    // Releases the server before the folder is listed, so whatever it might leave on closing is
    // seen as well.
    server_.Reset();
    EXPECT_EQ(besides(), std::vector<std::string>{file.filename().string()});
    // The packet's data is still readable with its server gone. This comes after the listing
    // because opening a WAL database here may itself create files beside it.
    ExpectDataSetIsTable(data, file, "BillItem");

    // While another program holds changes in the "-wal" file, the project
    // would be read without them: it is not opened.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> hold(writer, sqlite3_close);
    // The change stays in the "-wal" file as long as the writer is open; closing it would move the
    // change into the database.
    ASSERT_EQ(sqlite3_exec(writer, "UPDATE \"Project\" SET \"BidMode\" = 3;", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_GT(fs::file_size(file.string() + "-wal"), 0u);
    // The earlier object was released above, so a new one is needed.
    server_ = creator_.GetDataSetIntf();
    EXPECT_FALSE(Connect(file));
    hold.reset();

    // Nor while a journal beside a project may still have to undo a write;
    // a journal whose header is cleared is no such journal.
    const fs::path other = MakeTofaFile(folder_ / "journal.Tofa", 2);
    // The length is given because of the zero bytes, at which a plain literal would end.
    const std::string journalHeader("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7\0\0\0\0", 12);
    WriteFile(other.string() + "-journal", journalHeader + std::string(500, '\x01'));
    EXPECT_FALSE(Connect(other));
    // Again 512 bytes, like the 12 + 500 before, so the two journals differ in content and not in
    // size.
    WriteFile(other.string() + "-journal", std::string(512, '\0'));
    ASSERT_TRUE(Connect(other));
    EXPECT_EQ(BidMode(), 2);
}

TEST(TofaServerLibraryTest, ExportsOnlyTheEntryAndLinksNoPlatformLibrary) {
    const std::string library = BuiltServer().string();
    const std::string symbols = CommandOutput("nm -D --defined-only '" + library + "'");
    std::istringstream lines(symbols);
    std::vector<std::string> names;
    // A line of nm ends with the symbol's name, so the text after the last space is taken.
    for (std::string line; std::getline(lines, line);) names.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(names, std::vector<std::string>{"DllGetClassObject"}) << symbols;
    const std::string needed = CommandOutput("ldd '" + library + "'");
    // Also proves that ldd gave a real listing; on empty output the next check would pass without
    // meaning anything.
    EXPECT_NE(needed.find("libsqlite3"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("lumo4"), std::string::npos) << needed;
}
