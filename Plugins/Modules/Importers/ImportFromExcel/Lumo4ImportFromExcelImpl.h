#pragma once
// The Excel import command: fixes the import kind from the integer it is run
// with, shows the import dialog, runs each import the user starts there
// (matching with a history project, the kind's strategy, the log and its
// page), and after the dialog closes shows the page of what was imported.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ComObject.h"
#include "IImportExecutor.h"
#include "KiroIntf.h"
#include "Lumo4BuildPolicy.h"
#include "Lumo4ImportDataStrategy.h"
#include "Lumo4ImportLog.h"
#include "Lumo4MatchNormItemsFrm.h"
#include "PavoIntf.h"

class TLumo4ImportFromExcelForm;
struct TExcelImportRequest;

// Shows the matching dialog for the import table against the history
// project (RunMatchNormItemsDialog with the command's build policy). Tests
// put a stand-in in its place.
using TMatchNormItemsRunner =
    std::function<TBQItemMatchResult(IPavoExtension* ext, IKiroModel* history, IKiroTable* importTable)>;

class TLumo4ImportFromExcelImpl final : public ComObject<IImportExecutor> {
public:
    TLumo4ImportFromExcelImpl(ComPtr<IPavoExtension> ext, const TLumo4BuildPolicy& policy);
    ~TLumo4ImportFromExcelImpl() override;

    // Runs the dialog; a failure (no project open, a dialog that cannot be
    // made) is shown as kMsgCommandFailed and goes no further.
    void Execute(std::int32_t kind) override;

    // The import callback of the dialog: true when the import ran to its end.
    bool ImportFromForm(const TExcelImportRequest& request);

    void SetMatchNormItemsRunner(TMatchNormItemsRunner runner) { matchRunner_ = std::move(runner); }
    // Called with the dialog just before it is shown (tests look at it).
    std::function<void(TLumo4ImportFromExcelForm&)> OnDialogCreated;

    TLumo4ImportLog& Log() { return *Log_; }
    std::uint8_t Kind() const { return Kind_; }
    bool Locked() const { return Locked_; }

    // Steps of Execute.
    void RunDialog(std::int32_t kind);
    void SetImportKind(std::int32_t value);
    void ActivateImportedPage(std::uint8_t kind);
    void LockBQItems();

private:
    bool MatchNormItems();
    void RunImportStrategy(ComPtr<TImportDataFromExcel> strategy);
    void WriteImportLog();
    void LogStrategyNotes();
    void LogUnmatchedBQItems(IKiroModel* resultModel);
    std::string GetPricingModeName();
    void WriteAndOpenReport();
    IKiroTable* ImportTable() const;

    ComPtr<IKiroModel> ExcelModel;
    ComPtr<IKiroModel> SourceModel;
    ComPtr<IPavoExtension> Ext;
    std::uint8_t Kind_ = 0;
    std::unique_ptr<TLumo4ImportLog> Log_;
    std::string SheetName;
    bool Locked_ = false;
    ComPtr<IKiroModel> HistoryModel;
    ComPtr<TImportDataFromExcel> Strategy;

    const TLumo4BuildPolicy& policy_;
    TMatchNormItemsRunner matchRunner_;
    // What the imports of one dialog that ran to their end did: the page of
    // the last one is shown, and the bill is locked when it was of bill items.
    bool anyImported_ = false;
    std::uint8_t lastImportedKind_ = 0;
};
