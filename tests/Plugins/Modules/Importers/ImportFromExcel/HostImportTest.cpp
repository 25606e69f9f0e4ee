// lumo4-host import-excel as the README gives it: the acceptance script on
// the bill the build writes for the tests, the usage error without a
// project, and a module folder without the log's template model; amounts in
// currency formats, units that are numbers, a kind the project does not
// offer, a Gnumeric BIFF5 bill, files that are no ".xls" workbook, and the
// log page's absolute path from a relative program folder.

#include <gmock/gmock.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KiroEngine.h"
#include "KiroFile.h"
#include "Lumo4Common.h"
#include "Lumo4ProjectFile.h"
#include "PavoHost.h"
#include "ProgramRun.h"
#include "RecognitionTruth.h"
#include "TestFolders.h"
#include "TestHelpers.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// The build whose module the host loads: the second when the environment's
// LUMO4_MODULE_BUILD says "second" (CTest runs every case both ways).
bool SecondBuild() {
    const char* build = std::getenv("LUMO4_MODULE_BUILD");
    return build && std::string(build) == "second";
}
std::string ModuleFolder() { return std::string(LUMO4_OUTPUT_DIR) + "/modules/" + (SecondBuild() ? "second" : "first"); }

using THostRun = TProgramRun;

THostRun RunHost(const std::string& arguments) {
    const std::string command =
        "cd '" LUMO4_SOURCE_DIR "' && '" LUMO4_OUTPUT_DIR "/bin/lumo4-host' " + arguments + " 2>&1";
    return RunProgram(command);
}

class HostImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = NewTestFolder("host-excel");
        fs::remove_all(folder);
        fs::create_directories(folder);
        projectFile = (folder / "bill.Lumo4").string();
        ASSERT_EQ(RunHost("new '" + projectFile + "'").status, 0);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string WriteScript(const std::string& text) {
        const fs::path script = folder / "script.txt";
        std::ofstream(script) << text;
        return script.string();
    }
    std::string Import(const std::string& script, const std::string& extra = "") {
        return "--module-folder '" + ModuleFolder() + "' --project '" + projectFile + "' --program-folder '" +
               folder.string() + "' --script '" +
               WriteScript(script) + "' " + extra + " import-excel";
    }

    fs::path folder;
    std::string projectFile;
};

const std::string kAcceptance = R"(form Lumo4ImportFromExcelForm
select tvCatalog "分部分项工程量清单"
click btnDB
file ")" LUMO4_WORKBOOKS_DIR R"(/boq-1.xls"
expect cmbSheet.Text "分部分项工程量清单"
select cmbSheet "分部分项工程量清单"
tick :TSplitStringGrid 1 9
click btnImport
prompt "导入成功!\r\n注意：在报表预览界面执行导入后，报表不会立即刷新；"
click btnCancel
)";

TEST_F(HostImportTest, ImportsTheCorpusBillAndSavesTheProject) {
    const THostRun run = RunHost(Import(kAcceptance));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr(SecondBuild() ? "[host] TYNOtherCostBaseRunner.Excute\n" : "[host] DoAfterExecute 1\n"));
    EXPECT_THAT(run.output, Not(HasSubstr(SecondBuild() ? "DoAfterExecute" : "TYNOtherCostBaseRunner")));
    EXPECT_THAT(run.output, HasSubstr("[page] Lumo4.Pages.BQItem\n"));
    EXPECT_THAT(run.output, HasSubstr("[host] IgnoreLogRemark\n"));
    EXPECT_THAT(run.output, Not(HasSubstr("[open]")));
    ComPtr<IKiroModel> saved = LoadKiroModel(projectFile);
    EXPECT_EQ(GetBQItemTable(saved.Get())->GetRecordCount(), 8);
    EXPECT_EQ(GetBQItemTitleTable(saved.Get())->GetRecordCount(), 5);
    EXPECT_TRUE(GetOptionTable(saved.Get())->GetAsBoolean("BQLocked"));
}

// Two hosts importing into one project at once: one is refused before it
// changes anything, or (should they not overlap) both imports are kept;
// never is one import lost with both reporting success. For a model file
// and a packed project alike.
TEST_F(HostImportTest, TwoHostsAtOnceNeverLoseAnImport) {
    const std::string modelFile = projectFile;
    const std::string packedFile = (folder / "packed.Lumo4").string();
    SaveLumo4PackedProject(LoadKiroModel(modelFile).Get(), packedFile);
    for (const std::string& project : {modelFile, packedFile}) {
        SCOPED_TRACE(project);
        projectFile = project;
        const std::string host = "'" LUMO4_OUTPUT_DIR "/bin/lumo4-host' " + Import(kAcceptance);
        // Both started together, each writing its output and status.
        std::string both = "cd '" LUMO4_SOURCE_DIR "' && {";
        for (const char* run : {"a", "b"}) {
            const std::string name = (folder / run).string();
            both += " { " + host + " > '" + name + ".out' 2>&1; echo $? > '" + name + ".rc'; } &";
        }
        ASSERT_EQ(RunProgram(both + " wait; }").status, 0);
        // Each host was refused and changed nothing, or imported its rows.
        int imported = 0;
        for (const char* run : {"a", "b"}) {
            std::ifstream rc(folder / (std::string(run) + ".rc"));
            int status = -1;
            rc >> status;
            std::ifstream out(folder / (std::string(run) + ".out"));
            const std::string output((std::istreambuf_iterator<char>(out)), {});
            const std::string refusal =
                "lumo4-host: The project \"" + projectFile + "\" is in use by another program; it was left unchanged\n";
            if (output.find(refusal) != std::string::npos) {
                EXPECT_EQ(status, 1) << output;
                EXPECT_THAT(output, Not(HasSubstr("导入成功")));
                continue;
            }
            EXPECT_THAT(output, HasSubstr("[script] [prompt] 导入成功!"));
            // A host that started only after the other had saved finds its
            // rows, and is asked (outside the script) whether to append.
            if (status != 0) {
                EXPECT_THAT(output, HasSubstr("unexpected confirm \"当前页面存在内容")) << status;
            }
            ++imported;
        }
        EXPECT_GE(imported, 1);
        ComPtr<IKiroModel> saved = GetLumo4KiroFile(MakeCom<TPavoRegistry>().Get(), projectFile);
        EXPECT_EQ(GetBQItemTable(saved.Get())->GetRecordCount(), 8 * imported);
    }
}

TEST_F(HostImportTest, ARejectedRowsPageIsPrintedHeadless) {
    const THostRun run = RunHost(Import("form Lumo4ImportFromExcelForm\n"
                                        "click btnDB\n"
                                        "file \"tests/Plugins/Modules/Importers/ImportFromExcel/fixtures/escape.xls\"\n"
                                        "menu :TSplitStringGrid 3 8 \"清单项\"\n"
                                        "click btnImport\n"
                                        "prompt \"导入成功!*\"\n"
                                        "click btnCancel\n",
                                        "--opener /bin/false"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("[open] " + folder.string() + "/"));
}

// A program folder given relative to the working folder still gives the
// opener an absolute page path.
TEST_F(HostImportTest, TheOpenerGetsAnAbsolutePathFromARelativeProgramFolder) {
    const std::string relative = fs::relative(folder, LUMO4_SOURCE_DIR).string();
    ASSERT_FALSE(fs::path(relative).is_absolute());
    const THostRun run = RunHost("--module-folder '" + ModuleFolder() + "' --project '" + projectFile +
                                 "' --program-folder '" + relative + "' --script '" +
                                 WriteScript("form Lumo4ImportFromExcelForm\n"
                                             "click btnDB\n"
                                             "file \"tests/Plugins/Modules/Importers/ImportFromExcel/fixtures/escape.xls\"\n"
                                             "menu :TSplitStringGrid 3 8 \"清单项\"\n"
                                             "click btnImport\n"
                                             "prompt \"导入成功!*\"\n"
                                             "click btnCancel\n") +
                                 "' --opener /bin/false import-excel");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("[open] " + folder.string() + "/"));
}

TEST(HostCommandLine, HelpAndUsageErrors) {
    const struct {
        const char* arguments;
        int status;
        const char* said;
    } cases[] = {
        {"--help", 0, "usage: lumo4-host"},
        {"--bogus owner-document", 2, "unknown option --bogus"},
        {"", 2, "no command given"},
        {"owner-document x", 2, "KIND must be an integer, not x"},
        {"no-such-command", 2, "unknown command no-such-command"},
    };
    for (const auto& c : cases) {
        const THostRun run = RunHost(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
        EXPECT_THAT(run.output, HasSubstr(c.said)) << c.arguments;
        EXPECT_THAT(run.output, HasSubstr("usage: lumo4-host")) << c.arguments;
    }
}

// The host registers the norm direct-input service; the norm items come
// from the sample norm library, an unknown code as a supplementary item.
TEST_F(HostImportTest, ImportsNormItemsFromTheSampleNormLibrary) {
    fs::create_directories(folder / "NormDB");
    fs::copy_file(LUMO4_OUTPUT_DIR "/bin/NormDB/1.Kiro", folder / "NormDB" / "1.Kiro");
    projectFile = (folder / "budget.Lumo4").string();
    ASSERT_EQ(RunHost("new '" + projectFile + "' norm").status, 0);
    const THostRun run = RunHost(Import("form Lumo4ImportFromExcelForm\n"
                                        "click btnDB\n"
                                        "file \"tests/Plugins/Modules/Importers/ImportFromExcel/fixtures/norm-items.xls\"\n"
                                        "expect cmbSheet.Text \"预算书子目表\"\n"
                                        "click btnImport\n"
                                        "prompt \"导入成功!*\"\n"
                                        "click btnCancel\n",
                                        "--opener /bin/false"));
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> saved = LoadKiroModel(projectFile);
    ComPtr<IKiroTable> norms = FindTable(saved.Get(), "FBFX:NormItem");
    ASSERT_EQ(norms->GetRecordCount(), 5);
    EXPECT_EQ(norms->GetRecord(0)->GetAsInteger("DBItemID"), 101);
    EXPECT_EQ(norms->GetRecord(4)->GetAsString("Code"), "9-99");
    EXPECT_EQ(norms->GetRecord(4)->GetAsInteger("NormItemType"), 1);
}

// An import with a history project shows the matching dialog; confirming
// it brings the history item's norm items under the matched bill item.
TEST_F(HostImportTest, MatchesBillItemsWithAHistoryProject) {
    ComPtr<IKiroModel> history = LoadKiroModel(LUMO4_OUTPUT_DIR "/bin/Template/Project.Kiro");
    ComPtr<IKiroRecord> bill = GetBQItemTable(history.Get())->NewRecord();
    bill->SetAsString("Code", "010101001001");
    bill->SetAsString("Description", "平整场地");
    bill->SetAsString("Unit", "m2");
    bill->SetExpression("QuantityExpr", "10");
    GetBQItemTable(history.Get())->Append(bill.Get());
    ComPtr<IKiroRecord> norm = GetBQNormItemTable(history.Get())->NewRecord();
    norm->SetAsInteger("BQItemID", bill->GetID());
    norm->SetAsString("Code", "1-1");
    norm->SetAsString("Unit", "m2");
    norm->SetExpression("QuantityExpr", "2.5");
    GetBQNormItemTable(history.Get())->Append(norm.Get());
    const std::string historyFile = (folder / "history.Kiro").string();
    KiroEngine().SaveModel(history.Get(), historyFile);

    const THostRun run = RunHost(Import("form Lumo4ImportFromExcelForm\n"
                                        "click btnDB\n"
                                        "file \"tests/Plugins/Modules/Importers/ImportFromExcel/fixtures/bill-match.xls\"\n"
                                        "expect cmbSheet.Text \"分部分项工程量清单\"\n"
                                        "click btnLumo\n"
                                        "file \"" + historyFile + "\"\n"
                                        "click btnImport\n"
                                        "form Lumo4MatchNormItemsForm\n"
                                        "expect LumoGrid.Cell[2,1] \"010101001001\"\n"
                                        "click Button1\n"
                                        "prompt \"导入成功!*\"\n"
                                        "click btnCancel\n",
                                        "--opener /bin/false"));
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> saved = LoadKiroModel(projectFile);
    ComPtr<IKiroTable> norms = GetBQNormItemTable(saved.Get());
    ASSERT_EQ(norms->GetRecordCount(), 1);
    ComPtr<IKiroRecord> item = GetBQItemTable(saved.Get())->FindRecord(norms->GetRecord(0)->GetAsInteger("BQItemID"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetAsString("Code"), "010101001003");
    // 50 m2 of the bill item at 2.5 m2 per 10 m2 of the history item.
    EXPECT_EQ(norms->GetRecord(0)->GetExpression("QuantityExpr"), "12.5");
}

// The standard's forms of the recognition fixture set, each imported as
// its kind through "import-excel KIND": the project's item and title tables
// hold every row of the truth, in order, under the title it follows, with
// its values, and nothing else.
struct TFormsCase {
    int kind;
    const char* truth;
    const char* items;   // the project's item table
    const char* titles;  // its title table, empty for none
    std::vector<std::string> texts;  // fields compared as texts
    const char* quantity;            // the number field compared, empty for none
    const char* projectQuantity;     // where the project holds it
    bool normProject;
    const char* region = "";         // the project's "Region" option, where the kind needs one
};

const TFormsCase kFormsCases[] = {
    {1, "forms-00.MeasureItem.truth", "CSXM:MeasureItem", "CSXM:MeasureItemTitle", {"Code", "Description"}, "", "", false},
    {1, "forms-01.MeasureItem-2.truth", "CSXM:MeasureItem", "CSXM:MeasureItemTitle", {"Code", "Description", "Unit"},
     "", "", false},
    {2, "forms-00.OtherItem.truth", "OtherItem", "OtherItemTitle", {"SequenceNo", "Description"}, "Amount",
     "BaseAmount", false},
    {3, "forms-01.DayWorkItem.truth", "DayWorkItem", "DayWorkItemTitle", {"SequenceNo", "Description", "Unit"},
     "QuantityExpr", "Quantity", false},
    {4, "forms-01.OSM.truth", "MaterialForEvaluation", "", {"PartACode", "SequenceNo", "Description", "Unit"},
     "Quantity", "Quantity", false},
    {5, "forms-budget-03.NormItem.truth", "FBFX:NormItem", "FBFX:NormItemTitle", {"Code", "Description", "Unit"},
     "QuantityExpr", "QuantityExpr", true},
    // Provisional-price materials are offered to projects of 陕西 only, and
    // only by the first build; their rows need a material code, which the
    // standard's form of the table does not print.
    {6, "tender-01.ProvisionalResource.truth", "ProvisionalResource", "", {"PartACode", "Description", "Unit"}, "",
     "", false, "陕西"},
};

void PrintTo(const TFormsCase& c, std::ostream* out) { *out << "kind " << c.kind << ", " << c.truth; }

class HostFormsImportTest : public HostImportTest, public ::testing::WithParamInterface<TFormsCase> {};

double NumberIn(IKiroRecord& record, const std::string& field) {
    return record.FieldByName(field)->GetFieldKind() == fkExpression ? std::stod(record.GetExpression(field))
                                                                      : record.GetAsFloat(field);
}

TEST_P(HostFormsImportTest, EveryRowOfTheFormImportsRightAndNothingElse) {
    const TFormsCase& c = GetParam();
    const std::string fixtures = LUMO4_RECOGNITION_FIXTURES;
    if (fixtures.empty()) GTEST_SKIP() << "the recognition fixture set is not built (python3-xlwt is missing)";
    const TTruth truth = ReadTruth(fixtures, c.truth);
    if (*c.region) {
        ComPtr<IKiroModel> project = LoadKiroModel(projectFile);
        GetOptionTable(project.Get())->SetAsString("Region", c.region);
        SaveKiroModelFile(project.Get(), projectFile);  // "new" writes a model file
    }
    if (c.kind == 6 && SecondBuild()) {
        // The second build offers no provisional-price materials: kind 6 opens
        // its five kinds unlocked.
        const THostRun run = RunHost(Import("form Lumo4ImportFromExcelForm\n"
                                            "expect tvCatalog.Items "
                                            "\"分部分项工程量清单|措施项目清单|其他项目清单|零星工作表|甲方评标材料表\"\n"
                                            "close cancel\n") +
                                     " 6");
        EXPECT_EQ(run.status, 0) << run.output;
        return;
    }
    if (c.normProject) {
        fs::create_directories(folder / "NormDB");
        fs::copy_file(LUMO4_OUTPUT_DIR "/bin/NormDB/1.Kiro", folder / "NormDB" / "1.Kiro");
        projectFile = (folder / "budget.Lumo4").string();
        ASSERT_EQ(RunHost("new '" + projectFile + "' norm").status, 0);
    }
    ComPtr<IKiroModel> before = LoadKiroModel(projectFile, true);
    const int titlesBefore = *c.titles ? FindTable(before.Get(), c.titles)->GetRecordCount() : 0;
    before = nullptr;

    const THostRun run = RunHost(Import("form Lumo4ImportFromExcelForm\n"
                                        "click btnDB\n"
                                        "file \"" + fixtures + "/" + truth.workbook + "\"\n"
                                        "select cmbSheet \"" + truth.sheet + "\"\n"
                                        "click btnImport\n"
                                        "prompt \"导入成功!*\"\n"
                                        "click btnCancel\n",
                                        "--opener /bin/false") +
                                 " " + std::to_string(c.kind));
    ASSERT_EQ(run.status, 0) << run.output;

    ComPtr<IKiroModel> saved = LoadKiroModel(projectFile);
    ComPtr<IKiroTable> items = FindTable(saved.Get(), c.items);
    ComPtr<IKiroTable> titles = *c.titles ? FindTable(saved.Get(), c.titles) : ComPtr<IKiroTable>();
    const std::string link = titles ? titles->GetDetailFieldName(0) : std::string();
    int item = 0;
    int title = titlesBefore;
    std::int64_t titleID = 0;
    for (const TTruthRow& row : truth.rows) {
        const bool isTitle = row.type == "Title";
        ComPtr<IKiroTable> table = isTitle ? titles : items;
        const int index = isTitle ? title++ : item++;
        ASSERT_TRUE(table) << "row " << row.excelRowNo << " is a title, and the kind has no titles";
        ASSERT_LT(index, table->GetRecordCount()) << "row " << row.excelRowNo << " (" << row.type << ") is missing";
        ComPtr<IKiroRecord> record = table->GetRecord(index);
        for (const std::string& field : c.texts) {
            if (isTitle && field == "Unit") continue;  // titles have no unit
            EXPECT_EQ(record->GetAsString(field), truth.Value(row, field)) << "row " << row.excelRowNo << " " << field;
        }
        if (isTitle) {
            titleID = record->GetID();
            continue;
        }
        if (titles) {
            EXPECT_EQ(record->GetAsInteger(link), titleID) << "row " << row.excelRowNo << ": not under its title";
        }
        if (*c.quantity) {
            const std::string& want = truth.Value(row, c.quantity);
            const double expected =
                (want.empty() ? 0.0 : std::stod(want)) * GetUnitFactor(truth.Value(row, "Unit"));
            EXPECT_NEAR(NumberIn(*record, c.projectQuantity), expected,
                        1e-9 * std::max(1.0, std::fabs(expected)))
                << "row " << row.excelRowNo;
        }
    }
    EXPECT_EQ(items->GetRecordCount(), item) << "rows imported that the form does not hold";
    if (titles) {
        EXPECT_EQ(titles->GetRecordCount(), title) << "titles imported that the form does not hold";
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, HostFormsImportTest, ::testing::ValuesIn(kFormsCases), [](const auto& info) {
    return "Kind" + std::to_string(info.param.kind) + "_" + std::to_string(info.index);
});
// Amounts shown through currency formats ("¥145,000.00" is what the
// Chinese currency format shows), or with their format's own text
// ("3,000.00元"), are imported as their numbers.
TEST_F(HostImportTest, AmountsInCurrencyFormatsKeepTheirNumbers) {
    const THostRun run = RunHost(Import("form Lumo4ImportFromExcelForm\n"
                                        "select tvCatalog \"其他项目清单\"\n"
                                        "click btnDB\n"
                                        "file \"tests/Plugins/Modules/Importers/ImportFromExcel/fixtures/currency.xls\"\n"
                                        "expect cmbSheet.Text \"其他项目清单\"\n"
                                        "expect :TSplitStringGrid.Cell[7,6] \"¥145,000.00\"\n"
                                        "click btnImport\n"
                                        "prompt \"导入成功!*\"\n"
                                        "click btnCancel\n",
                                        "--opener /bin/false"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, Not(HasSubstr("[open]")));
    ComPtr<IKiroModel> saved = LoadKiroModel(projectFile);
    ComPtr<IKiroTable> items = FindTable(saved.Get(), "OtherItem");
    std::vector<std::string> amounts;
    for (int i = 0; i < items->GetRecordCount(); ++i)
        amounts.push_back(items->GetRecord(i)->GetAsString("Description") + " " +
                          items->GetRecord(i)->GetExpression("BaseAmount"));
    EXPECT_THAT(amounts, ::testing::ElementsAre("暂列金额 145000", "专业工程暂估价 2500.5", "计日工 1200",
                                                "总承包服务费 99.8", "索赔与现场签证 3000"));
}

// A price in the unit column ("7143") is no unit: the row is left out and
// the log says why, instead of its quantity being multiplied by the price.
TEST_F(HostImportTest, AUnitThatIsANumberNeverScalesTheQuantity) {
    const THostRun run = RunHost(Import("form Lumo4ImportFromExcelForm\n"
                                        "click btnDB\n"
                                        "file \"tests/Plugins/Modules/Importers/ImportFromExcel/fixtures/unit-number.xls\"\n"
                                        "click btnImport\n"
                                        "prompt \"导入成功!*\"\n"
                                        "click btnCancel\n",
                                        "--opener /bin/false"));
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> saved = LoadKiroModel(projectFile);
    ComPtr<IKiroTable> items = GetBQItemTable(saved.Get());
    std::vector<std::string> quantities;
    for (int i = 0; i < items->GetRecordCount(); ++i)
        quantities.push_back(items->GetRecord(i)->GetAsString("Unit") + " " +
                             items->GetRecord(i)->GetExpression("QuantityExpr"));
    EXPECT_THAT(quantities, ::testing::ElementsAre("m2 1467.64", "100m3 200"));
    const std::string::size_type open = run.output.find("[open] ");
    ASSERT_NE(open, std::string::npos) << run.output;
    const std::string page = ReadFile(run.output.substr(open + 7, run.output.find('\n', open) - open - 7));
    EXPECT_THAT(page, HasSubstr("[单位]的内容[7143]不是计量单位, 不能导入!"));
    // The rows left out stand in a table styled as errors.
    EXPECT_LT(page.find("<table class=\"errors\">"), page.find("[单位]的内容[7143]"));
    EXPECT_THAT(page, HasSubstr("[单位]的内容[7,143.00]不是计量单位, 不能导入!"));
}

// Norm items locked on a bill-priced project would have no bill item to
// go under: the kind is refused before the dialog opens.
TEST_F(HostImportTest, AKindThePricingModeDoesNotOfferIsRefused) {
    const THostRun run =
        RunHost(Import("prompt \"当前工程(清单计价)不能导入“预算书子目导入”, 没有导入任何内容!\"\n") + " 5");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, Not(HasSubstr("[page]")));
    EXPECT_THAT(run.output, Not(HasSubstr("DoAfterExecute")));
    ComPtr<IKiroModel> saved = LoadKiroModel(projectFile);
    EXPECT_EQ(GetBQNormItemTable(saved.Get())->GetRecordCount(), 0);
    EXPECT_FALSE(GetOptionTable(saved.Get())->GetAsBoolean("BQLocked"));
}

// A bill Gnumeric saved as BIFF5 under code page 1200 (UTF-16 texts and
// ASCII texts of the same byte layout): "单位" is the unit column, not
// "USMO"; "A_B_" stays itself, not "彁彂"; "套" is not "WY", "一" not "N".
TEST_F(HostImportTest, ReadsTheTextsOfAGnumericBiff5Bill) {
    const THostRun run = RunHost(Import("form Lumo4ImportFromExcelForm\n"
                                        "click btnDB\n"
                                        "file \"tests/Plugins/Modules/Importers/ImportFromExcel/fixtures/gnumeric-biff5.xls\"\n"
                                        "expect :TSplitStringGrid.Cell[7,4] \"单位\"\n"
                                        "click btnImport\n"
                                        "prompt \"导入成功!*\"\n"
                                        "click btnCancel\n",
                                        "--opener /bin/false"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, Not(HasSubstr("[open]")));
    ComPtr<IKiroModel> saved = LoadKiroModel(projectFile);
    ComPtr<IKiroTable> items = GetBQItemTable(saved.Get());
    std::vector<std::string> rows;
    for (int i = 0; i < items->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> r = items->GetRecord(i);
        rows.push_back(r->GetAsString("Code") + " " + r->GetAsString("Description") + " " + r->GetAsString("Unit") +
                       " " + r->GetExpression("QuantityExpr"));
    }
    EXPECT_THAT(rows, ::testing::ElementsAre("010101001001 平整场地 m2 10", "010101003001 A_B_ 套 4",
                                             "010101002001 挖一般土方 m3 20"));
    ComPtr<IKiroTable> titles = GetBQItemTitleTable(saved.Get());
    ASSERT_GT(titles->GetRecordCount(), 0);
    EXPECT_EQ(titles->GetRecord(titles->GetRecordCount() - 1)->GetAsString("Description"), "一");
}

// A workbook of another format, or a text named ".xls", is refused with a
// detail that says what the file is.
TEST_F(HostImportTest, AFileThatIsNoXlsWorkbookIsNamedForWhatItIs) {
    const std::pair<const char*, const char*> cases[] = {
        {"bill.xlsx", "an Office Open XML workbook (.xlsx)"},
        {"text-bill.xls", "a text file"},
    };
    for (const auto& [file, kind] : cases) {
        SCOPED_TRACE(file);
        const THostRun run = RunHost(Import(std::string("form Lumo4ImportFromExcelForm\n"
                                                        "click btnDB\n"
                                                        "file \"tests/Plugins/Modules/Importers/ImportFromExcel/fixtures/") +
                                            file + "\"\n"
                                                   "prompt \"打开Excel文件错误,文件格式不正确\\n\\r详细信息: BOF is missing in "
                                                   "file: the file is " +
                                            kind +
                                            ", not an Excel workbook; only \\\".xls\\\" workbooks (BIFF2 to BIFF8) are "
                                            "read\"\n"
                                            "expect edtExcel.Text \"\"\n"
                                            "click btnCancel\n"));
        EXPECT_EQ(run.status, 0) << run.output;
    }
}

TEST_F(HostImportTest, NeedsAProjectAndTheLogsTemplateModel) {
    const THostRun noProject = RunHost("import-excel");
    EXPECT_EQ(noProject.status, 2);
    EXPECT_THAT(noProject.output, HasSubstr("import-excel needs --project"));

    // A module folder with the module but without "LogKiro".
    const fs::path modules = folder / "module";
    fs::create_directories(modules);
    fs::copy_file(ModuleFolder() + "/libLumo4.modules.Importers.so", modules / "libLumo4.modules.Importers.so");
    const THostRun noLog = RunHost("--module-folder '" + modules.string() + "' --project '" + projectFile +
                                   "' import-excel 0");
    EXPECT_EQ(noLog.status, 1);
    EXPECT_THAT(noLog.output, HasSubstr("LogKiro/TempKiro.Kiro"));
}

}  // namespace
