/*
 * SetUp gives each test a fresh project and extension; the test then sets options, onDialog or
 * matchRunner and calls Run. Run builds a new command, puts the script, opener and trace in place
 * for that one call, and returns the script's verdict. The command and the records stay in
 * members, so a test can inspect them afterwards. Several runs in one test add to the same
 * transcript and opener.calls, which nothing here empties.
 */
#pragma once
// The Excel import command on a project made from the host's template, run
// by a script as the host runs it headless. The host's calls at the end of a
// command, the pages shown and the pages opened are recorded.

#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "KiroEngine.h"
#include "Lumo4Common.h"
#include "Lumo4ImportFromExcelImpl.h"
#include "OpenDocument.h"
#include "PavoHost.h"
#include "PavoHostCalls.h"
#include "PavoModuleManager.h"
#include "SystemSettings.h"
#include "TestFolders.h"
#include "VelaApplication.h"
#include "VelaScript.h"

inline const std::string kFixtures = LUMO4_SOURCE_DIR "/tests/Plugins/Modules/Importers/ImportFromExcel/fixtures/";
// The bill of quantities the build writes for the tests.
inline const std::string kCorpusBill = LUMO4_WORKBOOKS_DIR "/boq-1.xls";

struct TRecordingDocumentOpener final : IDocumentOpener {
    // Starts nothing, so a test can open pages without launching a program.
    void Start(const std::string& program, const std::vector<std::string>& arguments) override {
        calls.emplace_back(program, arguments);
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;
};

class ExcelImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        TApplication::Instance(true);
        programFolder = NewTestFolder("excel");
        // Clears what an interrupted earlier run may have left, so a test finds only its own
        // files.
        std::filesystem::remove_all(programFolder);
        std::filesystem::create_directories(programFolder);
        previousFolder = SystemSettings().programFolder;
        SystemSettings().programFolder = programFolder.string() + "/";
        project = LoadKiroModel(LUMO4_OUTPUT_DIR "/bin/Template/Project.Kiro");
        // The project must be loaded by now, because NewExtension hands it to the new registry.
        ext = NewExtension(moduleFolder);
        hostCalls.clear();  // a test may run SetUp again for a second case
    }
    void TearDown() override {
        SystemSettings().programFolder = previousFolder;
        std::filesystem::remove_all(programFolder);
    }

    ComPtr<TPavoExtension> NewExtension(const std::string& folder) {
        ComPtr<TPavoExtension> e = MakeCom<TPavoExtension>(MakeCom<TPavoModule>("Lumo4.modules.Importers", folder),
                                                          MakeCom<TPavoRegistry>());
        SetHostProject(e->Registry().Get(), project);
        // Each extension gets its own module manager, and pages follows the latest one; pages
        // shown through an earlier extension are no longer reachable from here.
        pages = MakeCom<TPavoModuleManager>();
        e->Registry()->AddInstance(kPavoModuleManagerService, ComPtr<IUnknown>(pages->Identity()));
        return e;
    }

    void SetOption(const char* name, const std::string& value) {
        GetOptionTable(project.Get())->SetAsString(name, value);
    }
    bool BQLocked() { return GetOptionTable(project.Get())->GetAsBoolean("BQLocked"); }

    // Runs the command with `kind` under `script`; gives the script's verdict.
    std::string Run(const std::string& script, std::int32_t kind = -1,
                    const TLumo4BuildPolicy& policy = FirstBuildPolicy()) {
        command = MakeCom<TLumo4ImportFromExcelImpl>(ComPtr<IPavoExtension>(ext.Get()), policy);
        // An unset runner is not passed on, which leaves the command's own matching in place.
        if (matchRunner) command->SetMatchNormItemsRunner(matchRunner);
        command->OnDialogCreated = onDialog;
        TVelaScriptDriver driver(script);
        driver.OnLog = [this](const std::string& line) { transcript.push_back(line); };
        // These guards are declared after the driver and so end before it, even when Execute
        // throws.
        TScopedScript guard(driver);
        TScopedDocumentOpener openerGuard(opener);
        TScopedHostTrace trace([this](const std::string& line) { hostCalls.push_back(line); });
        command->Execute(kind);
        return driver.Verdict();
    }

    // The table must exist in the project, since the lookup result is used unchecked.
    int Count(const char* table) { return FindTable(project.Get(), table)->GetRecordCount(); }

    // The module files come from the first build whatever policy Run is given.
    const std::string moduleFolder = LUMO4_OUTPUT_DIR "/modules/first/";
    std::filesystem::path programFolder;
    std::string previousFolder;
    ComPtr<IKiroModel> project;
    ComPtr<TPavoExtension> ext;
    ComPtr<TPavoModuleManager> pages;
    ComPtr<TLumo4ImportFromExcelImpl> command;
    TRecordingDocumentOpener opener;
    TMatchNormItemsRunner matchRunner;
    // Set it before Run, which hands it to the command ahead of Execute.
    std::function<void(TLumo4ImportFromExcelForm&)> onDialog;
    std::vector<std::string> hostCalls;
    std::vector<std::string> transcript;
};
