#include "plugins/PluginExport.h"
