// The estimation types are not part of the module yet: until they are, the
// factory's choice ends in this clear failure instead of a missing symbol.
#include "Lumo4EstiTypeIntf.h"
#include "Lumo4TofaErrors.h"

ComPtr<ILumo4EstiTypeIntf> NewLumo4EstiIsBQItemType(ComPtr<IPavoExtension>, const TLumo4BuildPolicy&) {
    throw ELumo4TofaError("The bill-item estimation type is not built yet");
}

ComPtr<ILumo4EstiTypeIntf> NewLumo4EstiIsNormItemType(ComPtr<IPavoExtension>, const TLumo4BuildPolicy&) {
    throw ELumo4TofaError("The norm-item estimation type is not built yet");
}
