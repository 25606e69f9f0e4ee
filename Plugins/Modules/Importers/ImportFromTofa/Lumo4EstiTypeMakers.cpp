// The factory's two estimation types.
#include "Lumo4EstiIsBQItemType.h"
#include "Lumo4EstiIsNormItemType.h"
#include "Lumo4EstiTypeIntf.h"

// The temporary made by MakeCom lives until the end of the return statement, so the pointer from
// Get() is still valid while the interface ComPtr is built from it.
ComPtr<ILumo4EstiTypeIntf> NewLumo4EstiIsBQItemType(ComPtr<IPavoExtension> Ext, const TLumo4BuildPolicy& Policy) {
    return ComPtr<ILumo4EstiTypeIntf>(MakeCom<TLumo4EstiIsBQItemType>(std::move(Ext), Policy).Get());
}

ComPtr<ILumo4EstiTypeIntf> NewLumo4EstiIsNormItemType(ComPtr<IPavoExtension> Ext, const TLumo4BuildPolicy& Policy) {
    return ComPtr<ILumo4EstiTypeIntf>(MakeCom<TLumo4EstiIsNormItemType>(std::move(Ext), Policy).Get());
}
