// Stand-in: the program log window's console sources load and save nothing yet; the log window
// stores their switches under "ConsoleLogSources" once it exists.
#pragma once

class IniSettings;

void consoleLogSourcesLoadSave(IniSettings& ini);
