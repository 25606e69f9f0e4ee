/*
 * Shows the identifier of the extension's module in a prompt, holding the extension from
 * construction on.
 */
#include "Lumo4ImportOwnerDocumentImpl.h"

#include <stdexcept>

#include "Lumo4CommandBoundary.h"
#include "VelaDialogs.h"

TLumo4ImportOwnerDocumentImpl::TLumo4ImportOwnerDocumentImpl(ComPtr<IPavoExtension> ext)
    : Ext(std::move(ext)) {}

void TLumo4ImportOwnerDocumentImpl::Execute(std::int32_t) {
    RunExecute(kCommandFailed, [&] {
        // A null extension and a null module end in the same error.
        ComPtr<IPavoModule> module = Ext ? Ext->Module() : nullptr;
        if (!module) throw std::runtime_error("The extension has no owning module");
        ShowPrompt(module->Identifier());
    });
}
