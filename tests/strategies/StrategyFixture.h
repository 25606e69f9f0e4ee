#pragma once
// What the strategy tests share: a new project from the host's template, an
// extension handle with a recording bill-record synchronisation service,
// confirmations answered by the test, and import tables written as rows.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "KiroEngine.h"
#include "KiroTestModel.h"
#include "Lumo4BuildPolicy.h"
#include "Lumo4Common.h"
#include "Lumo4ImportDataStrategy.h"
#include "Lumo4ProjectItems.h"
#include "PavoHost.h"
#include "VelaDialogs.h"

inline const std::string kModuleId = "Lumo4.modules.Importers";

inline ComPtr<IKiroModel> NewProject() {
    return LoadKiroModel(std::string(LUMO4_OUTPUT_DIR) + "/bin/Template/Project.Kiro");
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
    ComPtr<IKiroTable> table = model->CreateDatabase("DB")->GetTables()->Add("ExcelTable");
    ComPtr<IKiroFieldSchemas> schemas = table->GetSchemas();
    schemas->Add(fkKey, "_ID");
    schemas->Add(fkLink, "_PID")->SetLinkTable("ExcelTable");
    schemas->Add(fkValue, "_ExcelRowNo")->SetDataType(dtInteger);
    schemas->Add(fkValue, "_RecordType")->SetDataType(dtMemo);
    for (const TImportField& f : fields) schemas->Add(fkValue, f.Name)->SetDataType(f.IsNumber ? dtFloat : dtMemo);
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
