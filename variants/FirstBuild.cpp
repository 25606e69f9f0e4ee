/*
 * Links the module as the first build through its policy.
 */
#include "Lumo4BuildPolicy.h"

const TLumo4BuildPolicy& Lumo4BuildPolicy() { return FirstBuildPolicy(); }
