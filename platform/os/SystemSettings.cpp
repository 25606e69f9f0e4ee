#include "SystemSettings.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

TSystemSettings& SystemSettings() {
    static TSystemSettings settings;
    return settings;
}

unsigned ProcessUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
    // Without /proc: read it by setting it (and setting it back at once).
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}
