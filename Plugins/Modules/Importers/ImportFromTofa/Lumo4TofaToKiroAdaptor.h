#pragma once
// The takeoff adaptor: the one object the takeoff dialog works through. It
// owns the preview model, opens a takeoff file as a data source, holds the
// estimation type of the open project and imports the ticked preview rows.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ComObject.h"
#include "KiroIntf.h"
#include "Lumo4BuildPolicy.h"
#include "Lumo4EstiTypeIntf.h"
#include "Lumo4TofaBidIntf.h"
#include "Lumo4TofaBidIntfImpl.h"
#include "PavoIntf.h"
#include "TofaDataSetInfoCreator.h"

struct ILumo4TofaToKiroAdaptor : IUnknown {
    LUMO4_INTERFACE(ILumo4TofaToKiroAdaptor, IUnknown, "{EF6B0B4B-2801-450E-ACE7-A518CBAF97B8}");
    // Opens a ".Tofa9" as a packed project, any other file through the
    // takeoff server, with a fresh preview.
    virtual void Open(const std::string& FileName) = 0;
    // The source's bid mode; 0 while no source is open.
    virtual std::uint8_t BidMode() = 0;
    // The open project's "EstiType" (1, 2 or 3).
    virtual std::uint8_t GetEstiType() = 0;
    // Checks the source; when it passes, fills and compares the preview.
    virtual bool CheckSource() = 0;
    virtual ComPtr<IKiroModel> GetTempModel() = 0;
    virtual ComPtr<IKiroTable> GetMainTable() = 0;
    virtual ComPtr<IKiroTable> GetMeasureTable() = 0;
    virtual bool GetIsSameFile() = 0;
    // Ticks exactly the preview rows that changed since the previous import.
    virtual void SetCheckedByUpdateMode() = 0;
    virtual void Compare() = 0;
    virtual int GetCount() = 0;
    // Imports the ticked rows and records the file's identity, all or nothing.
    virtual void ImportChecked(const TTofaProgress& Progress) = 0;
};

// Makes the adaptor's estimation type (the factory's choice by default).
using TEstiTypeMaker = std::function<ComPtr<ILumo4EstiTypeIntf>(const ComPtr<IPavoExtension>& Ext)>;

class TLumo4TofaToKiroAdaptor final : public ComObject<ILumo4TofaToKiroAdaptor> {
public:
    // Loads the takeoff server's library now, then the preview template; the
    // project must be open and priced 1, 2 or 3.
    TLumo4TofaToKiroAdaptor(ComPtr<IPavoExtension> Ext, const TLumo4BuildPolicy& Policy,
                            TEstiTypeMaker MakeEstiType = {});
    ~TLumo4TofaToKiroAdaptor() override;

    void Open(const std::string& FileName) override;
    std::uint8_t BidMode() override;
    std::uint8_t GetEstiType() override;
    bool CheckSource() override;
    ComPtr<IKiroModel> GetTempModel() override { return TempModel; }
    ComPtr<IKiroTable> GetMainTable() override;
    ComPtr<IKiroTable> GetMeasureTable() override;
    bool GetIsSameFile() override { return IsSameFile; }
    void SetCheckedByUpdateMode() override;
    void Compare() override;
    int GetCount() override;
    void ImportChecked(const TTofaProgress& Progress) override;

private:
    void LoadTempModel();
    ITofaBidIntf* RequireBid();

    ComPtr<IPavoExtension> Ext;
    const TLumo4BuildPolicy& Policy;
    ComPtr<IKiroModel> ProjectModel;
    bool IsSameFile = false;
    ComPtr<IKiroModel> TempModel;
    ComPtr<ITofaDataSetIntf> DataSetIntf;
    std::unique_ptr<TTofaDataSetInfoCreator> Creator;
    ComPtr<ITofaBidIntf> Bid;
    ComPtr<ILumo4EstiTypeIntf> EstiType;
};

// Whether a file is a packed takeoff project: its extension is ".Tofa9",
// without regard to case.
bool IsPackedTofaFile(const std::string& FileName);

// A packed takeoff project's model and the folder it was unpacked into.
struct TUnpackedProject {
    ComPtr<IKiroModel> Model;
    std::unique_ptr<TUnpackedFolder> Folder;
};

// Unpacks a packed takeoff project into a new folder "Temp/{GUID}" of the
// program folder and loads its model "LumoIntf.Kiro"; the folder goes when
// the result's Folder does. A folder that cannot be made is the file
// system's error; an archive that cannot be unpacked or a model that cannot
// be loaded is "未知的文件格式。" with the cause on the next line, and the
// folder is removed again.
TUnpackedProject UnpackPlatformFile(IPavoExtension* Ext, const std::string& FileName);

// Opens `FileName` as the adaptor does: a packed project, or a new server
// object of `Creator` connected to the file (kept in `DataSetIntf`, also when
// the connection fails with "连接Tofa数据库文件失败").
ComPtr<ITofaBidIntf> OpenTofaSource(const ComPtr<IPavoExtension>& Ext, TTofaDataSetInfoCreator& Creator,
                                    const std::string& FileName, ComPtr<ITofaDataSetIntf>& DataSetIntf);

// The open project's pricing mode "EstiType": 1, 2 or 3, else "无此计价模式".
std::uint8_t ProjectEstiType(IKiroModel* ProjectModel);

// Class-level operations only.
class TTofaToLumo4IntfFactory {
public:
    TTofaToLumo4IntfFactory() = delete;
    static ComPtr<ILumo4TofaToKiroAdaptor> CreateAdaptor(ComPtr<IPavoExtension> Ext, const TLumo4BuildPolicy& Policy);
    // By "EstiType": 1 the bill-item type, 2 and 3 the norm-item type.
    static ComPtr<ILumo4EstiTypeIntf> CreateEstiType(ComPtr<IPavoExtension> Ext, const TLumo4BuildPolicy& Policy);
    // A server source by the server's bid mode 0 to 3 when DataSetIntf is
    // given, else the packed-project source of PlatformModel, which owns the
    // folder it was unpacked into.
    static ComPtr<ITofaBidIntf> CreateBid(ComPtr<IPavoExtension> Ext, ComPtr<ITofaDataSetIntf> DataSetIntf,
                                          ComPtr<IKiroModel> PlatformModel,
                                          std::unique_ptr<TUnpackedFolder> Folder = {});
};
