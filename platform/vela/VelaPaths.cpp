#include "VelaPaths.h"

#include "SystemSettings.h"

std::string GetExePath() {
    std::string folder = SystemSettings().programFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}
