// The built template models hold what the importers look up in them.

#include <gtest/gtest.h>

#include <filesystem>

#include "Lumo4Common.h"

namespace {

// Opens the models and rule files that the build has written below its output folder and checks
// that the tables, fields, options and links looked up by name are there. The build of the
// templates must therefore have run first. One test covers the project template, one the small
// models in the folders of both module builds, and one the presence of the rule files. Mostly
// presence is checked; only the root titles and a few options are compared by value.
const std::string kOut = LUMO4_OUTPUT_DIR;

TEST(ProjectTemplate, HasTheProjectTablesTitlesAndOptions) {
    ComPtr<IKiroModel> project = LoadKiroModel(kOut + "/bin/Template/Project.Kiro");
    // The braced list works because these getters share one function type.
    for (auto getter : {GetBQItemTable, GetBQItemTitleTable, GetBQNormItemTable, GetBQNormLMMDetailTable,
                        GetNormItemTitleTable, GetMeasureItemTable, GetMeasureItemTitleTable, GetMeasureNormItemTable,
                        GetResourceTable, GetCostTypeDictTable, GetTradeTable, GetTradeSummaryTable, GetBQTradeSummaryTable})
        EXPECT_TRUE(getter(project.Get()));
    // These tables are looked up by their literal names, and the name is added to the message to
    // show which one is missing.
    for (const char* name : {"OtherItem", "OtherItemTitle", "DayWorkItem", "DayWorkItemTitle", "MaterialForEvaluation",
                             "ProvisionalResource", "GrossRateTempletDict", "FBFX:BQSpec", "FBFX:BQWorkScope",
                             "FBFX:ConvInfo", "CSXM:ConvInfo", "TofaBQItemMap", "TofaBQWorkScopeMap"})
        EXPECT_TRUE(FindTable(project.Get(), name)) << name;
    // Each title table holds its root title 0 and names the items' link.
    const struct { ComPtr<IKiroTable> titles; const char* link; } titles[] = {
        {GetBQItemTitleTable(project.Get()), "BQItemTitleID"},
        {GetMeasureItemTitleTable(project.Get()), "MeasureItemTitleID"},
        {GetNormItemTitleTable(project.Get()), "NormItemTitleID"},
        {FindTable(project.Get(), "OtherItemTitle"), "OtherItemTitleID"},
        {FindTable(project.Get(), "DayWorkItemTitle"), "DayWorkItemTitleID"}};
    for (const auto& t : titles) {
        // Fatal, because the lines below read record 0. Exactly one record also means that a new
        // project brings no titles besides the root.
        ASSERT_EQ(t.titles->GetRecordCount(), 1) << t.link;
        EXPECT_EQ(t.titles->GetRecord(0)->GetID(), 0);
        EXPECT_TRUE(t.titles->GetRecord(0)->IsNull("PID"));
        // The title table itself names the field by which items point to it, so a renamed link
        // field has to change in both places.
        EXPECT_EQ(t.titles->GetDetailFieldName(0), t.link);
        // With the root alone the leaf search gives 0, so a new project already has a title that
        // items can be put under.
        EXPECT_EQ(GetLeafTitleID(t.titles.Get(), "PID"), 0);
    }
    // The field must be of the expression kind, so that it can hold a formula such as 2*3 and not
    // just its result.
    EXPECT_EQ(GetBQItemTable(project.Get())->GetSchemas()->Find("QuantityExpr")->GetFieldKind(), fkExpression);
    ComPtr<IKiroPropTable> options = GetOptionTable(project.Get());
    // Stops here if the table is missing, as the next lines use the pointer.
    ASSERT_TRUE(options);
    EXPECT_EQ(options->GetAsInteger("EstiType"), 1);
    // The option is unset, which differs from a stored 0.
    EXPECT_TRUE(options->IsNull("ActualSteelQuantity"));
    // What the steel-adjustment step reads: off in a new project, but its
    // library item and fields are there once the option is set.
    EXPECT_NE(GetBQNormItemTable(project.Get())->GetExtData().find("SteelAdjustNormItemID="), std::string::npos);
    // Each pair is checked by itself, so a missing field is named in the message.
    for (const auto& [table, field] : {std::pair{GetBQNormItemTable(project.Get()), "DBItemID"},
                                       std::pair{GetBQNormItemTable(project.Get()), "FormboardTypeID"},
                                       std::pair{GetResourceTable(project.Get()), "SteelTypeID"}})
        EXPECT_TRUE(table->GetSchemas()->Find(field)) << field;
    ComPtr<IKiroPropTable> invisible = FindTable(project.Get(), "InvisibleOption").As<IKiroPropTable>();
    ASSERT_TRUE(invisible);
    EXPECT_EQ(invisible->GetAsString("TofaFileID"), "");
}

TEST(ModuleTemplates, EachFolderHoldsItsModelInBothBuilds) {
    // Both builds must pass the same checks; a model missing from either one fails the test.
    for (const char* build : {"first", "second"}) {
        const std::string folder = kOut + "/modules/" + build + "/";
        ComPtr<IKiroModel> log = LoadKiroModel(folder + "LogKiro/TempKiro.Kiro");
        for (const char* name : {"NotImportFromExcel", "ErrorImportToLumo4", "NotMatchedExcelBQItem"})
            EXPECT_TRUE(log->GetDatabase(0)->FindTable(name)) << name;
        // Only the existence of the property matters here, not its value.
        EXPECT_TRUE(log->GetDatabase(0)->FindTable("Option").As<IKiroPropTable>()->HasProperty("PartName"));
        ComPtr<IKiroModel> preview = LoadKiroModel(folder + "Kiro/TempKiro.Kiro");
        // The four preview tables must each have the IsChecked field, item and norm tables alike.
        for (const char* name : {"FBFX:BQItem", "CSXM:MeasureItem", "FBFX:NormItem", "CSXM:NormItem"})
            EXPECT_TRUE(preview->GetDatabase(0)->FindTable(name)->GetSchemas()->Find("IsChecked")) << name;
        // The loaded model is a temporary that lives until the end of the statement, so the raw
        // pointer passed to the getter stays valid throughout the check.
        EXPECT_TRUE(GetBQItemTable(LoadKiroModel(folder + "LumoKiro/TempKiro.Kiro").Get())->GetSchemas()->Find("_BQItemID"));
        // The table is taken by position, so its name is not checked, only that it is first and
        // has the field.
        ComPtr<IKiroTable> pick = LoadKiroModel(folder + "SelectBQKiro/TempKiro.Kiro")->GetDatabase(0)->GetTable(0);
        EXPECT_TRUE(pick->GetSchemas()->Find("selected"));
        EXPECT_TRUE(LoadKiroModel(folder + "ConfigRule/TempKiro.Kiro")->GetDatabase(0)->FindTable("FBFX:BQItem"));
    }
}

TEST(ModuleData, EachBuildHasTheRuleFilesOfItsKinds) {
    // Only the presence of the files is tested, not what they contain.
    for (const char* rule : {"RuleImportBQItem", "RuleImportMeasureItem", "RuleImportOtherItem", "RuleImportDayWorkItem",
                             "RuleImportOSM", "RuleImportNormItem"})
        for (const char* build : {"first", "second"})
            EXPECT_TRUE(std::filesystem::exists(kOut + "/modules/" + build + "/" + rule)) << build << " " << rule;
    // This kind belongs to the first build alone, so its absence from the second is checked as
    // well.
    EXPECT_TRUE(std::filesystem::exists(kOut + "/modules/first/RuleImportProvisionalResource"));
    EXPECT_FALSE(std::filesystem::exists(kOut + "/modules/second/RuleImportProvisionalResource"));
}

}  // namespace
