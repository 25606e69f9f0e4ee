/*
 * Takes the program folder from the system settings, extensions from the text alone, and existence
 * from the file system.
 */
#include "VelaPaths.h"

#include <filesystem>
#include <system_error>

#include "SystemSettings.h"

std::string GetExePath() {
    std::string folder = SystemSettings().programFolder;
    // An empty folder stays empty: adding "/" would name the root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string ExtractFileExt(const std::string& fileName) {
    // The last dot or separator decides: "a.b/c" stops at the slash, giving none.
    const std::size_t at = fileName.find_last_of("./\\");
    if (at == std::string::npos || fileName[at] != '.') return "";
    return fileName.substr(at);
}

bool FileExists(const std::string& fileName) {
    std::error_code error;
    // With `error` passed, a failed lookup gives false instead of throwing.
    return !fileName.empty() && std::filesystem::is_regular_file(std::filesystem::u8path(fileName), error);
}
