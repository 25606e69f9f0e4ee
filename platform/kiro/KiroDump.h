#pragma once
// A text form of everything a model holds, for comparing models (tests and
// the kirodump tool).

#include <string>

#include "KiroIntf.h"

// Every database, table, field schema and record with all values.
std::string DumpKiroModel(IKiroModel* model);
