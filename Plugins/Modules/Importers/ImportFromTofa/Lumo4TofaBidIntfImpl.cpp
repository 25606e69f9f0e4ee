/*
 * Two kinds of takeoff source answer through one interface here. A server source turns the
 * server's packets into client datasets, and a packed source reads the model's option table.
 * Server packets pass through LoadPacket, which keeps the first copy and opens the caller's
 * dataset as a clone of it, so repeated loads and emptiness tests share one read. The project
 * information is loaded at construction, because the library and identity queries look their
 * values up in it. The record routines at the end belong to no source; they list identifiers and
 * copy fields by name.
 */
#include "Lumo4TofaBidIntfImpl.h"

#include <filesystem>

#include "ComError.h"
#include "Lumo4TofaErrors.h"

std::uint8_t CheckedServerBidMode(ITofaDataSetIntf* DataSetIntf) {
    LUMO4_CHECK(DataSetIntf != nullptr);
    std::int32_t mode = 0;
    OleCheck(DataSetIntf->GetBidMode(&mode));
    // Checked before narrowing: 256 must not pass as 0, nor 4 as a packed
    // project that has no model.
    if (mode < kBidModeInvitation || mode > kBidModeStandard) throw ELumo4TofaError(kNoSuchBidMode);
    // The range check leaves only 0 to 3, so the cast loses nothing; 256 or -1 has already thrown.
    return static_cast<std::uint8_t>(mode);
}

TTofaBidIntfImpl::TTofaBidIntfImpl(ComPtr<IPavoExtension> ext, ComPtr<ITofaDataSetIntf> dataSetIntf)
    : Ext(std::move(ext)), DataSetIntf(std::move(dataSetIntf)) {
    // Tests the member, since the parameter has been moved from. Without the test a null server
    // object would reach LoadPacket and be reported as a packed project.
    LUMO4_CHECK(DataSetIntf);
    ProjInfo = std::make_unique<TClientDataSet>();
    LoadPacket(ProjInfo.get(), &ITofaDataSetIntf::GetProjInfo);
}

TTofaBidIntfImpl::TTofaBidIntfImpl(ComPtr<IKiroModel> Model) : IsPlatformFile_(true), PlatformModel(std::move(Model)) {}

TTofaBidIntfImpl::~TTofaBidIntfImpl() {
    // The order is deliberate: the clone goes first, then the kept rows, then the server object
    // that supplied them. Left to member destruction, DataSetIntf, declared last, would be
    // released before the datasets.
    ProjInfo.reset();
    KeptPackets.clear();
    DataSetIntf.Reset();
    PlatformModel.Reset();
}

void TTofaBidIntfImpl::LoadPacket(TClientDataSet* DataSet, TPacketGetter get) {
    LUMO4_CHECK(DataSet != nullptr);
    if (!DataSetIntf) throw std::logic_error("A packed takeoff project has no data packets; its platform model is read instead");
    // The getter's member pointer is the key. Outside norm mode LoadNormItems and
    // LoadWorkItemNormItemSums name the same getter, so the second of them is served from the rows
    // of the first.
    for (const TKeptPacket& kept : KeptPackets)
        if (kept.get == get) return DataSet->CloneCursor(*kept.rows);
    IDataPacket* raw = nullptr;
    const HRESULT status = (DataSetIntf.Get()->*get)(&raw);
    // Attached before the status is checked, so that a packet handed out along with a failure code
    // is still released when OleCheck throws.
    ComPtr<IDataPacket> packet = ComPtr<IDataPacket>::Attach(raw);
    OleCheck(status);
    auto rows = std::make_unique<TClientDataSet>();
    try {
        rows->SetData(packet);
    } catch (...) {
        // Closes the caller's dataset so that it does not stay open on rows of an earlier load
        // when the new packet cannot be read.
        DataSet->Close();
        throw;
    }
    DataSet->CloneCursor(*rows);
    // Kept only after reading and cloning succeeded, so a failed load is asked for again next
    // time. The rows sit behind a pointer: when the vector grows, the dataset itself does not
    // move.
    KeptPackets.push_back({get, std::move(rows)});
}

// `load` points to a virtual method, so the call reaches the override of the actual source. The
// packet it reads stays in KeptPackets, and a later load of the same items costs no second
// request.
bool TTofaBidIntfImpl::PacketIsEmpty(void (TTofaBidIntfImpl::*load)(TClientDataSet*)) {
    TClientDataSet data;
    (this->*load)(&data);
    return data.IsEmpty();
}

bool TTofaBidIntfImpl::IsProjectEmpty() { return PacketIsEmpty(&TTofaBidIntfImpl::LoadBillItems); }

std::uint8_t TTofaBidIntfImpl::BidMode() { return CheckedServerBidMode(DataSetIntf.Get()); }

const TField* TTofaBidIntfImpl::FindProjInfo(const char* code) {
    // Locate moves ProjInfo to the row found, and the returned field reads from that row. Callers
    // must therefore take the value before the next lookup. A packed source has no ProjInfo and
    // gets null here.
    if (!ProjInfo || !ProjInfo->Active() || !ProjInfo->Locate("ProjInfoCode", code)) return nullptr;
    const TField& value = ProjInfo->FieldByName("ProjInfoVal");
    return value.IsNull() ? nullptr : &value;
}

std::int64_t TTofaBidIntfImpl::GetNormDBID() {
    const TField* id = FindProjInfo("DEKID");
    return id ? id->AsInteger() : -1;
}

std::int64_t TTofaBidIntfImpl::GetBQDBID() {
    const TField* id = FindProjInfo("QDKID");
    return id ? id->AsInteger() : -1;
}

std::string TTofaBidIntfImpl::GetProjectGUID() {
    const TField* guid = FindProjInfo("GUID");
    return guid ? guid->AsString() : std::string();
}

void TTofaBidIntfImpl::LoadBillItems(TClientDataSet* DataSet) { LoadPacket(DataSet, &ITofaDataSetIntf::GetBillItem); }
void TTofaBidIntfImpl::LoadBillWorkItems(TClientDataSet* DataSet) {
    LoadPacket(DataSet, &ITofaDataSetIntf::GetBillWorkItem);
}
void TTofaBidIntfImpl::LoadBillItemAttrs(TClientDataSet* DataSet) {
    LoadPacket(DataSet, &ITofaDataSetIntf::GetBillItemAttr);
}
// Outside norm mode the norm items are the sums per work item.
void TTofaBidIntfImpl::LoadNormItems(TClientDataSet* DataSet) {
    LoadPacket(DataSet, &ITofaDataSetIntf::GetWorkItemNormItemSum);
}
void TTofaBidIntfImpl::LoadWorkItemNormItemSums(TClientDataSet* DataSet) {
    LoadPacket(DataSet, &ITofaDataSetIntf::GetWorkItemNormItemSum);
}

void TTofaBidIntfNorm::LoadNormItems(TClientDataSet* DataSet) { LoadPacket(DataSet, &ITofaDataSetIntf::GetNormItem); }

bool TTofaBidIntfNorm::IsProjectEmpty() {
    try {
        // Names the base method, but the virtual call lands in this class's LoadNormItems, so the
        // plain norm-item list is tested and not the sums per work item.
        return PacketIsEmpty(&TTofaBidIntfImpl::LoadNormItems);
    } catch (const std::exception& e) {
        throw ELumo4TofaError(std::string(kProjectEmptyOrDamaged) + "\n" + e.what());
    }
}

namespace {

ComPtr<IKiroPropTable> PackedOptionTable(IKiroModel* model) {
    // Each step passes an empty pointer on, so a missing model, database or table, or a table that
    // is no property table, ends in the same error below.
    ComPtr<IKiroDatabase> db = model ? model->FindDatabase("Option") : ComPtr<IKiroDatabase>();
    ComPtr<IKiroTable> table = db ? db->FindTable("Option") : ComPtr<IKiroTable>();
    ComPtr<IKiroPropTable> options = table ? table.As<IKiroPropTable>() : ComPtr<IKiroPropTable>();
    if (!options) throw ELumo4TofaError(kMissingOptionTable);
    return options;
}

}  // namespace

TUnpackedFolder::~TUnpackedFolder() {
    std::error_code ignored;
    // The overload with an error code is needed because an exception leaving a destructor ends the
    // program. A folder that cannot be removed is left on disk.
    std::filesystem::remove_all(Path_, ignored);
}

TNuvaBidIntf::TNuvaBidIntf(ComPtr<IPavoExtension>, ComPtr<IKiroModel> Model, std::unique_ptr<TUnpackedFolder> Folder_)
    : TTofaBidIntfImpl(std::move(Model)), OptionTable(PackedOptionTable(GetPlatformModel().Get())),
      Folder(std::move(Folder_)) {}

std::int64_t TNuvaBidIntf::IntegerOption(const char* name) {
    // Missing and null both become -1, the interface's value for "not given", so callers need no
    // separate test.
    if (!OptionTable->HasProperty(name) || OptionTable->IsNull(name)) return -1;
    return OptionTable->GetAsInteger(name);
}

// A packed project of the norm style ("EstiStyle" 3) is in norm mode; any
// other, a missing option included, is a standard project.
std::uint8_t TNuvaBidIntf::BidMode() {
    constexpr std::int64_t kNormStyle = 3;
    return IntegerOption("EstiStyle") == kNormStyle ? kBidModeNorm : kBidModeStandard;
}
std::int64_t TNuvaBidIntf::GetNormDBID() { return IntegerOption("NormDBID"); }
std::int64_t TNuvaBidIntf::GetBQDBID() { return IntegerOption("BQDBID"); }

std::string TNuvaBidIntf::GetProjectGUID() {
    if (!OptionTable->HasProperty("FileID") || OptionTable->IsNull("FileID")) return "";
    return OptionTable->GetAsString("FileID");
}

std::vector<std::int64_t> GetRecordIDList(IKiroView* Records) {
    LUMO4_CHECK(Records != nullptr);
    std::vector<std::int64_t> ids;
    ids.reserve(static_cast<std::size_t>(Records->GetRecordCount()));
    for (int i = 0; i < Records->GetRecordCount(); ++i) ids.push_back(Records->GetRecord(i)->GetID());
    return ids;
}

std::vector<std::int64_t> GetRecordIDList(const TKiroRecordList& Records) {
    std::vector<std::int64_t> ids;
    ids.reserve(static_cast<std::size_t>(Records.Count()));
    for (int i = 0; i < Records.Count(); ++i) ids.push_back(Records.Items(i)->GetID());
    return ids;
}

namespace {

void CopyValue(IKiroField* to, IKiroField* from) {
    if (from->IsNull()) return to->SetNull();
    // Tested before the data type: an expression field hands over its number, not its expression
    // text, whatever type it declares.
    if (from->GetFieldKind() == fkExpression) return to->SetAsFloat(from->GetAsFloat());
    switch (from->GetDataType()) {
        case dtInteger: return to->SetAsInteger(from->GetAsInteger());
        case dtFloat: return to->SetAsFloat(from->GetAsFloat());
        case dtBoolean: return to->SetAsBoolean(from->GetAsBoolean());
        default: return to->SetAsString(from->GetAsString());
    }
}

void CopyField(IKiroField* to, IKiroRecord* Source) {
    const TKiroFieldKind kind = to->GetFieldKind();
    // The target's kind decides, not the source's. Writing a key or link would change the record's
    // identity or its relations.
    if (kind == fkKey || kind == fkLink) return;
    ComPtr<IKiroField> from = Source->FindField(to->GetName());
    if (!from) return;
    try {
        switch (kind) {
            case fkValue: CopyValue(to, from.Get()); break;
            case fkCalculated: to->SetAsInteger(from->GetAsInteger()); break;
            case fkExpression: to->SetExpression(from->GetAsString()); break;
            default: break;
        }
    } catch (const std::exception&) {
        // One field that cannot take the value does not stop the others.
    }
}

}  // namespace

void CopyFieldValues(IKiroRecord* Dest, IKiroRecord* Source, const std::vector<std::string>& FieldNames) {
    LUMO4_CHECK(Dest != nullptr && Source != nullptr);
    // An empty list means every field, so a caller that builds its list must not pass an empty one
    // to mean "copy nothing".
    if (FieldNames.empty()) {
        for (int i = 0; i < Dest->GetFieldCount(); ++i) CopyField(Dest->GetField(i).Get(), Source);
        return;
    }
    for (const std::string& name : FieldNames)
        if (ComPtr<IKiroField> to = Dest->FindField(name)) CopyField(to.Get(), Source);
}

void CopyAllFieldValues(IKiroRecord* Dest, IKiroRecord* Source) { CopyFieldValues(Dest, Source, {}); }
