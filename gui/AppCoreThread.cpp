#include "gui/AppCoreThread.h"

#include "System/BootMedia.h"
#include "System/CorePlugins.h"
#include "System/CpuProviders.h"
#include "System/GameDatabase.h"
#include "System/Patch.h"
#include "System/SaveState.h"
#include "System/VmMemory.h"
#include "SystemBase/PluginEntries.h"
#include "Utilities/Console.h"
#include "gui/AppConfig.h"
#include "gui/LudraApp.h"
#include "x86emitter/HostCpu.h"

using Threading::ScopedMutexLock;

s32 coreExecutionErrors = 0;

namespace
{
// The holds this thread has taken.
thread_local bool threadHoldsClose = false;
thread_local bool threadHoldsPause = false;

// The seventh EE execution error in a row suspends the machine.
const int executionErrorLimit = 6;
// How long the executor waits for the core thread to end when cancelling it.
const int cancelTimeoutSeconds = 4;

// The application's executor queue while its thread serves it, or once it has stopped (the
// queue then refuses every request); null without an application or before the executor started,
// when nothing would ever run a request.
koEvtQueue* executorQueue()
{
    LudraApp* app = existingLudraApp();
    if (!app) return nullptr;
    SysExecutor& executor = app->GetSysExecutorThread();
    koEvtQueue* queue = executor.GetQueue();
    if (!queue || (!executor.koThread::IsRunning() && !queue->IsQuitting())) return nullptr;
    return queue;
}

// Posts the core thread's method to the executor; false on the executor itself, and without an
// executor, where the caller does the work at once.
bool postCoreMethod(FnPtr_CoreThreadMethod method)
{
    if (onExecutorThread()) return false;
    koEvtQueue* queue = executorQueue();
    if (!queue) return false;
    queue->Enqueue(new SysExecEvent_CoreThreadMethod(method));
    return true;
}

void postVmStatus(VmStatus status)
{
    if (LudraApp* app = existingLudraApp()) app->PostVmStatus(status);
}

void suspendCore()
{
    if (SysCoreThread* core = GetSysCoreThread()) core->Suspend(true);
}

void cancelCore()
{
    if (SysCoreThread* core = GetSysCoreThread()) core->Cancel(true);
}

bool isOneOf(VmThreadState state, std::initializer_list<VmThreadState> states)
{
    for (VmThreadState s : states)
        if (s == state) return true;
    return false;
}

struct DepthScope {
    explicit DepthScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthScope() { --m_depth; }
    int& m_depth;
};
} // namespace

bool onExecutorThread()
{
    LudraApp* app = existingLudraApp();
    return app && app->GetSysExecutorThread().GetQueue() && app->GetSysExecutorThread().IsCurrentThread();
}

AppCoreThread* GetAppCoreThread()
{
    return dynamic_cast<AppCoreThread*>(GetSysCoreThread());
}

void LudraApp::PostVmStatus(VmStatus status)
{
    PostActionEvent(VmStatusEvent(status));
}

// ---------------------------------------------------------------------------------------
// Run control

AppCoreThread::AppCoreThread() = default;

AppCoreThread::~AppCoreThread()
{
    m_hasActiveMachine = false;
    koThread::Cancel(true);
}

void AppCoreThread::Resume()
{
    if (postCoreMethod(&AppCoreThread::Resume)) return;
    GetCorePlugins().Init();
    VmThreadBase::Resume();
}

void AppCoreThread::RequestVmReset()
{
    if (postCoreMethod(&AppCoreThread::RequestVmReset)) return;
    SysCoreThread::RequestVmReset();
}

void AppCoreThread::ResetVm()
{
    if (postCoreMethod(&AppCoreThread::ResetVm)) return;
    RequestVmReset();
    LudraApp* const app = existingLudraApp();
    (app ? app->GetVmMemory() : sysGetVmMemory()).DecommitAll();
    sysFlushAllCodeCaches();
}

void AppCoreThread::ChangeCdvdSource()
{
    if (postCoreMethod(&AppCoreThread::ChangeCdvdSource)) return;
    const CdvdSourceType wanted = uiConfig().CdvdSource;
    if (wanted == sysCdvdSource()) return;
    VmPauseScope pause;
    GetCorePlugins().ClosePlugin(PluginId_CDVD);
    sysSelectCdvdSource(wanted);
    pause.PermitResume();
}

void AppCoreThread::Suspend(bool)
{
    const VmThreadState state = GetExecutionState();
    if (!IsRunning() || state == VmThreadState::NotStarted || state == VmThreadState::Suspended) return;
    // The core thread cannot wait for its own suspension: the executor does it later.
    if (IsCurrentThread()) {
        if (koEvtQueue* queue = executorQueue()) queue->PostCoreSuspendRequest();
        return;
    }
    if (koEvtQueue* queue = executorQueue(); queue && queue->RunMethodAndWait(suspendCore)) return;
    VmThreadBase::Suspend(true);
}

void AppCoreThread::Cancel(bool)
{
    koEvtQueue* queue = executorQueue();
    if (!queue || queue->IsQuitting()) return;
    if (queue->RunMethodAndWait(cancelCore)) return;
    SysCoreThread::Cancel(wxTimeSpan::Seconds(cancelTimeoutSeconds));
}

void AppCoreThread::RestoreStateFromBuffer(SafeArray<u8>& buffer)
{
    VmPauseScope pause;
    SysCoreThread::RestoreStateFromBuffer(buffer);
    pause.PermitResume();
}

// ---------------------------------------------------------------------------------------
// The thread's own hooks

void AppCoreThread::RunTask()
{
    postVmStatus(VmStatus_Started);
    coreExecutionErrors = 0;
    SysCoreThread::RunTask();
}

void AppCoreThread::OnLeaveThread()
{
    m_state.store(VmThreadState::Suspending);
    postVmStatus(VmStatus_Stopped);
    SysCoreThread::OnLeaveThread();
}

void AppCoreThread::EnteredSuspend()
{
    GetCorePlugins().Close();
    postVmStatus(VmStatus_Suspended);
}

void AppCoreThread::AfterResume(bool)
{
    if (pendingCdvdChange.load()) {
        GetCorePlugins().ClosePlugin(PluginId_CDVD);
        sysSelectCdvdSource(uiConfig().CdvdSource);
        sysOpenCdvdTray();
        pendingCdvdChange = false;
    }
    GetCorePlugins().Open();
    postVmStatus(VmStatus_Resumed);
}

void AppCoreThread::BeforeResume()
{
    if (LudraApp* app = existingLudraApp()) {
        app->SyncCoreWithUiConfig();
        app->PostMethodCall(SaveAllSettings);
    }
    SysCoreThread::BeforeResume();
}

void AppCoreThread::GameStarted()
{
    // Read as Paused, the configuration of the game that has just started is applied at once: a
    // pause request would wait for this very thread.
    VmThreadState running = VmThreadState::Running;
    const bool marked = m_state.compare_exchange_strong(running, VmThreadState::Paused);
    BeforeResume();
    ApplyPendingChanges();
    // A request made meanwhile keeps its state and is served at the next check.
    VmThreadState paused = VmThreadState::Paused;
    if (marked) m_state.compare_exchange_strong(paused, VmThreadState::Running);
    SysCoreThread::GameStarted();
}

void AppCoreThread::ApplyVsyncPatches()
{
    if (LudraApp* app = existingLudraApp()) app->OnVsyncInGui();
    SysCoreThread::ApplyVsyncPatches();
}

void AppCoreThread::DoCpuReset()
{
    postVmStatus(VmStatus_Reset);
    SysCoreThread::DoCpuReset();
}

void AppCoreThread::RunCpu()
{
    wxString fault;
    if (RunCpuUntilEeFault(fault)) return;
    MainConsole.WriteError(L"%s", fault.wc_str());
    if (++coreExecutionErrors > executionErrorLimit) {
        coreExecutionErrors = 0;
        MainConsole.WriteError("Too many execution errors.  VM execution has been suspended!");
        m_state.store(VmThreadState::Suspending);
    }
}

// ---------------------------------------------------------------------------------------
// The configuration for the game being run

void AppCoreThread::ApplyConfig(const CoreConfig& config)
{
    CoreConfig fixup(config);
    LudraApp* const app = existingLudraApp();
    const UiConfig& ui = uiConfig();
    if ((app && app->Overrides.DisableSpeedhacks) || !ui.EnableSpeedHacks) {
        fixup.Speedhacks.bitset = 0;
        fixup.Speedhacks.EECycleRate = 0;
        fixup.Speedhacks.VUCycleSteal = 0;
    }
    if (app && app->Overrides.ApplyCustomGamefixes) {
        for (int id = 0; id < GamefixId_COUNT; ++id)
            fixup.Gamefixes.SetFix(static_cast<GamefixId>(id),
                                   app->Overrides.Gamefixes.GetFix(static_cast<GamefixId>(id)));
    } else if (!ui.EnableGameFixes) {
        for (int id = 0; id < GamefixId_COUNT; ++id)
            fixup.Gamefixes.SetFix(static_cast<GamefixId>(id), false);
    }

    wxString crcText, serialText, nameText, compatText, fixesText, patchesText, cheatsText;
    if (sysBootElfCrc() != 0) crcText = wxString::Format(L"%8.8x", sysBootElfCrc());
    if (!sysBootDiscSerial().IsEmpty()) serialText = L" [" + sysBootDiscSerial() + L"]";

    const wxString gameKey = sysGameIdText();
    const bool verbose = gameKey != m_lastGameKey;
    m_lastGameKey = gameKey;

    GameDbTextFile* const db = app && !gameKey.IsEmpty() ? app->OpenGameDb() : nullptr;
    if (db) {
        GameDbRecord game;
        bool found;
        {
            // The game-database editor may add a record, rehashing the map, at any time.
            Threading::ScopedMutexLock lock(app->ResourceMutex());
            found = db->FindGame(game, gameKey);
        }
        if (found) {
            nameText = game.GetTextA("Name") + L" (" + game.GetTextA("Region") + L")";
            compatText = wxString(L" [Status = ") + gameDbCompatName(game.GetNumberA("Compat")) + L"]";
        }
        // An unknown game runs these too, with its empty record: the patch list is emptied.
        if (coreConfig.EnablePatches) {
            if (const int patches = patchesFromGameDb(game, crcText)) {
                patchesText = wxString::Format(L" [%d Patches]", patches);
                if (verbose)
                    MainConsole.WriteLineColored(Color_Green, "(GameDB) Patches Loaded: %d", patches);
            }
            if (const int fixes = gameDbApplySettings(fixup, game, verbose))
                fixesText = wxString::Format(L" [%d Fixes]", fixes);
        }
    }
    if (nameText.IsEmpty() && serialText.IsEmpty() && crcText.IsEmpty()) nameText = L"Booting PS2 BIOS... ";
    if (coreConfig.EnableCheats) {
        if (const int cheats = cheatsLoadFromFolder(crcText))
            cheatsText = wxString::Format(L" [%d Cheats]", cheats);
    }
    if (MainConsole.Current().SetTitleFn)
        MainConsole.Current().SetTitleFn(nameText + serialText + compatText + fixesText + patchesText +
                                         cheatsText);

    // A call made from inside this one (the GUI thread runs events while the pause waits) ends here.
    DepthScope depth(m_applyDepth);
    if (m_applyDepth > 1) return;
    if (CoreConfig::Equals(fixup, coreConfig)) return;
    const VmThreadState state = GetExecutionState();
    if (isOneOf(state, {VmThreadState::NotStarted, VmThreadState::Suspended, VmThreadState::Paused})) {
        SysCoreThread::ApplyConfig(fixup);
        return;
    }
    VmPauseScope pause;
    SysCoreThread::ApplyConfig(fixup);
    pause.PermitResume();
}

void LudraApp::SyncCoreWithUiConfig()
{
    if (InvokeOnMainThreadAndWait(&LudraApp::SyncCoreWithUiConfig)) return;
    // The apply may pause the machine, a wait that runs GUI events: the record is read after it.
    if (SysCoreThread* core = GetSysCoreThread()) core->ApplyConfig(CoreConfig(uiConfig().Core));
    const UiConfig& ui = uiConfig();
    if (AppCoreThread* core = GetAppCoreThread()) {
        if (ui.CdvdSource != sysCdvdSource() ||
            (ui.CdvdSource == CdvdSourceType::Iso && ui.CurrentIso != sysCdvdSourceFile(CdvdSourceType::Iso)))
            core->pendingCdvdChange = true;
    }
    sysSetCdvdIsoFile(ui.CurrentIso);
}

// ---------------------------------------------------------------------------------------
// Requests to the core thread

void SysExecEvent_CoreThreadMethod::Run()
{
    if (!m_method) return;
    if (AppCoreThread* core = GetAppCoreThread()) (core->*m_method)();
}

// ---------------------------------------------------------------------------------------
// Holds

bool VmHoldScope::PostHoldRequest(SysExecEvent_VmHold* request)
{
    std::unique_ptr<SysExecEvent_VmHold> owned(request);
    if (!owned || onExecutorThread()) return false;
    koEvtQueue* queue = executorQueue();
    if (!queue) {
        m_refused = true;
        return false;
    }
    owned->AttachHolder(*this);
    queue->Enqueue(owned.release());
    m_heldState.WaitForResult();
    // A quitting queue refuses the request and releases us at once: nothing holds the machine.
    if (m_heldState.WasRefused()) {
        m_refused = true;
        return false;
    }
    return true;
}

void VmHoldScope::Release()
{
    if (m_nothingToResume) return;
    if (onExecutorThread()) {
        if (SysCoreThread* core = GetSysCoreThread()) core->Resume();
        return;
    }
    if (!m_releaseState.IsPosted()) m_releaseState.PostResult(m_allowResume ? 1 : 2);
    // Returns once the executor has finished holding.
    ScopedMutexLock wait(m_holdLock);
}

VmCloseScope::VmCloseScope()
{
    if (threadHoldsClose) {
        m_alreadyHeld = true;
        return;
    }
    if (!PostHoldRequest(new SysExecEvent_CloseCoreThread)) {
        SysCoreThread* core = GetSysCoreThread();
        const bool runs =
            core && core->IsRunning() &&
            isOneOf(core->GetExecutionState(), {VmThreadState::Paused, VmThreadState::Running,
                                                VmThreadState::Suspending, VmThreadState::Pausing});
        if (runs && m_refused) {
            // Nothing serves requests any more: the machine is held here, and its release
            // resumes nothing.
            core->VmThreadBase::Suspend(true);
            m_nothingToResume = true;
        } else if (runs) {
            core->Suspend(true);
            m_nothingToResume = false;
        } else {
            m_nothingToResume = true;
        }
    }
    threadHoldsClose = true;
}

VmCloseScope::~VmCloseScope()
{
    if (m_alreadyHeld) return;
    Release();
    threadHoldsClose = false;
}

VmPauseScope::VmPauseScope(SysExecEvent_VmHold* request)
{
    if (threadHoldsClose || threadHoldsPause) {
        delete request;
        m_alreadyHeld = true;
        return;
    }
    if (!PostHoldRequest(request ? request : new SysExecEvent_PauseCoreThread)) {
        SysCoreThread* core = GetSysCoreThread();
        const bool runs =
            core && core->IsRunning() &&
            isOneOf(core->GetExecutionState(),
                    {VmThreadState::Running, VmThreadState::Suspending, VmThreadState::Pausing});
        if (runs) core->Pause();
        m_nothingToResume = !runs || m_refused;
    }
    threadHoldsPause = true;
}

VmPauseScope::~VmPauseScope()
{
    if (m_alreadyHeld) return;
    Release();
    threadHoldsPause = false;
}

VmPopupScope::VmPopupScope()
{
    if (GSopen2)
        m_hold.reset(new VmPauseScope);
    else
        m_hold.reset(new VmCloseScope);
}

VmPopupScope::~VmPopupScope() = default;

void SysExecEvent_VmHold::AttachHolder(VmHoldScope& holder)
{
    SetSyncState(&holder.m_heldState);
    m_releaseState = &holder.m_releaseState;
    m_holdLock = &holder.m_holdLock;
}

void SysExecEvent_VmHold::HoldAndWait(VmHoldScope& executorScope)
{
    OnVmHeld();
    if (!m_releaseState || !m_holdLock) return;
    ScopedMutexLock hold(*m_holdLock);
    // The holder's constructor returns now; its work runs while the machine stays held.
    SignalDone();
    if (m_releaseState->WaitForResult() == 1) executorScope.PermitResume();
}

void SysExecEvent_CloseCoreThread::Run()
{
    VmCloseScope scope;
    HoldAndWait(scope);
    scope.PermitResume();
}

void SysExecEvent_PauseCoreThread::Run()
{
    VmPauseScope scope;
    HoldAndWait(scope);
    scope.PermitResume();
}
