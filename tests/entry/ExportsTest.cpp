// Loads the real module libraries of both builds and drives their exports as
// the host does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "IImportExecutor.h"
#include "KiroGridEventHandler.h"
#include "ModuleLibrary.h"
#include "PavoHost.h"
#include "ProgramRun.h"
#include "VelaDialogs.h"

namespace {

// The exports built so far, each with the interface its object answers.
struct BuiltExport {
    // The exact symbol name, used both to look the factory up and to compare with the library's
    // symbol table.
    const char* name;
    // Asked of the new object through QueryInterface; the factory itself only hands out an
    // IUnknown.
    GUID interfaceId;
};
// Drives the export, reference and failure tests. A further export needs an entry here and in the
// allowed names of the first test, or that test fails.
const BuiltExport kBuiltExports[] = {
    {"GetOwnerDocumentImpl", IImportExecutor::IID},
    {"GetImportFromExcelImpl", IImportExecutor::IID},
    {"GetBQItemCheckEvent", IKiroGridEventHandler::IID},
    {"GetNormItemCheckEvent", IKiroGridEventHandler::IID},
    {"GetMeasureBQItemCheckEvent", IKiroGridEventHandler::IID},
    {"GetMeasureNormItemCheckEvent", IKiroGridEventHandler::IID},
    {"GetImportProjFileImpl", IImportExecutor::IID},
    {"GetImportLumoProjFileImpl", IImportExecutor::IID},
    {"GetImportFromTofaImpl", IImportExecutor::IID},
};

// Also the names of the folders under modules, so each string becomes part of a path.
const char* const kBuilds[] = {"first", "second"};

std::string ModulePath(const std::string& build) {
    return std::string(LUMO4_OUTPUT_DIR) + "/modules/" + build + "/" + kModuleFileName;
}

// Stands in for the dialogs so that no test waits for a user. Messages and questions go into one
// list, in the order they come, and each question is answered with No.
class RecordingPrompts final : public IVelaPromptService {
public:
    void ShowPrompt(const std::string& text) override { prompts.push_back(text); }
    int ConfirmDlg(const std::string& text, bool, int) override {
        prompts.push_back(text);
        return mrNo;
    }
    std::vector<std::string> prompts;
};

// The module folder of the first build: the Excel command loads its log's
// template model from there when it is created.
ComPtr<TPavoExtension> NewExtension() {
    // The name given to the module here is the identity the owner-document command must show
    // later. A new extension for each use keeps its reference count free of earlier objects.
    return MakeCom<TPavoExtension>(
        MakeCom<TPavoModule>("Lumo4.modules.Importers", std::string(LUMO4_OUTPUT_DIR) + "/modules/first/"),
        MakeCom<TPavoRegistry>());
}

// Reads the dynamic symbol table with nm, so it sees what a host could bind to, C++ symbols that
// slipped out included.
TEST(ModuleExports, OnlyTheFactoriesAreExported) {
    const std::set<std::string> allowed = {
        "GetImportProjFileImpl",     "GetOwnerDocumentImpl",       "GetImportLumoProjFileImpl",
        "GetMeasureNormItemCheckEvent", "GetMeasureBQItemCheckEvent", "GetNormItemCheckEvent",
        "GetBQItemCheckEvent",       "GetImportFromTofaImpl",      "GetImportFromExcelImpl"};
    std::set<std::string> expected;
    for (const BuiltExport& e : kBuiltExports) expected.insert(e.name);
    for (const char* build : kBuilds) {
        const std::string command = "nm -D --defined-only '" + ModulePath(build) + "'";
        const TProgramRun nm = RunProgram(command);
        // Without a successful run the output would be empty or partial and the comparison below
        // would mislead.
        ASSERT_EQ(nm.status, 0) << command;
        std::set<std::string> exported;
        std::istringstream lines(nm.output);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string address, type, name;
            fields >> address >> type >> name;
            // Absolute symbols (A) are the version nodes the linker adds.
            if (!name.empty() && type != "A") exported.insert(name);
        }
        // Names each stray symbol by itself; the set comparison after it also catches an export
        // that is missing.
        for (const std::string& name : exported) EXPECT_TRUE(allowed.count(name)) << build << ": " << name;
        EXPECT_EQ(exported, expected) << build;
    }
}

TEST(ModuleExports, EachCallCreatesOneObjectAndBalancesReferences) {
    for (const char* build : kBuilds) {
        // Outlives the objects made in the loop, whose code lives in this library.
        ModuleLibrary library(ModulePath(build));
        for (const BuiltExport& e : kBuiltExports) {
            SCOPED_TRACE(std::string(build) + " " + e.name);
            ComPtr<TPavoExtension> ext = NewExtension();
            // Taken before any factory call. Objects hold references to the extension, so its
            // count shows from outside whether they were really freed.
            const std::uint32_t baseline = ext->RefCount();
            ModuleFactory factory = library.Factory(e.name);

            IUnknown* first = nullptr;
            ASSERT_EQ(factory(&first, ext.Get()), S_OK);
            ASSERT_NE(first, nullptr);
            IUnknown* second = nullptr;
            ASSERT_EQ(factory(&second, ext.Get()), S_OK);
            EXPECT_NE(first, second);
            // One object can be reached at several interface addresses, so unequal pointers alone
            // would not prove that there are two.
            EXPECT_FALSE(SameObject(first, second));

            void* answered = nullptr;
            ASSERT_EQ(first->QueryInterface(e.interfaceId, &answered), S_OK);
            // QueryInterface added a reference; keeping it would hold the object alive and the
            // count would never return to the baseline.
            static_cast<IUnknown*>(answered)->Release();

            // A reference already in the slot is released: the object it
            // held frees itself and lets go of the extension handle.
            const std::uint32_t withTwo = ext->RefCount();
            ASSERT_EQ(factory(&first, ext.Get()), S_OK);
            // What the new object takes, the replaced one gives back. Had the old one been
            // overwritten without a release, the count would be higher.
            EXPECT_EQ(ext->RefCount(), withTwo);

            first->Release();
            second->Release();
            // The slot now holds the third object, so these two releases free all that is left.
            EXPECT_EQ(ext->RefCount(), baseline);
        }
    }
}

TEST(ModuleExports, FailureIsReportedNotThrown) {
    ModuleLibrary library(ModulePath("first"));
    for (const BuiltExport& e : kBuiltExports) {
        IUnknown* result = nullptr;
        // No extension to work with: the factory answers with a code and leaves the slot null, so
        // the caller has nothing to release.
        EXPECT_EQ(library.Factory(e.name)(&result, nullptr), E_FAIL) << e.name;
        EXPECT_EQ(result, nullptr);
        // Both arguments are null, and the missing slot decides the code: E_POINTER, not E_FAIL.
        EXPECT_EQ(library.Factory(e.name)(nullptr, nullptr), E_POINTER) << e.name;
    }
}

TEST(OwnerDocument, ShowsTheModuleIdentityForAnyKind) {
    for (const char* build : kBuilds) {
        ModuleLibrary library(ModulePath(build));
        // Known-looking small values as well as a negative one and the largest 32-bit integer: the
        // command must not treat any of them differently.
        for (std::int32_t kind : {0, 3, 6, -1, 7, 2147483647}) {
            RecordingPrompts prompts;
            // Declared after the recorder it refers to, so it goes first and the recorder is never
            // used after its end.
            TScopedPromptService guard(prompts);
            ComPtr<TPavoExtension> ext = NewExtension();
            IUnknown* raw = nullptr;
            ASSERT_EQ(library.Factory("GetOwnerDocumentImpl")(&raw, ext.Get()), S_OK);
            // Takes over the reference the factory returned without adding one; a plain copy would
            // leave one too many and keep the object alive.
            ComPtr<IUnknown> object = ComPtr<IUnknown>::Attach(raw);
            ComPtr<IImportExecutor> command = object.As<IImportExecutor>();
            ASSERT_TRUE(command);
            command->Execute(kind);
            // Comparing the whole list also proves that there was one prompt and no question.
            EXPECT_EQ(prompts.prompts, std::vector<std::string>{"Lumo4.modules.Importers"}) << build << " " << kind;
        }
    }
}

// Each command's Execute is a boundary: a failure of its work (no project
// is open; the takeoff server is missing from the program folder) is shown
// with its cause, nothing is thrown into the host, and the same command runs
// again. The takeoff text goes on with the system's loader message.
TEST(Commands, AFailureIsShownWithItsCauseAndTheHostGoesOn) {
    // Each text is the command's own headline, a line break and the cause. The last one ends in a
    // space because the loader's wording after it depends on the system.
    const std::pair<const char*, std::string> cases[] = {
        {"GetImportFromExcelImpl", "导入Excel文件失败!\n\r详细信息: 没有打开的工程，不能导入"},
        {"GetImportProjFileImpl",
         "导入失败！如果导入的是不同版本的工程文件，请先升级到当前版本！\n\r详细信息: 没有打开的工程，不能导入"},
        {"GetImportLumoProjFileImpl",
         "导入失败！如果导入的是不同版本的工程文件，请先升级到当前版本！\n\r详细信息: 没有打开的工程，不能导入"},
        {"GetImportFromTofaImpl", "导入Tofa文件失败!\n\r详细信息: Cannot load the library \"TofaIntf.dll\": "},
    };
    for (const char* build : kBuilds) {
        ModuleLibrary library(ModulePath(build));
        for (const auto& [exportName, prompt] : cases) {
            SCOPED_TRACE(std::string(build) + " " + exportName);
            RecordingPrompts prompts;
            TScopedPromptService guard(prompts);
            ComPtr<TPavoExtension> ext = NewExtension();
            IUnknown* raw = nullptr;
            ASSERT_EQ(library.Factory(exportName)(&raw, ext.Get()), S_OK);
            // The temporary that holds the factory's reference ends with this statement; the
            // queried interface keeps the object alive.
            ComPtr<IImportExecutor> command = ComPtr<IUnknown>::Attach(raw).As<IImportExecutor>();
            ASSERT_TRUE(command);
            EXPECT_NO_THROW(command->Execute(0));
            // The second run shows that the first failure left the command usable.
            EXPECT_NO_THROW(command->Execute(0));
            // One prompt a run: a failure is neither swallowed nor reported twice.
            ASSERT_EQ(prompts.prompts.size(), 2u);
            // An expected text that ends in a space is compared as a prefix only, any other in
            // full. Both runs must give the same text.
            for (const std::string& shown : prompts.prompts)
                EXPECT_EQ(prompt.back() == ' ' ? shown.substr(0, prompt.size()) : shown, prompt);
        }
    }
}

}  // namespace
