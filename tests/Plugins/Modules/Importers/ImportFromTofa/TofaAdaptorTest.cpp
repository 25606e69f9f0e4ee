// The takeoff adaptor: which files go where, unpacking packed projects, the
// order of its calls into the estimation type, the update-mode ticks on the
// real preview template, the import that is all or nothing, and the dialog
// taking its filter off when it closes.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <regex>

#include "ComError.h"
#include "Lumo4Common.h"
#include "Lumo4TofaErrors.h"
#include "Lumo4TofaToKiroAdaptor.h"
#include "KiroCustomGrid.h"
#include "Lumo4ImportTofaForm.h"
#include "VelaScript.h"
#include "VelaViewGrid.h"
#include "TofaTestSupport.h"
#include "TestHelpers.h"

using namespace tofa_test;

namespace {

// An estimation type that records the adaptor's calls and does what the test
// sets: its Execute appends one bill item to the project (and fails while
// `failures` is above 0), SaveTofaFileID writes the stored identity.
class TRecordingEstiType final : public ComObject<ILumo4EstiTypeIntf> {
public:
    TRecordingEstiType(ComPtr<IPavoExtension> ext, std::uint8_t estiType) : ext_(std::move(ext)), estiType_(estiType) {}

    // An entry is the method's name, with the GUID added for Check and SaveTofaFileID. Tests
    // compare the whole list, so a call that is added, dropped or moved shows as a difference.
    std::vector<std::string> calls;
    bool checkResult = true;
    bool sameFile = false;
    // Counts down with each failing Execute: with 1, the first import throws and the next one
    // succeeds.
    int failures = 0;
    // Run by FillItems on the preview model. Left empty, the preview gets no rows and FillItems
    // still returns a null table.
    std::function<void(IKiroModel*)> fill;

    bool Check(ITofaBidIntf* Bid) override {
        // Kept as the real estimation types keep it: the source must go
        // before the server's library does.
        bid_ = Bid;
        calls.push_back("Check " + Bid->GetProjectGUID());
        return checkResult;
    }
    bool IsSameFileID(ITofaBidIntf*) override { return Record("IsSameFileID", sameFile); }
    ComPtr<IKiroTable> FillItems(IKiroModel* TempModel, ITofaBidIntf*) override {
        calls.push_back("FillItems");
        if (fill) fill(TempModel);
        return {};
    }
    ComPtr<IKiroTable> FillMeasureItems(IKiroModel*, ITofaBidIntf*) override { return Record("FillMeasureItems", ComPtr<IKiroTable>()); }
    std::uint8_t GetEstiType() override { return Record("GetEstiType", estiType_); }
    // The one method of the interface that leaves no entry in `calls`, so the expected lists say
    // nothing of when the adaptor asks for the table.
    ComPtr<IKiroTable> GetMainTable(IKiroModel* Model) override {
        return FindTable(Model, estiType_ == 1 ? "FBFX:BQItem" : "FBFX:NormItem");
    }
    bool GetIsSameFile() override { return Record("GetIsSameFile", sameFile); }
    void SaveTofaFileID(const std::string& FileID) override {
        calls.push_back("SaveTofaFileID " + FileID);
        // Written to the live project and not to the preview, so a test can tell from the stored
        // value whether an import got as far as saving its identity.
        Invisible()->SetAsString("TofaFileID", FileID);
    }
    void Compare(IKiroModel*, ITofaBidIntf*) override { calls.push_back("Compare"); }
    void SetSource(IKiroModel*, ITofaBidIntf*) override { calls.push_back("SetSource"); }
    int GetCount() override { return Record("GetCount", 34); }
    void Execute(IKiroModel*, const TTofaProgress& Progress) override {
        // The bill item is appended and the progress reported before the throw. A failing import
        // therefore leaves a real change behind, and an unchanged project afterwards proves that
        // the adaptor undid it.
        calls.push_back("Execute");
        ComPtr<IKiroTable> bills = GetBQItemTable(Project().Get());
        ComPtr<IKiroRecord> r = bills->NewRecord();
        r->SetAsString("Code", "010101001001");
        bills->Append(r.Get());
        if (Progress) Progress(1);
        if (failures > 0) {
            --failures;
            throw ELumo4TofaError("写入失败");
        }
    }
    bool DirectInputNormItem(IKiroRecord*) override { return Record("DirectInputNormItem", false); }

    // Looked up through the registry on each call, so it follows whatever project the test has set
    // as the host's.
    ComPtr<IKiroModel> Project() { return GetProjectParam(ext_->Registry().Get())->GetProjModel(); }
    ComPtr<IKiroPropTable> Invisible() { return FindTable(Project().Get(), "InvisibleOption").As<IKiroPropTable>(); }

private:
    // T is deduced from the second argument, which is why a caller with no table passes a typed
    // empty ComPtr: a bare {} would not compile.
    template <class T>
    T Record(const char* name, T result) {
        calls.push_back(name);
        return result;
    }
    ComPtr<IPavoExtension> ext_;
    std::uint8_t estiType_;
    ComPtr<ITofaBidIntf> bid_;
};

class TofaAdaptorTest : public ::testing::Test {
protected:
    // The project must be set before an adaptor is made: without one, making it fails with
    // kNoOpenProject.
    void SetUp() override {
        project_ = LoadKiroModel(ProjectTemplate().string());
        SetHostProject(ext_->Registry().Get(), project_);
    }

    // The adaptor gets a maker that hands out the recorder, so the project's "EstiType" option
    // does not choose the estimation type here. The lambda holds a counted reference, while
    // `recorder_` is a plain pointer that the next call of NewAdaptor replaces; use it only while
    // its adaptor lives.
    ComPtr<ILumo4TofaToKiroAdaptor> NewAdaptor(std::uint8_t estiType = 1) {
        ComPtr<TRecordingEstiType> recorder = MakeCom<TRecordingEstiType>(ext_, estiType);
        recorder_ = recorder.Get();
        return ComPtr<ILumo4TofaToKiroAdaptor>(MakeCom<TLumo4TofaToKiroAdaptor>(
            ext_, FirstBuildPolicy(), [recorder](const ComPtr<IPavoExtension>&) {
                return ComPtr<ILumo4EstiTypeIntf>(recorder.Get());
            }).Get());
    }
    // A null value clears the option, which is a different case from storing a text that is no
    // valid mode.
    void SetEstiType(const char* value) {
        ComPtr<IKiroPropTable> options = GetOptionTable(project_.Get());
        if (value) options->SetAsString("EstiType", value);
        else options->SetNull("EstiType");
    }
    // `mode` is the number BidMode() gives once the file is open: 3 here reads back as 3, and 4 is
    // refused with kNoSuchBidMode.
    fs::path TofaFile(const std::string& name, int mode = 1) { return MakeTofaFile(folder_ / name, mode); }
    fs::path PackedFile(const std::string& name) { return MakePackedFile(folder_ / name, FixtureDir() / "packed.kiroschema"); }

    // Declared first, so it is built before the extension and the project and destroyed after
    // them. The server library lies in this folder.
    TProgramFolder folder_;
    ComPtr<TPavoExtension> ext_ = NewExtension();
    ComPtr<IKiroModel> project_;
    // The estimation type of the last adaptor made; the adaptor owns it.
    TRecordingEstiType* recorder_ = nullptr;
};

}  // namespace

TEST(TofaFileKindTest, OnlyTheTofa9ExtensionIsPacked) {
    // Only the last extension of the file's own name counts, in any letter case. "x.Tofa9.bak"
    // ends in ".bak", the dot in "dir.Tofa9/x" belongs to the folder, and "a.Tofa99" merely begins
    // like the packed extension.
    const std::pair<const char*, bool> cases[] = {
        {"a.Tofa9", true},   {"a.TOFA9", true},       {"/p/x.tofa9", true}, {"x.Tofa9.bak", false},
        {"x", false},        {"dir.Tofa9/x", false},  {"x.Tofa", false},    {"a.Tofa99", false},
    };
    for (const auto& [name, packed] : cases) EXPECT_EQ(IsPackedTofaFile(name), packed) << name;
}

TEST_F(TofaAdaptorTest, OpensPackedProjectsAndServerFilesByExtension) {
    ComPtr<ILumo4TofaToKiroAdaptor> adaptor = NewAdaptor();
    EXPECT_EQ(adaptor->BidMode(), 0);  // nothing open yet
    adaptor->Open(PackedFile("a.TOFA9").string());
    EXPECT_EQ(adaptor->BidMode(), 2);  // "EstiStyle" 3
    const std::vector<fs::path> first = folder_.TempFolders();
    ASSERT_EQ(first.size(), 1u);
    // Each opening unpacks into a folder of its own; the folder of the file
    // opened before goes with its source.
    adaptor->Open(PackedFile("b.Tofa9").string());
    // A version 4 GUID in braces and upper case: the third group starts with the version digit 4,
    // the fourth with 8, 9, A or B for the variant.
    const std::regex guid(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})");
    const std::vector<fs::path> folders = folder_.TempFolders();
    // Still one folder after two openings, and the next check shows it is a different one, so the
    // first was removed and not reused.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_NE(folders[0], first[0]);
    EXPECT_TRUE(std::regex_match(folders[0].filename().string(), guid)) << folders[0];
    EXPECT_TRUE(fs::is_regular_file(folders[0] / "LumoIntf.Kiro")) << folders[0];
    // Everything else goes to the server, a dotted folder included.
    fs::create_directory(folder_ / "dir.Tofa9");
    for (const char* name : {"x.Tofa9.bak", "noextension", "dir.Tofa9/project"}) {
        adaptor->Open(TofaFile(name, 3).string());
        EXPECT_EQ(adaptor->BidMode(), 3) << name;
    }
    // The first server file opened in the loop replaced the packed source, which took the last
    // unpacked folder with it.
    EXPECT_TRUE(folder_.TempFolders().empty());
}

TEST_F(TofaAdaptorTest, PackedFileThatCannotBeReadLeavesNoFolder) {
    // A model that can be read, packed into the first three cases too, so that those can fail only
    // for the path of their other entry.
    const std::string model = ReadFile(MakeModelFile(folder_ / "model.Kiro", FixtureDir() / "packed.kiroschema"));
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    // "a/../../x" goes down one folder and up two, ending one above the unpack folder; a check of
    // the leading ".." alone would miss it.
    const Case cases[] = {
        {"up.Tofa9", {{"../x", "x"}, {"LumoIntf.Kiro", model}}},
        {"root.Tofa9", {{"/x", "x"}, {"LumoIntf.Kiro", model}}},
        {"deep.Tofa9", {{"a/../../x", "x"}, {"LumoIntf.Kiro", model}}},
        {"nomodel.Tofa9", {{"Other.Kiro", model}}},
        {"notamodel.Tofa9", {{"LumoIntf.Kiro", "text"}}},
    };
    ComPtr<ILumo4TofaToKiroAdaptor> adaptor = NewAdaptor();
    for (const Case& c : cases) {
        MakeZip(folder_ / c.name, c.entries);
        const std::string error = ErrorOf([&] { adaptor->Open((folder_ / c.name).string()); });
        // The message is the fixed text, a line break and the cause. Without a line break find
        // gives npos and substr keeps the whole text, so this check still works and the next one
        // reports the missing cause.
        EXPECT_EQ(error.substr(0, error.find('\n')), kUnknownFileFormat) << c.name;
        EXPECT_NE(error.find('\n'), std::string::npos) << c.name << ": no cause given";
        EXPECT_TRUE(folder_.TempFolders().empty()) << c.name;
        EXPECT_FALSE(fs::exists(folder_ / "x"));
    }
    // A server file under the packed extension is treated as packed and refused; the adaptor does
    // not fall back to the server. A file that does not exist gets the same message.
    fs::copy_file(TofaFile("real.Tofa"), folder_ / "renamed.Tofa9");
    for (const char* name : {"renamed.Tofa9", "missing.Tofa9"}) {
        const std::string error = ErrorOf([&] { adaptor->Open((folder_ / name).string()); });
        EXPECT_EQ(error.substr(0, error.find('\n')), kUnknownFileFormat) << name;
        EXPECT_TRUE(folder_.TempFolders().empty()) << name;
    }
    EXPECT_EQ(ErrorOf([&] { adaptor->CheckSource(); }), kNoOpenTofaFile);

    // With a plain file named "Temp" no folder can be made below it. That error comes through as
    // the filesystem_error it is, not as an unknown file format.
    fs::remove_all(folder_ / "Temp");
    WriteFile(folder_ / "Temp", "a file where the folder goes");
    EXPECT_THROW(adaptor->Open(PackedFile("c.Tofa9").string()), fs::filesystem_error);
}

TEST_F(TofaAdaptorTest, FailedConnectionLeavesNoSource) {
    ComPtr<ILumo4TofaToKiroAdaptor> adaptor = NewAdaptor();
    // A source is open before the bad file is tried, so the checks below show that a failed Open
    // also drops the earlier source instead of keeping it.
    adaptor->Open(TofaFile("good.Tofa").string());
    WriteFile(folder_ / "text.Tofa", "text");
    EXPECT_EQ(ErrorOf([&] { adaptor->Open((folder_ / "text.Tofa").string()); }), kConnectTofaFailed);
    EXPECT_EQ(adaptor->BidMode(), 0);
    EXPECT_EQ(ErrorOf([&] { adaptor->CheckSource(); }), kNoOpenTofaFile);
    EXPECT_EQ(ErrorOf([&] { adaptor->Compare(); }), kNoOpenTofaFile);
    EXPECT_EQ(ErrorOf([&] { adaptor->ImportChecked({}); }), kNoOpenTofaFile);
    EXPECT_EQ(ErrorOf([&] { adaptor->Open(TofaFile("mode4.Tofa", 4).string()); }), kNoSuchBidMode);
    EXPECT_EQ(adaptor->BidMode(), 0);
    // Neither the openings, good or failed, nor the refused calls reached the estimation type.
    EXPECT_EQ(recorder_->calls, std::vector<std::string>{});
}

TEST_F(TofaAdaptorTest, CheckSourceCallsTheEstimationTypeInOrder) {
    ComPtr<ILumo4TofaToKiroAdaptor> adaptor = NewAdaptor();
    adaptor->Open(TofaFile("p.Tofa").string());
    const std::string check = "Check {0B1D8E52-44A0-4C37-9E0D-5A3F7E2C9D10}";
    struct Case {
        bool ok, same;
        std::vector<std::string> calls;
    };
    // A failed Check stops before the preview is filled. GetEstiType is asked only for a file
    // imported before, where the pricing mode decides which rows keep their ticks.
    const Case cases[] = {
        {false, true, {check, "GetIsSameFile"}},
        {true, false, {check, "GetIsSameFile", "FillItems", "FillMeasureItems", "Compare"}},
        {true, true, {check, "GetIsSameFile", "FillItems", "FillMeasureItems", "Compare", "GetEstiType"}},
    };
    for (const Case& c : cases) {
        recorder_->calls.clear();
        recorder_->checkResult = c.ok;
        recorder_->sameFile = c.same;
        EXPECT_EQ(adaptor->CheckSource(), c.ok);
        // Adds no entry of its own: in the second case the only "GetIsSameFile" stands before
        // "FillItems", so the adaptor answers with what CheckSource already read.
        EXPECT_EQ(adaptor->GetIsSameFile(), c.same);
        EXPECT_EQ(recorder_->calls, c.calls);
    }
    EXPECT_EQ(adaptor->GetMainTable()->GetName(), "FBFX:BQItem");
    EXPECT_EQ(adaptor->GetMeasureTable()->GetName(), "CSXM:MeasureItem");
    EXPECT_EQ(adaptor->GetCount(), 34);
}

TEST_F(TofaAdaptorTest, SameFileTicksExactlyTheChangedRowsOfTheRealPreview) {
    // Per table: the update-mode field and the rows' values of it (0 unchanged).
    struct Rows {
        const char* table;
        const char* field;
        std::vector<int> modes;
    };
    const std::vector<Rows> rows = {
        {"FBFX:BQItem", "UpdateMode", {0, 1, 2}},
        {"CSXM:MeasureItem", "UpdateMode", {2, 0}},
        {"FBFX:NormItem", "NormItemUpdateMode", {0, 1}},
        {"CSXM:NormItem", "UpdateMode", {1, 0}},
    };
    for (std::uint8_t estiType : {1, 2}) {
        ComPtr<ILumo4TofaToKiroAdaptor> adaptor = NewAdaptor(estiType);
        recorder_->sameFile = true;
        recorder_->fill = [&](IKiroModel* preview) {
            for (const Rows& r : rows) {
                ComPtr<IKiroTable> table = FindTable(preview, r.table);
                // Inside a lambda a failed ASSERT leaves only the lambda, not the test.
                ASSERT_TRUE(table) << r.table;
                for (int mode : r.modes) {
                    ComPtr<IKiroRecord> rec = table->NewRecord();
                    // Every row starts ticked, so an unticked row can only be the adaptor's doing.
                    rec->SetAsBoolean("IsChecked", true);
                    rec->SetAsInteger(r.field, mode);
                    // The norm type reads "UpdateMode" of the norm items.
                    if (std::string(r.table) == "FBFX:NormItem") rec->SetAsInteger("UpdateMode", 1 - mode);
                    table->Append(rec.Get());
                }
            }
        };
        adaptor->Open(TofaFile("same" + std::to_string(estiType) + ".Tofa").string());
        ASSERT_TRUE(adaptor->CheckSource());
        ComPtr<IKiroModel> preview = adaptor->GetTempModel();
        for (const Rows& r : rows) {
            ComPtr<IKiroTable> table = FindTable(preview.Get(), r.table);
            for (int i = 0; i < table->GetRecordCount(); ++i) {
                const int mode = r.modes[static_cast<std::size_t>(i)];
                bool expected = true;  // untouched tables keep the fill's ticks
                // The bill type (1) sets the ticks in all four tables, the norm type (2) only in
                // "FBFX:NormItem". That table's two fields hold opposite values: its first row has
                // "NormItemUpdateMode" 0 and "UpdateMode" 1, so type 1 unticks it and type 2 keeps
                // it. Reading the wrong field turns the result round.
                if (estiType == 1) expected = mode != 0;
                else if (std::string(r.table) == "FBFX:NormItem") expected = (1 - mode) != 0;
                EXPECT_EQ(table->GetRecord(i)->GetAsBoolean("IsChecked"), expected)
                    << int(estiType) << " " << r.table << " row " << i;
            }
        }
        // Opening again starts from a fresh preview.
        adaptor->Open(TofaFile("again" + std::to_string(estiType) + ".Tofa").string());
        // `fill` runs only within CheckSource, which is not called after this Open, so rows found
        // here would be left over from the earlier file.
        EXPECT_EQ(FindTable(adaptor->GetTempModel().Get(), "FBFX:BQItem")->GetRecordCount(), 0);
    }
}

// Closing the dialog takes the preview's filter off first: the views show
// every row again and "显示所有的项" is the checked tool button.
TEST_F(TofaAdaptorTest, ClosingTheDialogShowsEveryRowAgain) {
    TApplication::Instance(true);
    for (const char* grid : {".BQItemGrid", ".MeasureItemGrid", ".NormItemGrid"})
        RegisterPavoGridModule(ext_->Registry().Get(), std::string("Lumo4.modules.Importers") + grid, MakeKiroCustomGrid,
                               {});
    const fs::path file = MakeTofaFile(folder_.Path() / "close.Tofa", 0,
                                       "UPDATE \"ProjInfo\" SET \"ProjInfoVal\" = '1' WHERE \"ProjInfoCode\" IN ('qdkid', 'DEKID');\n");
    // The form is given no recorder, so this test does not go through NewAdaptor and `recorder_`
    // stays null.
    TLumo4ImportFromTofaForm form(ext_, FirstBuildPolicy());
    TVelaScriptDriver driver("file \"" + file.string() + "\"\n");
    {
        TScopedScript guard(driver);
        form.acBrowserExecute(nullptr);
    }
    ASSERT_EQ(driver.Verdict(), "");
    ASSERT_TRUE(form.Opened());
    auto* grid = dynamic_cast<TVelaCustomViewGrid*>(FindComponentByPath(form, "BQItemGrid"));
    ASSERT_NE(grid, nullptr);
    auto* displayAll = dynamic_cast<TToolItem*>(FindComponentByPath(form, "tbiBQItemDisplayAll"));
    ASSERT_NE(displayAll, nullptr);
    const int allRows = grid->RowCount();
    // The count includes the header row, so above 1 means there is at least one item for the
    // filter to hide.
    ASSERT_GT(allRows, 1);
    form.acCancelAllExecute(nullptr);
    form.acDisplaySelectedExecute(nullptr);
    // Nothing is ticked, so showing the ticked rows leaves just the header.
    ASSERT_EQ(grid->RowCount(), 1);
    ASSERT_FALSE(displayAll->Checked());
    // Close does not destroy the form, which lives to the end of the test, so the grid and button
    // pointers can still be read below.
    form.Close();
    EXPECT_EQ(grid->RowCount(), allRows);
    EXPECT_TRUE(displayAll->Checked());
}

TEST_F(TofaAdaptorTest, FailedImportLeavesTheProjectAsItWasAndARetryWritesOnce) {
    ComPtr<ILumo4TofaToKiroAdaptor> adaptor = NewAdaptor();
    adaptor->Open(TofaFile("p.Tofa").string());
    ASSERT_TRUE(adaptor->CheckSource());
    ComPtr<IKiroTable> bills = GetBQItemTable(project_.Get());
    const int before = bills->GetRecordCount();
    // A value no file here carries, so the check after the failure can tell "kept" from both
    // "cleared" and "overwritten".
    recorder_->Invisible()->SetAsString("TofaFileID", "{EARLIER}");
    recorder_->failures = 1;
    std::vector<int> progress;
    EXPECT_EQ(ErrorOf([&] { adaptor->ImportChecked([&](int n) { progress.push_back(n); }); }), "写入失败");
    EXPECT_EQ(bills->GetRecordCount(), before);
    EXPECT_FALSE(project_->IsUpdating());
    EXPECT_FALSE(project_->InTransaction());
    EXPECT_EQ(recorder_->Invisible()->GetAsString("TofaFileID"), "{EARLIER}");

    recorder_->calls.clear();
    // The retry goes straight to the import, without Open or CheckSource: a failed import keeps
    // the source and the checked preview.
    adaptor->ImportChecked([&](int n) { progress.push_back(n); });
    EXPECT_EQ(bills->GetRecordCount(), before + 1);
    EXPECT_FALSE(project_->IsUpdating());
    EXPECT_FALSE(project_->InTransaction());
    EXPECT_EQ(recorder_->Invisible()->GetAsString("TofaFileID"), "{0B1D8E52-44A0-4C37-9E0D-5A3F7E2C9D10}");
    // The identity is saved after Execute, so an Execute that throws never reaches it.
    EXPECT_EQ(recorder_->calls,
              (std::vector<std::string>{"Execute", "SaveTofaFileID {0B1D8E52-44A0-4C37-9E0D-5A3F7E2C9D10}"}));
    // One report from each attempt; the failed one had reported its progress before it threw.
    EXPECT_EQ(progress, (std::vector<int>{1, 1}));
}

TEST_F(TofaAdaptorTest, PricingModeIsOneTwoOrThree) {
    for (const char* value : {"1", "2", "3"}) {
        SetEstiType(value);
        // The recorder would answer 1 each time, so 2 and 3 can only come from the project's
        // option.
        EXPECT_EQ(NewAdaptor()->GetEstiType(), std::stoi(value));
    }
    // 257 is 256 + 1 and becomes 1 when cut to the eight bits of the type, so the range has to be
    // checked before narrowing. The cast gives the null entry the same type as the others, which
    // the braced list needs.
    for (const char* value : {"257", "0", "4", "-1", static_cast<const char*>(nullptr)}) {
        SetEstiType(value);
        // Calls the factory itself, because the maker passed by NewAdaptor would bypass it.
        EXPECT_EQ(ErrorOf([&] { TTofaToLumo4IntfFactory::CreateEstiType(ext_, FirstBuildPolicy()); }),
                  kNoSuchEstiType)
            << (value ? value : "null");
    }
    SetHostProject(ext_->Registry().Get(), nullptr);
    EXPECT_EQ(ErrorOf([&] { TTofaToLumo4IntfFactory::CreateEstiType(ext_, FirstBuildPolicy()); }), kNoOpenProject);
    EXPECT_EQ(ErrorOf([&] { NewAdaptor(); }), kNoOpenProject);
}

TEST_F(TofaAdaptorTest, ReleasingTheAdaptorUnloadsTheServerAfterItsObjects) {
    auto loaded = [&] {
        // RTLD_NOLOAD returns a handle only if the library is already loaded, but that handle
        // counts as a reference. Without the dlclose the probe itself would keep the library
        // loaded.
        void* handle = dlopen(folder_.Server().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    };
    {
        ComPtr<ILumo4TofaToKiroAdaptor> adaptor = NewAdaptor();
        EXPECT_TRUE(loaded());
        adaptor->Open(TofaFile("p.Tofa").string());
        // Check makes the recorder hold the server's bid object, so the adaptor must let go of the
        // estimation type before it unloads the library that object's code lives in.
        ASSERT_TRUE(adaptor->CheckSource());
    }
    EXPECT_FALSE(loaded());
}

TEST_F(TofaAdaptorTest, NoServerLibraryNoAdaptor) {
    fs::remove(folder_.Server());
    // The server is loaded when the adaptor is made, not at the first Open, so a missing library
    // shows here at once.
    EXPECT_THROW(NewAdaptor(), EOSError);
}
