#pragma once
// The rule tests' name for the shared mapping-grid fixture.

#include "MappingGridFixture.h"

class RuleGridTest : public MappingGridTest {};
