#include "Lumo4ImportFromTofaImpl.h"

#include <memory>

#include "Lumo4CommandBoundary.h"
#include "Lumo4ImportTofaForm.h"
#include "PavoHostCalls.h"

TLumo4ImportFormTofaImpl::TLumo4ImportFormTofaImpl(ComPtr<IPavoExtension> Ext_, const TLumo4BuildPolicy& Policy_)
    : Ext(std::move(Ext_)), Policy(Policy_) {}

void TLumo4ImportFormTofaImpl::Execute(std::int32_t) {
    // A dialog that cannot be made says why instead of ending silently.
    RunExecute(kTofaDialogFailed, [&] {
        auto form = std::make_unique<TLumo4ImportFromTofaForm>(Ext, Policy);
        form->ShowModal();
    });
    RunExecute(kTofaDialogFailed, [&] { IgnoreLogRemark(Ext->Registry().Get()); });
}
