#include "System/CoreThread.h"
#include "core/ee/Upward.h"
#include "plugins/PluginInterface.h"
