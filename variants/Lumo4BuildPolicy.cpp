#include "Lumo4BuildPolicy.h"

const TLumo4BuildPolicy& FirstBuildPolicy() {
    static const TLumo4BuildPolicy policy{.Name = "first"};
    return policy;
}

const TLumo4BuildPolicy& SecondBuildPolicy() {
    static const TLumo4BuildPolicy policy{.Name = "second"};
    return policy;
}
