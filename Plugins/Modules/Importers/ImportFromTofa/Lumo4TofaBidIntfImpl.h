#pragma once
// The data sources, one class per bid mode of the takeoff server and one
// for a packed project, and the record routines of the takeoff import.

#include <memory>
#include <string>
#include <vector>

#include "ComObject.h"
#include "KiroEngine.h"
#include "Lumo4TofaBidIntf.h"
#include "PavoIntf.h"
#include "TofaIntf_TLB.h"

// The server's bid mode, refused with "无此标书模式" unless it is 0 to 3.
std::uint8_t CheckedServerBidMode(ITofaDataSetIntf* DataSetIntf);

class TTofaBidIntfImpl : public ComObject<ITofaBidIntf> {
public:
    bool IsProjectEmpty() override;
    std::uint8_t BidMode() override;
    std::int64_t GetNormDBID() override;
    std::int64_t GetBQDBID() override;
    std::string GetProjectGUID() override;
    bool IsPlatformFile() final { return IsPlatformFile_; }
    ComPtr<IKiroModel> GetPlatformModel() final { return PlatformModel; }
    void LoadBillItems(TClientDataSet* DataSet) final;
    void LoadBillWorkItems(TClientDataSet* DataSet) final;
    void LoadBillItemAttrs(TClientDataSet* DataSet) final;
    void LoadNormItems(TClientDataSet* DataSet) override;
    void LoadWorkItemNormItemSums(TClientDataSet* DataSet) final;

protected:
    // A server source: keeps the server object and reads its project
    // information at once.
    TTofaBidIntfImpl(ComPtr<IPavoExtension> ext, ComPtr<ITofaDataSetIntf> dataSetIntf);
    // A packed-project source: only the model.
    explicit TTofaBidIntfImpl(ComPtr<IKiroModel> Model);
    ~TTofaBidIntfImpl() override;

    using TPacketGetter = HRESULT (ITofaDataSetIntf::*)(IDataPacket**);
    // Opens DataSet on the server's packet of `get`. Each packet is asked
    // for and read once per source and kept: the server opens its file as
    // unchanging, so a second request would give the same rows.
    void LoadPacket(TClientDataSet* DataSet, TPacketGetter get);
    // Whether the packet of bill items (or, overridden, norm items) has no row.
    bool PacketIsEmpty(void (TTofaBidIntfImpl::*load)(TClientDataSet*));

private:
    // "ProjInfoVal" at the first row whose "ProjInfoCode" is `code` (without
    // regard to case); none when there is no such row or its value is null.
    const TField* FindProjInfo(const char* code);

    struct TKeptPacket {
        TPacketGetter get;
        std::unique_ptr<TClientDataSet> rows;
    };

    std::unique_ptr<TClientDataSet> ProjInfo;
    std::vector<TKeptPacket> KeptPackets;
    bool IsPlatformFile_ = false;
    ComPtr<IKiroModel> PlatformModel;
    ComPtr<IPavoExtension> Ext;
    ComPtr<ITofaDataSetIntf> DataSetIntf;
};

class TTofaBidIntfInvite final : public TTofaBidIntfImpl {
public:
    TTofaBidIntfInvite(ComPtr<IPavoExtension> ext, ComPtr<ITofaDataSetIntf> dataSetIntf)
        : TTofaBidIntfImpl(std::move(ext), std::move(dataSetIntf)) {}
};

class TTofaBidIntfBid final : public TTofaBidIntfImpl {
public:
    TTofaBidIntfBid(ComPtr<IPavoExtension> ext, ComPtr<ITofaDataSetIntf> dataSetIntf)
        : TTofaBidIntfImpl(std::move(ext), std::move(dataSetIntf)) {}
};

// Norm mode: the norm items are the server's plain norm-item list, and they
// decide whether the project is empty.
class TTofaBidIntfNorm final : public TTofaBidIntfImpl {
public:
    TTofaBidIntfNorm(ComPtr<IPavoExtension> ext, ComPtr<ITofaDataSetIntf> dataSetIntf)
        : TTofaBidIntfImpl(std::move(ext), std::move(dataSetIntf)) {}
    // A failure reads "工程文件可能为空或已经损坏", its cause on the next line.
    bool IsProjectEmpty() override;
    void LoadNormItems(TClientDataSet* DataSet) override;
};

class TTofaBidIntfStardard final : public TTofaBidIntfImpl {
public:
    TTofaBidIntfStardard(ComPtr<IPavoExtension> ext, ComPtr<ITofaDataSetIntf> dataSetIntf)
        : TTofaBidIntfImpl(std::move(ext), std::move(dataSetIntf)) {}
};

// The folder a packed project was unpacked into, removed with everything
// in it when it goes.
class TUnpackedFolder {
public:
    explicit TUnpackedFolder(std::string Path) : Path_(std::move(Path)) {}
    ~TUnpackedFolder();
    TUnpackedFolder(const TUnpackedFolder&) = delete;
    TUnpackedFolder& operator=(const TUnpackedFolder&) = delete;
    const std::string& Path() const { return Path_; }

private:
    std::string Path_;
};

// A packed ".Tofa9" project: every answer comes from the property table
// "Option" of the model's database "Option", which must exist. The folder it
// was unpacked into (if given) lives as long as the source, and goes also
// when the source cannot be made.
class TNuvaBidIntf final : public TTofaBidIntfImpl {
public:
    TNuvaBidIntf(ComPtr<IPavoExtension> Ext, ComPtr<IKiroModel> Model, std::unique_ptr<TUnpackedFolder> Folder = {});
    bool IsProjectEmpty() override { return false; }
    // 2 (norm) when "EstiStyle" is 3, else 3 (standard).
    std::uint8_t BidMode() override;
    // "NormDBID", "BQDBID"; -1 when missing or null.
    std::int64_t GetNormDBID() override;
    std::int64_t GetBQDBID() override;
    // "FileID"; empty when missing or null.
    std::string GetProjectGUID() override;

private:
    std::int64_t IntegerOption(const char* name);
    ComPtr<IKiroPropTable> OptionTable;
    std::unique_ptr<TUnpackedFolder> Folder;
};

// The identifiers of the records, in the list's order.
std::vector<std::int64_t> GetRecordIDList(IKiroView* Records);
std::vector<std::int64_t> GetRecordIDList(const TKiroRecordList& Records);

// Copies into `Dest` the fields of `Source` of the same name: every field of
// Dest when `FieldNames` is empty, else the listed ones Dest has. Key and
// link fields are skipped; a value field takes the value, a calculated one
// the integer, an expression field the source's text as its expression. A
// field that fails to copy is left and the next one follows.
void CopyFieldValues(IKiroRecord* Dest, IKiroRecord* Source, const std::vector<std::string>& FieldNames);
void CopyAllFieldValues(IKiroRecord* Dest, IKiroRecord* Source);
