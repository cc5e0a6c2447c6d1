#include "core/gs/GsThread.h"

#include "System/CoreConfig.h"
#include "System/PluginEntries.h"
#include "System/PluginDesc.h"
#include "System/PluginErrors.h"
#include "Utilities/Console.h"
#include "core/cdvd/BootInfo.h"

void (*gsPluginCloseHook)();
bool (*gsPluginFreezeHook)(int mode, PluginFreezeData* data);

namespace
{
bool pluginOpen;
bool openSignalled;
int gsWorkDepth; // > 0 while the calling thread does the GS thread's work
std::unique_ptr<Exception::BaseException> pending;

class GsWork
{
public:
    GsWork() { ++gsWorkDepth; }
    ~GsWork() { --gsWorkDepth; }
    DeclareNoncopyableObject(GsWork);
};

void gsIrqNothing() {}

void closePlugin()
{
    if (!pluginOpen) return;
    GsWork work;
    pluginOpen = false;
    if (gsPluginCloseHook) gsPluginCloseHook();
}
} // namespace

void gsThreadResume()
{
    openSignalled = false;
    if (pluginOpen) return;
    GsWork work;
    if (GSsetBaseMem) GSsetBaseMem(nullptr);
    if (GSirqCallback) GSirqCallback(gsIrqNothing);
    const s32 result = GSopen2 ? GSopen2(gsDisplayHandle, 1) : GSopen(gsDisplayHandle, "LUDRA", 1);
    if (GSsetVsync) GSsetVsync(coreConfig.Gs.FrameLimitEnable && coreConfig.Gs.VsyncEnable);
    if (result != 0) {
        DiagConsole.WriteLine("GSopen Failed: return code: 0x%x", result);
        throw Exception::PluginOpenError(PluginId_GS);
    }
    pluginOpen = true;
    openSignalled = true;
    if (GSsetGameCRC) GSsetGameCRC(static_cast<int>(bootElfCrc), 0);
}

void gsThreadSuspend()
{
    closePlugin();
}

void gsThreadCancel()
{
    closePlugin();
}

bool gsThreadIsCurrent()
{
    return gsWorkDepth > 0;
}

bool gsThreadPluginOpened()
{
    return pluginOpen;
}

bool gsThreadWaitPluginOpen(u32)
{
    return openSignalled;
}

void gsThreadRethrowPending()
{
    if (!pending) return;
    std::unique_ptr<Exception::BaseException> ex(std::move(pending));
    ex->ThrowCopy();
}

void gsThreadSetPending(const Exception::BaseException& ex)
{
    pending.reset(ex.MakeCopy());
}

void gsRingAwaitPluginOpen()
{
    gsThreadResume();
    gsThreadRethrowPending();
}

void gsRingSendFreeze(int mode, GsFreezeRequest* request)
{
    GsWork work;
    request->result = gsPluginFreezeHook && gsPluginFreezeHook(mode, request->data) ? 1 : 0;
}
