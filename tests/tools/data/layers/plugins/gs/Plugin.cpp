#include "plugins/PluginInterface.h"
#include "plugins/PluginExport.h"
#include "Utilities/Console.h"
