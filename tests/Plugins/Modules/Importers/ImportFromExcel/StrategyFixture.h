#pragma once
// What the strategy tests share: a new project from the host's template, an
// extension handle with a recording bill-record synchronisation service,
// confirmations answered by the test, and import tables written as rows.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <memory>
#include <vector>

#include "ExcelGridFactory.h"
#include "KiroEngine.h"
#include "KiroExcelDataAdapter.h"
#include "KiroExcelImportFram.h"
#include "VelaExcelGrid.h"
#include "KiroTestModel.h"
#include "Lumo4BuildPolicy.h"
#include "Lumo4Common.h"
#include "Lumo4ImportDataStrategy.h"
#include "Lumo4NormDirectInput.h"
#include "Lumo4ProjectItems.h"
#include "PavoHost.h"
#include "VelaApplication.h"
#include "VelaDialogs.h"
#include "VelaRegExpr.h"
#include "XLSWorkbook.h"

inline const std::string kModuleId = "Lumo4.modules.Importers";

inline ComPtr<IKiroModel> NewProject() {
    return LoadKiroModel(std::string(LUMO4_OUTPUT_DIR) + "/bin/Template/Project.Kiro");
}

// The import table of a sheet with the kind's rules, rows ticked as
// recognised; each row whose cells hold a text of `typeByHand` first gets
// that entry's record type by hand, as a user corrects the recognition.
inline ComPtr<IKiroModel> ImportTableOf(const std::string& workbook, const std::string& sheet, const std::string& rules,
                                        const std::vector<std::pair<std::string, std::string>>& typeByHand = {}) {
    TApplication::Instance(true);
    std::unique_ptr<pugi::xml_document> document =
        LoadRuleDocument(std::string(LUMO4_SOURCE_DIR) + "/module-data/rules/" + rules);
    TKiroExcelImportFrame frame(nullptr);
    frame.LoadGridRule(FindExcelGridRule(*document));
    EXPECT_TRUE(frame.LoadFromExcel(workbook, sheet));
    frame.RecognizeFields();
    frame.RecognizeRecords();
    for (const auto& [text, typeName] : typeByHand) {
        bool found = false;
        TSplitStringGrid& cells = *frame.Grid->InnerGrid;
        for (int row = cells.FixedRows(); row < cells.RowCount() && !found; ++row)
            for (int col = cells.FixedCols(); col < cells.ColCount() && !found; ++col)
                if (cells.Cells(col, row) == text) {
                    frame.Grid->SetRowRecordType(row, typeName);
                    frame.Grid->SetRowSelected(row, true);
                    found = true;
                }
        EXPECT_TRUE(found) << text;
    }
    return TKiroExcelDataAdapter(frame.Grid).Execute();
}

// The first sheet of a workbook whose name matches `pattern` (the way the
// import dialog picks a kind's sheet); empty when none does.
inline std::string FirstSheetMatching(const std::string& workbook, const std::string& pattern) {
    TXLSWorkbook book;
    book.Filename = workbook;
    book.Read();
    for (int i = 0; i < book.Sheets.Count(); ++i)
        if (ExecRegExpr(pattern, book.Sheets[i].Name())) return book.Sheets[i].Name();
    return {};
}

// A committed workbook of the strategy tests.
inline std::string Fixture(const std::string& name) {
    return std::string(LUMO4_SOURCE_DIR) + "/tests/Plugins/Modules/Importers/ImportFromExcel/fixtures/" + name;
}

// An extension handle whose registry holds the host's norm direct-input
// service (the norm-item kind needs it even for its row checks).
inline ComPtr<TPavoExtension> NewCheckerExtension() {
    ComPtr<TPavoRegistry> registry = MakeCom<TPavoRegistry>();
    RegisterNormDirectInputService(registry.Get());
    return MakeCom<TPavoExtension>(MakeCom<TPavoModule>(kModuleId, "/nonexistent/"), registry);
}

// Answers every confirmation with `Answer` and keeps the questions.
class TAnsweringPrompts final : public IVelaPromptService {
public:
    void ShowPrompt(const std::string& text) override { Prompts.push_back(text); }
    int ConfirmDlg(const std::string& text, bool defaultNo, int buttons) override {
        Questions.push_back(text);
        EXPECT_FALSE(defaultNo);
        EXPECT_EQ(buttons, 1);
        return Answer;
    }
    int Answer = mrNo;
    std::vector<std::string> Prompts;
    std::vector<std::string> Questions;
};

// Records each synchronised code; throws when told to.
class TRecordingSync final : public ComObject<ILumo4BQRecordSync> {
public:
    std::int64_t GetBQDBID() override { return 1; }
    bool HasLibraryItem(const std::string&) override { return false; }
    bool SyncBQRecord(IKiroRecord* record, const std::string& code, bool withDetails) override {
        Codes.push_back(code);
        EXPECT_TRUE(withDetails);
        if (ThrowAfterWrite) {
            record->SetAsString("Remark", "half-synchronised");
            throw std::runtime_error("the library is gone");
        }
        return true;
    }
    std::vector<std::string> Codes;
    bool ThrowAfterWrite = false;
};

// A field of a hand-written import table: its name and whether it holds numbers.
struct TImportField {
    std::string Name;
    bool IsNumber = false;
};

// An import table ("DB", "ExcelTable") with the fixed fields and `fields`;
// each row gives "_ExcelRowNo", "_RecordType" and then one text per field
// (an empty text of a number field is null).
inline ComPtr<IKiroModel> MakeImportTable(const std::vector<TImportField>& fields,
                                          const std::vector<std::vector<std::string>>& rows) {
    ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
    std::vector<TExcelImportField> tableFields;
    for (const TImportField& f : fields) tableFields.push_back({f.Name, "", f.IsNumber ? dtFloat : dtMemo});
    ComPtr<IKiroTable> table = CreateExcelImportTable(model.Get(), tableFields);
    for (const auto& row : rows) {
        ComPtr<IKiroRecord> r = table->NewRecord();
        r->SetAsString("_ExcelRowNo", row.at(0));
        r->SetAsString("_RecordType", row.at(1));
        for (std::size_t i = 2; i < row.size(); ++i) {
            if (fields.at(i - 2).IsNumber && row[i].empty()) continue;
            r->SetAsString(fields[i - 2].Name, row[i]);
        }
        table->Append(r.Get());
    }
    return model;
}

inline const std::vector<TImportField> kBillFields = {
    {"Code"}, {"Description"}, {"Unit"}, {"QuantityExpr", true}};

class StrategyTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry = MakeCom<TPavoRegistry>();
        ext = MakeCom<TPavoExtension>(MakeCom<TPavoModule>(kModuleId, "/nonexistent/"), registry);
        sync = MakeCom<TRecordingSync>();
        registry->RegisterService(kModuleId + kBQRecordSyncSuffix,
                                  [this] { return ComPtr<IUnknown>(sync->Identity()); });
        RegisterNormDirectInputService(registry.Get());
        project = NewProject();
    }

    ComPtr<IImportDataFromExcel> Strategy(std::uint8_t kind, IKiroModel* importModel,
                                          const TLumo4BuildPolicy& policy = FirstBuildPolicy()) {
        ComPtr<IImportDataFromExcel> s = CreateImportDataPart(ext.Get(), project.Get(), importModel, kind, policy);
        EXPECT_TRUE(s);
        return s;
    }

    // Runs kind `kind` on `importModel`, answering a clear question with `answer`.
    ComPtr<IImportDataFromExcel> Run(std::uint8_t kind, IKiroModel* importModel, int answer = mrNo,
                                     const TLumo4BuildPolicy& policy = FirstBuildPolicy()) {
        prompts.Answer = answer;
        TScopedPromptService guard(prompts);
        ComPtr<IImportDataFromExcel> s = Strategy(kind, importModel, policy);
        s->SetDBID(1);
        s->Execute();
        EXPECT_FALSE(project->IsUpdating());
        EXPECT_FALSE(project->InTransaction());
        return s;
    }

    ComPtr<IKiroTable> Table(const std::string& name) { return FindTable(project.Get(), name); }

    // "text" of each field of each record of a table, fields joined by "|".
    std::vector<std::string> Rows(const std::string& table, const std::vector<std::string>& fields) {
        std::vector<std::string> rows;
        ComPtr<IKiroTable> t = Table(table);
        for (int i = 0; i < t->GetRecordCount(); ++i) {
            ComPtr<IKiroRecord> r = t->GetRecord(i);
            std::string line;
            for (const std::string& f : fields) {
                if (!line.empty()) line += "|";
                line += r->IsNull(f) ? "<null>" : r->GetAsString(f);
            }
            rows.push_back(line);
        }
        return rows;
    }

    static std::vector<std::string> Notes(IImportDataFromExcel* s) {
        std::vector<std::string> notes;
        ComPtr<ICustomerInfos> infos = s->GetCustomerInfos();
        for (int i = 0; i < infos->GetCount(); ++i)
            notes.push_back(infos->GetItem(i)->GetItemText() + " " + infos->GetItem(i)->GetMessage());
        return notes;
    }

    ComPtr<TPavoRegistry> registry;
    ComPtr<TPavoExtension> ext;
    ComPtr<TRecordingSync> sync;
    ComPtr<IKiroModel> project;
    TAnsweringPrompts prompts;
};
