#pragma once
#include <string>

// The program folder, ending with a separator.
std::string GetExePath();

// The extension of a file name: from its last dot on ("a/b.Tofa9" gives
// ".Tofa9"); empty when the last part of the path has no dot.
std::string ExtractFileExt(const std::string& fileName);

// Whether `fileName` (UTF-8) names an existing regular file; an empty name
// or one that cannot be looked at names none.
bool FileExists(const std::string& fileName);
