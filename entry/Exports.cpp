// The module's only way in: the exported factory functions. Each creates one
// new object per call and keeps no state of its own.

#include "Lumo4ImportOwnerDocumentImpl.h"
#include "ModuleExport.h"

LUMO4_EXPORT HRESULT GetOwnerDocumentImpl(IUnknown** result, IPavoExtension* ext) {
    return RunFactory(result, ext, [](const ComPtr<IPavoExtension>& e) {
        return NewCommand<TLumo4ImportOwnerDocumentImpl>(e);
    });
}
