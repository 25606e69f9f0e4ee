#pragma once
// The owner-document command: shows the identity of the extension's module.

#include "ComObject.h"
#include "IImportExecutor.h"
#include "PavoIntf.h"

class TLumo4ImportOwnerDocumentImpl final : public ComObject<IImportExecutor> {
public:
    explicit TLumo4ImportOwnerDocumentImpl(ComPtr<IPavoExtension> ext);
    // Shows the owning module's identifier text in a prompt; `kind` is not used.
    void Execute(std::int32_t kind) override;

private:
    ComPtr<IPavoExtension> Ext;
};
