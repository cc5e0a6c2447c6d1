/*
 * The empty body leaves the ini untouched on load and save.
 */
#include "gui/ConsoleLogSettingsStandIn.h"

void consoleLogSourcesLoadSave(IniSettings&) {}
