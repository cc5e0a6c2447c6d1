#include "gui/AppConfig.h"
