// The module's only way in: the exported factory functions. Each creates one
// new object per call and keeps no state of its own.

#include "Lumo4BuildPolicy.h"
#include "Lumo4ImportFromExcelImpl.h"
#include "Lumo4ImportFromTofaEventHandler.h"
#include "Lumo4ImportFromTofaImpl.h"
#include "Lumo4ImportOwnerDocumentImpl.h"
#include "Lumo4ImportLumoProjFile.h"
#include "Lumo4ImportProjFile.h"
#include "ModuleExport.h"

LUMO4_EXPORT HRESULT GetOwnerDocumentImpl(IUnknown** result, IPavoExtension* ext) {
    return RunFactory(result, ext, [](const ComPtr<IPavoExtension>& e) {
        return NewCommand<TLumo4ImportOwnerDocumentImpl>(e);
    });
}

// The four check events of the takeoff preview grids; each hands out the
// grid event handler interface of its base.
LUMO4_EXPORT HRESULT GetBQItemCheckEvent(IUnknown** result, IPavoExtension* ext) {
    return RunFactory(result, ext, [](const ComPtr<IPavoExtension>& e) { return NewCommand<TBQItemCheckEvent>(e); });
}

LUMO4_EXPORT HRESULT GetNormItemCheckEvent(IUnknown** result, IPavoExtension* ext) {
    return RunFactory(result, ext, [](const ComPtr<IPavoExtension>& e) { return NewCommand<TNormItemCheckEvent>(e); });
}

LUMO4_EXPORT HRESULT GetMeasureBQItemCheckEvent(IUnknown** result, IPavoExtension* ext) {
    return RunFactory(result, ext, [](const ComPtr<IPavoExtension>& e) { return NewCommand<TMeasureItemCheckEvent>(e); });
}

LUMO4_EXPORT HRESULT GetMeasureNormItemCheckEvent(IUnknown** result, IPavoExtension* ext) {
    return RunFactory(result, ext, [](const ComPtr<IPavoExtension>& e) { return NewCommand<TMeasureNormItemCheckEvent>(e); });
}

// The Excel import command, with the policy of the build it is linked in.
LUMO4_EXPORT HRESULT GetImportFromExcelImpl(IUnknown** result, IPavoExtension* ext) {
    return RunFactory(result, ext, [](const ComPtr<IPavoExtension>& e) {
        return NewCommand<TLumo4ImportFromExcelImpl>(e, Lumo4BuildPolicy());
    });
}

// The takeoff import: a takeoff project's bill, measure and norm items.
LUMO4_EXPORT HRESULT GetImportFromTofaImpl(IUnknown** result, IPavoExtension* ext) {
    return RunFactory(result, ext, [](const ComPtr<IPavoExtension>& e) {
        return NewCommand<TLumo4ImportFormTofaImpl>(e, Lumo4BuildPolicy());
    });
}

// The same-kind project import: another project file of the open project's
// kind copied into it.
LUMO4_EXPORT HRESULT GetImportProjFileImpl(IUnknown** result, IPavoExtension* ext) {
    return RunFactory(result, ext, [](const ComPtr<IPavoExtension>& e) {
        return NewCommand<TLumo4ImportProjFile>(e, Lumo4BuildPolicy());
    });
}

// The norm-item import: the norm items of another host project file replace
// the project's.
LUMO4_EXPORT HRESULT GetImportLumoProjFileImpl(IUnknown** result, IPavoExtension* ext) {
    return RunFactory(result, ext, [](const ComPtr<IPavoExtension>& e) {
        return NewCommand<TLumo4ImportLumoProjFile>(e, Lumo4BuildPolicy());
    });
}
