#include "Lumo4ImportFromExcelImpl.h"

#include <stdexcept>

#include "VelaText.h"
#include "Lumo4CommandBoundary.h"
#include "Lumo4Common.h"
#include "Lumo4ImportCore.h"
#include "Lumo4ImportExcelConst.h"
#include "Lumo4ExcelImportRequest.h"
#include "Lumo4ImportFromExcelFrm.h"
#include "PavoHostCalls.h"
#include "PavoModuleManager.h"
#include "VelaDialogs.h"
#include "Lumo4ImportFormat.h"

namespace {

// The record type of an import table's records, read by the field's place,
// found once; a table without the field fails on its first record as a
// lookup by name does.
class TRecordTypeReader {
public:
    explicit TRecordTypeReader(IKiroTable* table) {
        ComPtr<IKiroFieldSchema> schema = table->GetSchemas()->Find(kField);
        index_ = schema ? schema->GetIndex() : -1;
    }
    std::string operator()(IKiroRecord* record) const {
        return index_ >= 0 ? record->GetAsStringAt(index_) : record->GetAsString(kField);
    }

private:
    static constexpr const char* kField = "_RecordType";
    int index_ = -1;
};

}  // namespace

TLumo4ImportFromExcelImpl::TLumo4ImportFromExcelImpl(ComPtr<IPavoExtension> ext, const TLumo4BuildPolicy& policy)
    : Ext(std::move(ext)), Log_(std::make_unique<TLumo4ImportLog>(Ext)), policy_(policy),
      matchRunner_([&policy](IPavoExtension* e, IKiroModel* history, IKiroTable* importTable) {
          return RunMatchNormItemsDialog(e, history, importTable, policy);
      }) {}

TLumo4ImportFromExcelImpl::~TLumo4ImportFromExcelImpl() {
    Strategy = nullptr;
    Log_.reset();
}

void TLumo4ImportFromExcelImpl::SetImportKind(std::int32_t value) {
    Kind_ = kImportKindBQItem;
    Locked_ = false;
    // The range is tested on the whole 32-bit value: 256 is no kind 0.
    if (value >= 0 && value < policy_.ExcelStrategyKinds) {
        Kind_ = static_cast<std::uint8_t>(value);
        Locked_ = true;
    }
    if (RequireProjectParam(Ext.Get())->GetEstiType() != kPricingModeBQ) Kind_ = kImportKindNormItem;
}

void TLumo4ImportFromExcelImpl::Execute(std::int32_t kind) {
    RunExecute(kMsgCommandFailed, [&] { RunDialog(kind); });
}

void TLumo4ImportFromExcelImpl::RunDialog(std::int32_t kind) {
    SetImportKind(kind);
    anyImported_ = false;
    {
        auto form = std::make_unique<TLumo4ImportFromExcelForm>(Ext, Kind_, policy_);
        form->LockImportKind(Locked_, Kind_);
        if (!form->OffersCurrentKind()) {
            // A norm-item import into a bill-priced project would write norm
            // items under no bill item: refuse it before the dialog opens.
            ShowPrompt(FormatImportText(kMsgKindNotOffered,
                                        {GetPricingModeName(), kImportKinds[Kind_].CatalogueCaption}));
            IgnoreLogRemark(Ext->Registry().Get());
            return;
        }
        form->SetImportLog(Log_.get());
        form->SetOnImport([this](const TExcelImportRequest& request) { return ImportFromForm(request); });
        if (OnDialogCreated) OnDialogCreated(*form);
        form->ShowModal();
        if (policy_.ExcelCloseFollowsCurrentKind) {
            // The page of the kind the user left the dialog on, imported or
            // not.
            Kind_ = form->GetKind();
            ActivateImportedPage(Kind_);
        } else if (form->Imported() && anyImported_) {
            ActivateImportedPage(lastImportedKind_);
        }
        // Either once any import has gone in, whatever became of a later
        // one, or when the dialog closes after imports of which the last
        // that went in was of bill items.
        const bool lock = policy_.BQLockedAfterAnyImport
                              ? anyImported_
                              : form->Imported() && anyImported_ && lastImportedKind_ == kImportKindBQItem;
        if (lock) LockBQItems();
    }
    IgnoreLogRemark(Ext->Registry().Get());
}

void TLumo4ImportFromExcelImpl::ActivateImportedPage(std::uint8_t kind) {
    if (kind >= kImportKindCount) return;
    const std::string pageID = GetPageIDByKey(Ext.Get(), kImportKinds[kind].PageKey);
    GetModuleManager(Ext->Registry().Get())->ShowPage(pageID, 0);
}

void TLumo4ImportFromExcelImpl::LockBQItems() {
    ComPtr<IKiroPropTable> options = GetOptionTable(RequireProjectParam(Ext.Get())->GetProjModel().Get());
    if (options && options->HasProperty("BQLocked")) options->SetAsBoolean("BQLocked", true);
}

IKiroTable* TLumo4ImportFromExcelImpl::ImportTable() const {
    if (!ExcelModel || ExcelModel->GetDatabaseCount() == 0) throw std::runtime_error("The import table is missing");
    ComPtr<IKiroDatabase> db = ExcelModel->GetDatabase(0);
    if (db->GetTableCount() == 0) throw std::runtime_error("The import table is missing");
    return db->GetTable(0).Get();
}

bool TLumo4ImportFromExcelImpl::ImportFromForm(const TExcelImportRequest& request) {
    try {
        SheetName = request.SheetName;
        ExcelModel = request.ExcelModel;
        SourceModel = request.HistoryModel;
        HistoryModel = nullptr;
        Kind_ = request.Kind;
        if (Kind_ == kImportKindBQItem && SourceModel && MatchNormItems()) return false;
        RunImportStrategy(request.Strategy);
    } catch (const std::exception& e) {
        ShowPrompt(FormatImportText(kMsgImportFailed, {e.what()}));
        return false;
    }
    anyImported_ = true;
    lastImportedKind_ = Kind_;
    ShowPrompt(std::string(kMsgImportSucceeded) + "\r\n" + kMsgReportNotRefreshed);
    // The data is in; a log that cannot be written or opened does not undo it.
    try {
        WriteImportLog();
        if (!Log_->IsLogEmpty()) Log_->OpenLogReport();
    } catch (const std::exception& e) {
        ShowPrompt(FormatImportText(kMsgLogNotWritten, {e.what()}));
    }
    return true;
}

bool TLumo4ImportFromExcelImpl::MatchNormItems() {
    TBQItemMatchResult result = matchRunner_(Ext.Get(), SourceModel.Get(), ImportTable());
    if (result.Cancelled) return true;
    LogUnmatchedBQItems(result.ResultModel.Get());
    SourceModel = result.ResultModel;
    HistoryModel = result.HistoryModel;
    return false;
}

// The strategy is the one the dialog checked the rows with; it holds the
// import table.
void TLumo4ImportFromExcelImpl::RunImportStrategy(ComPtr<TImportDataFromExcel> strategy) {
    ComPtr<ILumo4ProjectParam> param = RequireProjectParam(Ext.Get());
    Strategy = std::move(strategy);
    if (!Strategy) throw std::runtime_error("The import kind " + std::to_string(Kind_) + " cannot be imported");
    LUMO4_CHECK(Strategy->Kind == Kind_, "TLumo4ImportFromExcelImpl: the strategy is of another import kind");
    Strategy->SetDBID(static_cast<std::int32_t>(param->GetBQDBID()));
    if (SourceModel) Strategy->SetSourceModels(SourceModel.Get(), HistoryModel.Get());
    // The strategy holds the project's update bracket and its one
    // transaction: whatever it wrote (a page it cleared included) is undone
    // when it fails.
    Strategy->Execute();
}

std::string TLumo4ImportFromExcelImpl::GetPricingModeName() { return PricingModeName(Ext.Get()); }

void TLumo4ImportFromExcelImpl::WriteImportLog() {
    std::string caption;
    Strategy->GetKindCaption(caption);
    Log_->SetLogTitle(GetPricingModeName(), caption, SheetName);
    // The records as the import left them, titles aside, checked in one walk.
    Strategy->CheckRecordsForLog(ImportTable(), [this](int i, IKiroRecord* record, const std::string& fieldName,
                                                       const std::string& message) {
        ComPtr<IKiroField> field = fieldName.empty() ? nullptr : record->FindField(fieldName);
        const std::string code = field && !field->IsNull()
                                     ? field->GetAsString()
                                     : FormatImportText(kMsgExcelRowNo, {std::to_string(i + 1)});
        Log_->AddImportError(code, message);
    });
    LogStrategyNotes();
}

void TLumo4ImportFromExcelImpl::LogStrategyNotes() {
    ComPtr<ICustomerInfos> notes = Strategy->GetCustomerInfos();
    if (!notes) return;
    for (int i = 0; i < notes->GetCount(); ++i) {
        ComPtr<ICustomerInfo> note = notes->GetItem(i);
        Log_->AddImportError(note->GetItemText(), note->GetMessage());
    }
}

void TLumo4ImportFromExcelImpl::LogUnmatchedBQItems(IKiroModel* resultModel) {
    ComPtr<IKiroTable> matched = GetBQItemTable(resultModel);
    IKiroTable* table = ImportTable();
    const TRecordTypeReader recordType(table);
    for (int i = 0; i < table->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> record = table->GetRecord(i);
        if (matched && matched->FindRecord(record->GetID())) continue;
        if (SameTextAscii(recordType(record.Get()), "Item")) Log_->AddNotMatchedBQItem(record.Get());
    }
}
