// Stand-in for the front end's settings, the least the GUI thread's services need of them: the
// save of every settings file, here a count of its calls.
#pragma once

#include <atomic>

void SaveAllSettings();
extern std::atomic<int> saveAllSettingsCalls;
