/*
 * Carries a takeoff import from opening the file to writing the project. The file's extension
 * selects a packed project, unpacked into a temporary folder, or a server connection, and both end
 * in the factory that makes the bid source. Checking then fills a preview model from that source
 * and compares it, and importing hands the preview to the estimation type inside one transaction.
 * That type is settled at construction, by default from the open project's pricing mode. Open must
 * succeed before CheckSource or ImportChecked, which refuse to run without a source.
 */
#include "Lumo4TofaToKiroAdaptor.h"

#include <filesystem>

#include "Lumo4CallFlags.h"
#include "CodePage.h"
#include "ComError.h"
#include "KiroTransaction.h"
#include "Lumo4Common.h"
#include "Lumo4TofaBidIntfImpl.h"
#include "Lumo4TofaErrors.h"
#include "Lumo4ZipFile.h"
#include "PavoHost.h"
#include "VelaPaths.h"

namespace fs = std::filesystem;

bool IsPackedTofaFile(const std::string& FileName) { return KiroSameText(ExtractFileExt(FileName), ".Tofa9"); }

TUnpackedProject UnpackPlatformFile(IPavoExtension* Ext, const std::string& FileName) {
    // Checked before the folder is created, so a wrong file name leaves nothing on disk.
    if (!FileExists(FileName))
        throw ELumo4TofaError(std::string(kUnknownFileFormat) + "\nThe file \"" + FileName + "\" does not exist");
    // A new identifier for each call keeps the files of two unpacked projects apart.
    const fs::path folder = fs::path(GetExePath()) / "Temp" / CreateGUID().ToString();
    const fs::path modelPath = folder / kPackedModelName;
    fs::create_directories(folder);
    // The folder has an owner before anything is unpacked into it. If unpacking or loading throws,
    // unwinding removes it with whatever was already written.
    TUnpackedProject unpacked{nullptr, std::make_unique<TUnpackedFolder>(folder.string())};
    try {
        GetZipFileOperator(Ext->Registry().Get())->UnpackFile(folder.string(), FileName, false);
        unpacked.Model = LoadKiroModel(modelPath.string(), kWritable, kExclusive);
    } catch (const std::exception& e) {
        throw ELumo4TofaError(std::string(kUnknownFileFormat) + "\n" + e.what());
    }
    return unpacked;
}

ComPtr<ITofaBidIntf> OpenTofaSource(const ComPtr<IPavoExtension>& Ext, TTofaDataSetInfoCreator& Creator,
                                    const std::string& FileName, ComPtr<ITofaDataSetIntf>& DataSetIntf) {
    // This branch leaves DataSetIntf untouched. Open has emptied it beforehand, so it stays empty
    // for a packed project.
    if (IsPackedTofaFile(FileName)) {
        TUnpackedProject unpacked = UnpackPlatformFile(Ext.Get(), FileName);
        return TTofaToLumo4IntfFactory::CreateBid(Ext, nullptr, std::move(unpacked.Model), std::move(unpacked.Folder));
    }
    DataSetIntf = Creator.GetDataSetIntf();
    std::int16_t connected = 0;
    // The call can fail in two ways: an error status, thrown by OleCheck, or a successful call
    // that leaves `connected` at 0, refused on the next line. The converted name is a temporary
    // that lives until the call returns.
    OleCheck(DataSetIntf->DBConnect(Utf8ToUtf16(FileName).c_str(), &connected));
    if (!connected) throw ELumo4TofaError(kConnectTofaFailed);
    return TTofaToLumo4IntfFactory::CreateBid(Ext, DataSetIntf, nullptr);
}

std::uint8_t ProjectEstiType(IKiroModel* ProjectModel) { return ProjectPricingMode(ProjectModel, kNoSuchEstiType); }

namespace {

ComPtr<IKiroModel> OpenProjectModel(IPavoExtension* Ext) { return RequireOpenProject(Ext); }

// Ticks each record whose update mode is not 0 (new or changed) and unticks
// the others.
void SetCheckedByField(IKiroModel* model, const char* tableName, const char* fieldName) {
    ComPtr<IKiroTable> table = FindTable(model, tableName);
    LUMO4_CHECK(table);
    for (int i = 0; i < table->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> record = table->GetRecord(i);
        record->SetAsBoolean("IsChecked", record->GetAsInteger(fieldName) != 0);
    }
}

}  // namespace

TLumo4TofaToKiroAdaptor::TLumo4TofaToKiroAdaptor(ComPtr<IPavoExtension> Ext_, const TLumo4BuildPolicy& Policy_,
                                                 TEstiTypeMaker MakeEstiType)
    : Ext(std::move(Ext_)), Policy(Policy_) {
    LUMO4_CHECK(Ext);
    Creator = std::make_unique<TTofaDataSetInfoCreator>("");
    LoadTempModel();
    ProjectModel = OpenProjectModel(Ext.Get());
    // A maker given by the caller replaces the factory's choice; without one the project's pricing
    // mode decides.
    EstiType = MakeEstiType ? MakeEstiType(Ext) : TTofaToLumo4IntfFactory::CreateEstiType(Ext, Policy);
    LUMO4_CHECK(EstiType);
}

TLumo4TofaToKiroAdaptor::~TLumo4TofaToKiroAdaptor() {
    // Everything the server made goes before its library is unloaded.
    Bid.Reset();
    EstiType.Reset();
    DataSetIntf.Reset();
    Creator.reset();
}

void TLumo4TofaToKiroAdaptor::LoadTempModel() {
    TempModel = LoadKiroModel(GetKiroFilePathName(Ext.Get(), "Kiro", "TempKiro.Kiro"), kWritable, kExclusive);
}

ITofaBidIntf* TLumo4TofaToKiroAdaptor::RequireBid() {
    if (!Bid) throw ELumo4TofaError(kNoOpenTofaFile);
    return Bid.Get();
}

void TLumo4TofaToKiroAdaptor::Open(const std::string& FileName) {
    // A fresh preview drops the rows filled from an earlier file. The old source is released
    // before the new one is opened, so after a failed opening Bid is empty and RequireBid refuses
    // further steps.
    LoadTempModel();
    DataSetIntf.Reset();
    Bid.Reset();
    Bid = OpenTofaSource(Ext, *Creator, FileName, DataSetIntf);
}

std::uint8_t TLumo4TofaToKiroAdaptor::BidMode() { return Bid ? Bid->BidMode() : 0; }

std::uint8_t TLumo4TofaToKiroAdaptor::GetEstiType() { return ProjectEstiType(ProjectModel.Get()); }

bool TLumo4TofaToKiroAdaptor::CheckSource() {
    ITofaBidIntf* bid = RequireBid();
    const bool ok = EstiType->Check(bid);
    // Taken over even when the check fails, so IsSameFile reflects the latest check.
    IsSameFile = EstiType->GetIsSameFile();
    if (ok) {
        // The order matters: comparing needs the filled rows, and the ticks are read from the
        // update modes, so they come last. For a different file the ticks stay as filling and
        // comparing left them.
        EstiType->FillItems(TempModel.Get(), bid);
        EstiType->FillMeasureItems(TempModel.Get(), bid);
        Compare();
        if (IsSameFile) SetCheckedByUpdateMode();
    }
    return ok;
}

ComPtr<IKiroTable> TLumo4TofaToKiroAdaptor::GetMainTable() { return EstiType->GetMainTable(TempModel.Get()); }

ComPtr<IKiroTable> TLumo4TofaToKiroAdaptor::GetMeasureTable() { return FindTable(TempModel.Get(), "CSXM:MeasureItem"); }

void TLumo4TofaToKiroAdaptor::SetCheckedByUpdateMode() {
    IKiroModel* preview = TempModel.Get();
    // The pricing mode decides which preview tables carry ticks: four in a bill project, otherwise
    // only the norm items.
    if (EstiType->GetEstiType() == kPricingModeBQ) {
        SetCheckedByField(preview, "FBFX:BQItem", "UpdateMode");
        SetCheckedByField(preview, "CSXM:MeasureItem", "UpdateMode");
        // In a bill project this table's ticks follow "NormItemUpdateMode"; in the other branch
        // the same table is read by "UpdateMode".
        SetCheckedByField(preview, "FBFX:NormItem", "NormItemUpdateMode");
        SetCheckedByField(preview, "CSXM:NormItem", "UpdateMode");
    } else {
        SetCheckedByField(preview, "FBFX:NormItem", "UpdateMode");
    }
}

void TLumo4TofaToKiroAdaptor::Compare() { EstiType->Compare(TempModel.Get(), RequireBid()); }

int TLumo4TofaToKiroAdaptor::GetCount() { return EstiType->GetCount(); }

void TLumo4TofaToKiroAdaptor::ImportChecked(const TTofaProgress& Progress) {
    // Required before the guard and the transaction, so a missing source is refused while the
    // project is still untouched.
    ITofaBidIntf* bid = RequireBid();
    IKiroModel* project = ProjectModel.Get();
    // Declared outside the transaction, so it lasts until the transaction has been committed or
    // undone.
    TKiroUpdateGuard update(project);
    // The file's identity is recorded only with an import that ran to its
    // end; a failure undoes both, so importing again writes once.
    RunInTransaction(project, [&] {
        // Receives the preview and not the source, so CheckSource must have filled the preview
        // first.
        EstiType->Execute(TempModel.Get(), Progress);
        EstiType->SaveTofaFileID(bid->GetProjectGUID());
    });
}

ComPtr<ILumo4TofaToKiroAdaptor> TTofaToLumo4IntfFactory::CreateAdaptor(ComPtr<IPavoExtension> Ext,
                                                                       const TLumo4BuildPolicy& Policy) {
    // The temporary from MakeCom holds the object until the interface pointer has its own
    // reference.
    return ComPtr<ILumo4TofaToKiroAdaptor>(MakeCom<TLumo4TofaToKiroAdaptor>(std::move(Ext), Policy).Get());
}

ComPtr<ILumo4EstiTypeIntf> TTofaToLumo4IntfFactory::CreateEstiType(ComPtr<IPavoExtension> Ext,
                                                                  const TLumo4BuildPolicy& Policy) {
    const std::uint8_t mode = ProjectEstiType(OpenProjectModel(Ext.Get()).Get());
    // Only the bill mode is tested; any other mode returned gets the norm-item type.
    if (mode == kPricingModeBQ) return NewLumo4EstiIsBQItemType(std::move(Ext), Policy);
    return NewLumo4EstiIsNormItemType(std::move(Ext), Policy);
}

ComPtr<ITofaBidIntf> TTofaToLumo4IntfFactory::CreateBid(ComPtr<IPavoExtension> Ext,
                                                        ComPtr<ITofaDataSetIntf> DataSetIntf,
                                                        ComPtr<IKiroModel> PlatformModel,
                                                        std::unique_ptr<TUnpackedFolder> Folder) {
    // The absence of a server object is what selects a packed source, and the model is then
    // mandatory. `Folder` is used only on this path.
    if (!DataSetIntf) {
        LUMO4_CHECK(PlatformModel);
        return ComPtr<ITofaBidIntf>(
            MakeCom<TNuvaBidIntf>(std::move(Ext), std::move(PlatformModel), std::move(Folder)).Get());
    }
    // The mode is validated here, before DataSetIntf is moved into a source. A mode of 4 throws
    // instead of reaching the switch, so `default` stands for 3, the standard mode, alone.
    switch (CheckedServerBidMode(DataSetIntf.Get())) {
        case kBidModeInvitation: return ComPtr<ITofaBidIntf>(MakeCom<TTofaBidIntfInvite>(std::move(Ext), std::move(DataSetIntf)).Get());
        case kBidModeBid: return ComPtr<ITofaBidIntf>(MakeCom<TTofaBidIntfBid>(std::move(Ext), std::move(DataSetIntf)).Get());
        case kBidModeNorm: return ComPtr<ITofaBidIntf>(MakeCom<TTofaBidIntfNorm>(std::move(Ext), std::move(DataSetIntf)).Get());
        default:
            return ComPtr<ITofaBidIntf>(MakeCom<TTofaBidIntfStardard>(std::move(Ext), std::move(DataSetIntf)).Get());
    }
}
