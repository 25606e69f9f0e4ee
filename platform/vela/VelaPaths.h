#pragma once
#include <string>

// The program folder, ending with a separator.
std::string GetExePath();
