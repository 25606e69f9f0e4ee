#include "SystemSettings.h"

TSystemSettings& SystemSettings() {
    static TSystemSettings settings;
    return settings;
}
