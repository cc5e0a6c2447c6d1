#include "core/ee/Upward.h"
#include "SystemBase/CoreConfig.h"
#include "gui/AppConfig.h"
#include <vector>
