// tofadump prints what the takeoff import reads of a file.

#include <gtest/gtest.h>

#include <cstdio>

#include "ProgramRun.h"
#include "TofaTestSupport.h"

using namespace tofa_test;

namespace {

// Bid mode 1: outside norm mode the norm items are the sums per work item.
const char* kServerDump = R"(file: p.Tofa
source: takeoff server
bid mode: 1
empty: no
norm library: 12
bill library: 7
GUID: {0B1D8E52-44A0-4C37-9E0D-5A3F7E2C9D10}
packet ProjInfo: 4 rows
  columns: ProjInfoCode:text ProjInfoVal:text
  row ProjName | 住宅楼
  row qdkid | 7
  row DEKID | 12
  row GUID | {0B1D8E52-44A0-4C37-9E0D-5A3F7E2C9D10}
packet BillItem: 3 rows
  columns: ID:integer BillItemCode:text BillItemName:text Unit:text Quantity:float ZBSQty:float CsxmFlag:boolean
  row 1 | 010101001001 | 平整场地 | m2 | 120.5 | 118 | False
  row 2 | 010401003001 | 实心砖墙 | m3 | 36.25 | <null> | False
  row 3 | 011701001001 | 综合脚手架 | m2 | 240 | 240 | True
packet BillWorkItem: 2 rows
  columns: ID:integer BillItemID:integer WorkItemName:text Content:text
  row 11 | 1 | 场地平整 | 厚度±30cm以内的挖、填、运、找平
  row 21 | 2 | 砌砖 | <null>
packet BillItemAttr: 2 rows
  columns: ID:integer BillItemID:integer AttrName:text AttrValue:text
  row 101 | 2 | 砖品种 | 标准砖
  row 102 | 2 | 砂浆强度等级 | M5
packet NormItems: 2 rows
  columns: ID:integer BillItemID:integer WorkItemID:integer NormItemCode:text NormItemName:text Unit:text Quantity:float
  row 2001 | 1 | 11 | A1-1 | 人工平整场地 | 100m2 | 1.205
  row 2002 | 2 | 21 | A3-5 | 砖墙 | 10m3 | 3.625
packet WorkItemNormItemSum: 2 rows
  columns: ID:integer BillItemID:integer WorkItemID:integer NormItemCode:text NormItemName:text Unit:text Quantity:float
  row 2001 | 1 | 11 | A1-1 | 人工平整场地 | 100m2 | 1.205
  row 2002 | 2 | 21 | A3-5 | 砖墙 | 10m3 | 3.625
)";

// Like the text above, compared whole with the program's output, so a change of wording, order or
// spacing in the dump has to be made here too. The library and GUID lines repeat the options
// NormDBID, BQDBID and FileID, and the Option table's count of 4 matches the four options listed.
const char* kPackedDump = R"(file: p.Tofa9
source: packed project
bid mode: 2
empty: no
norm library: 12
bill library: 7
GUID: {6F0C2B3A-1D4E-4F5A-8B6C-7D8E9F0A1B2C}
options:
  EstiStyle = 3
  NormDBID = 12
  BQDBID = 7
  FileID = {6F0C2B3A-1D4E-4F5A-8B6C-7D8E9F0A1B2C}
tables:
  Lumo/BQItem: 1
  Lumo/NormItem: 1
  Option/Option: 4
)";

// Error output is merged in so that messages are compared as well. The redirect lands at the very
// end and covers only the last command of a list, which is why the missing-file case below has one
// of its own before the semicolon.
std::string RunCommand(const std::string& command) { return RunProgram(command + " 2>&1").output; }

}  // namespace

TEST(TofaDumpTest, PrintsAServerProjectAndAPackedProject) {
    TProgramFolder folder;
    // The dump runs as a separate process and can't see this test's settings, so it is told the
    // folder with the server. The quotes keep each path one shell argument.
    const std::string dump = std::string(TOFA_DUMP_PROGRAM) + " --program-folder '" + folder.Path().string() + "' ";
    MakeTofaFile(folder / "p.Tofa", 1);
    // The dump names the file without its folder, so the fixed text fits whatever temporary folder
    // is in use.
    EXPECT_EQ(RunCommand(dump + "'" + (folder / "p.Tofa").string() + "'"), kServerDump);
    MakePackedFile(folder / "p.Tofa9", FixtureDir() / "packed.kiroschema");
    EXPECT_EQ(RunCommand(dump + "'" + (folder / "p.Tofa9").string() + "'"), kPackedDump);
    EXPECT_EQ(folder.TempFolders().size(), 0u);  // the unpacked copy goes with the dump
    // A file it cannot open: the error, exit status 1.
    EXPECT_EQ(RunCommand(dump + "'" + (folder / "missing.Tofa").string() + "' 2>&1; echo $?"),
              std::string("tofadump: ") + "连接Tofa数据库文件失败" + "\n1\n");
}
