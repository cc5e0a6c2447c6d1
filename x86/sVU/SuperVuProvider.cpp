#include "x86/sVU/SuperVuProvider.h"

#include <memory>

SuperVu0Provider::SuperVu0Provider()
    : VuRecompilerProviderStandIn(0, "sVU0", L"superVU0 Recompiler", control,
                                  std::make_unique<IntVu0Provider>())
{
}

SuperVu1Provider::SuperVu1Provider()
    : VuRecompilerProviderStandIn(1, "sVU1", L"superVU1 Recompiler", control,
                                  std::make_unique<IntVu1Provider>())
{
}
