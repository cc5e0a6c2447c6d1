#include "x86/microVU/MicroVuProvider.h"

#include <memory>

#include "core/mtvu/Vu1Worker.h"

MicroVu0Provider::MicroVu0Provider()
    : VuRecompilerProviderStandIn(0, "mVU0", L"microVU0 Recompiler", control,
                                  std::make_unique<IntVu0Provider>())
{
}

MicroVu1Provider::MicroVu1Provider()
    : VuRecompilerProviderStandIn(1, "mVU1", L"microVU1 Recompiler", control,
                                  std::make_unique<IntVu1Provider>())
{
}

void MicroVu1Provider::Reserve()
{
    VuRecompilerProviderStandIn::Reserve();
    static bool vu1ThreadStarted = false;
    if (vu1ThreadStarted) return;
    vu1ThreadStarted = true;
    vu1Worker.Start();
}
