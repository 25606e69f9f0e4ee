#pragma once
// The takeoff import command: shows the takeoff import dialog.

#include "ComObject.h"
#include "IImportExecutor.h"
#include "Lumo4BuildPolicy.h"
#include "PavoIntf.h"

// The text shown when the dialog cannot be made (no takeoff server, no
// pricing mode): the failure and its reason.
inline constexpr const char* kTofaDialogFailed = "导入Tofa文件失败!\n\r详细信息: %s";

class TLumo4ImportFormTofaImpl final : public ComObject<IImportExecutor> {
public:
    TLumo4ImportFormTofaImpl(ComPtr<IPavoExtension> Ext, const TLumo4BuildPolicy& Policy);
    // Shows the dialog modally; `Kind` is not used. Ends with the host's
    // IgnoreLogRemark in every case.
    void Execute(std::int32_t Kind) override;

private:
    ComPtr<IPavoExtension> Ext;
    const TLumo4BuildPolicy& Policy;
};
