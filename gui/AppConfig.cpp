#include "gui/AppConfig.h"

std::atomic<int> saveAllSettingsCalls{0};

void SaveAllSettings()
{
    ++saveAllSettingsCalls;
}
