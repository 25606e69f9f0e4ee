#include "FormatSettings.h"

// The process's one set, used on the host's one UI thread only (no lock).
TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

