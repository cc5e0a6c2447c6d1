/*
 * Loads plugin libraries into one record per slot, binds their entry points, and drives them
 * through init, open, close, shutdown and unload. Each stage skips slots that are already done,
 * and Open runs Init first, so a repeated call does little. The records and their flags sit behind
 * a recursive mutex, which is not held while the open and close steps are dispatched, because the
 * GS plugin is closed and frozen on its own thread and that thread needs the same mutex.
 * Savestates reach the plugins through DoFreeze, which hands GS requests over to that thread and
 * waits.
 */
#include "System/CorePlugins.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <wx/stream.h>

#include "SystemBase/PluginErrors.h"
#include "SystemBase/StateBuffer.h"
#include "SystemBase/VmThread.h"
#include "Utilities/Console.h"
#include "Utilities/DestructorGuard.h"
#include "Utilities/Translation.h"
#include "core/base/IopEvents.h"
#include "core/cdvd/CdvdSource.h"
#include "core/cdvd/IsoBackend.h"
#include "core/gs/GsThread.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopDma.h"
#include "core/iop/IopMemory.h"
#include "core/iop/Sio.h"

// Init and Shutdown keep sioMcdComponent in step with this pointer; whoever changes one must
// change the other.
McdComponentApi* mcdComponentInstance;
s32 (*padSavedInit)(u32 ports);

using Threading::ScopedMutexLock;

namespace
{

const ConsoleColor progressColor = Color_StrongBlue;
const ConsoleColor shutdownColor = Color_StrongGreen;

// Order for close, shutdown and unload. GS comes last, so the plugins that were given its display
// handle are done before it goes.
const PluginId reverseOrder[PluginId_Count] = {PluginId_DEV9, PluginId_FW,  PluginId_USB, PluginId_CDVD,
                                               PluginId_SPU2, PluginId_PAD, PluginId_GS};

// Not owned. While it is null, GetCorePlugins answers with its own static manager.
SysCorePlugins* installedManager;

// The VM threads ask the manager before they resume a worker on its way to a hold.
const bool pluginsLoadedHookInstalled =
    (vmThreadPluginsLoadedHook = [] { return GetCorePlugins().AllPluginsLoaded(); }, true);

PluginId idOf(int i)
{
    return static_cast<PluginId>(i);
}

const char* shortName(PluginId pid)
{
    return pluginDescTable[pid].shortname;
}

wxString wideShortName(PluginId pid)
{
    return PluginDesc::WideName(pid);
}

bool isRegularFile(const wxString& name)
{
    // stat follows symbolic links, so a link to a library file passes, while a directory or a
    // dangling link does not.
    struct stat info;
    return stat(name.utf8_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Takes the place of the PAD record's init, which is called without arguments. Without a saved
// init it returns 0, which InitPlugin reads as success.
s32 padInitWithPorts()
{
    return padSavedInit ? padSavedInit(3) : 0;
}

// Runs on the GS thread: the GS plugin's close and freeze go through the manager.
void gsClosePlugin()
{
    // On the GS thread ClosePlugin ends in CallPluginClose, not in another suspend request.
    GetCorePlugins().ClosePlugin(PluginId_GS);
}
bool gsFreezePlugin(int mode, PluginFreezeData* data)
{
    return GetCorePlugins().DoFreeze(PluginId_GS, mode, data);
}

} // namespace

// ---------------------------------------------------------------------------------------
// PluginRecord

PluginRecord::PluginRecord(PluginId pid, const wxString& fileName) : m_id(pid), m_fileName(fileName)
{
    // The table has no initialisers of its own, so it is cleared to null pointers before anything
    // is bound.
    std::memset(&common, 0, sizeof(common));
    if (fileName.IsEmpty()) throw Exception::PluginInitError(pid).SetDiagnosticText(L"Empty plugin filename");
    if (!isRegularFile(fileName))
        throw Exception::PluginLoadError(pid).AssignStreamName(fileName).SetDiagnosticAndUserText(
            L"The configured %s plugin file was not found");
    wxString error;
    // The loader's own error text goes to the diagnostic console only; the exception carries the
    // general message.
    if (!m_library.Load(fileName, error)) {
        DiagConsole.WriteLine(L"%s", error.wc_str());
        throw Exception::PluginLoadError(pid).AssignStreamName(fileName).SetDiagnosticAndUserText(
            L"The configured %s plugin file is not a valid dynamic library");
    }

    // These three names carry no plugin prefix, so they are looked up here and not through the
    // tables. Only PS2EsetEmuVersion may be missing.
    const auto getLibName = reinterpret_cast<PS2EgetLibNameFn>(Symbol("PS2EgetLibName"));
    const auto getLibVersion2 = reinterpret_cast<PS2EgetLibVersion2Fn>(Symbol("PS2EgetLibVersion2"));
    const auto setEmuVersion = reinterpret_cast<PS2EsetEmuVersionFn>(Symbol("PS2EsetEmuVersion"));
    if (!getLibName || !getLibVersion2)
        throw Exception::PluginLoadError(pid)
            .AssignStreamName(fileName)
            .SetDiagnosticText(
                L"%s plugin init failed: Method binding failure on GetLibName or GetLibVersion2.")
            .SetUserText(guiTranslate(L"The configured %s plugin is not a LUDRA plugin, or is for an older "
                                      L"unsupported version of LUDRA."));

    // Called ahead of the name and version queries, so the library knows its host before it
    // answers anything else.
    if (setEmuVersion) setEmuVersion(pluginEmuName, pluginEmuVersion);
    const char* name = getLibName();
    m_libraryName = name ? wxString::FromUTF8(name) : wxString();
    // The type mask tells the library which of its plugin kinds is being asked about.
    m_versionText = pluginVersionText(getLibVersion2(pluginDescTable[pid].typeMask));

    // The common entries must be bound before common.test is called below. A throw from any step
    // destroys m_library with the half-built record, so no record exists for a library that
    // failed.
    BindCommon();
    BindTable(pluginRequiredApi[pid], true);
    BindTable(pluginOptionalApi[pid], false);

    // 0 means the plugin can run here; any other code rejects it and ends up in the diagnostic
    // text.
    const s32 result = common.test();
    if (result != 0)
        throw Exception::PluginLoadError(pid)
            .AssignStreamName(fileName)
            .SetDiagnosticText(wxString::Format(L"Plugin Test failure, return code: %d", result))
            .SetUserText(guiTranslate(
                L"The plugin reports that your hardware or software/drivers are not supported."));
}

// Builds each symbol name from the plugin's short name and the entry's suffix, so a short name GS
// with a suffix init would look up GSinit. A missing symbol takes the entry's fallback, and an
// entry without a fallback is therefore mandatory. The result is written into the common table at
// the entry's byte offset, so offsets and table layout must agree.
void PluginRecord::BindCommon()
{
    for (const PluginCommonEntry& entry : pluginCommonEntries) {
        const std::string name = std::string(shortName(m_id)) + entry.suffix;
        void* found = Symbol(name.c_str());
        if (!found) found = entry.fallback;
        if (!found)
            throw Exception::PluginLoadError(m_id)
                .AssignStreamName(m_fileName)
                .SetDiagnosticText(L"\nMethod binding failure on: " + wxString::FromUTF8(name) + L"\n")
                .SetUserText(guiTranslate(L"Configured plugin is not a LUDRA plugin, or is for an older "
                                          L"unsupported version of LUDRA."));
        *reinterpret_cast<void**>(reinterpret_cast<char*>(&common) + entry.offset) = found;
    }
}

// Walks the table up to the row with a null name and writes each address into the global pointer
// the row names. A required entry takes its fallback or throws. An optional one is set to null
// when absent, which also clears a pointer left by a library loaded earlier; callers must test it,
// as OpenSpu2Plugin does with SPU2setClockPtr.
void PluginRecord::BindTable(const PluginApiEntry* table, bool required)
{
    for (const PluginApiEntry* entry = table; entry->name; ++entry) {
        void* found = Symbol(entry->name);
        if (!found && required) found = entry->fallback;
        if (!found && required)
            throw Exception::PluginLoadError(m_id)
                .AssignStreamName(m_fileName)
                .SetDiagnosticText(L"\n%s plugin init error; Method binding failed: " +
                                   wxString::FromUTF8(entry->name) + L"\n")
                .SetUserText(
                    guiTranslate(L"Configured %s plugin is not a valid LUDRA plugin, or is for an older "
                                 L"unsupported version of LUDRA."));
        *entry->target = found;
    }
}

// ---------------------------------------------------------------------------------------
// SysCorePlugins: loading

SysCorePlugins::SysCorePlugins()
{
    // The hooks look the manager up at each call and do not capture this object, so they reach
    // whichever manager is installed at that time.
    gsPluginCloseHook = gsClosePlugin;
    gsPluginFreezeHook = gsFreezePlugin;
    cdvdCloseSlotHook = [] { GetCorePlugins().ClosePlugin(PluginId_CDVD); };
}

SysCorePlugins::~SysCorePlugins()
{
    // During destruction the virtual calls inside Unload resolve to this class's versions, since a
    // subclass part is already gone.
    runDestructorGuarded(L"SysCorePlugins::~SysCorePlugins", [this] { Unload(); });
}

// Returns at once when every slot is filled. If even one is empty, all slots are loaded again from
// the given names. LoadPlugin throws on failure, so the steps after the loop run only when each
// plugin has been bound.
void SysCorePlugins::Load(const wxString (&fileNames)[PluginId_Count])
{
    if (!SomePluginNotLoaded()) return;
    MainConsole.WriteLineColored(progressColor, L"\nLoading plugins...");
    {
        ScopedConsoleIndent indent;
        for (int i = 0; i < PluginId_Count; ++i) {
            LoadPlugin(idOf(i), fileNames[i]);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Lets a pending cancel take effect between two plugins, when no record is half built.
            // The check is skipped where there is no thread object to cancel.
            if (Threading::GetCurrentThreadObject()) Threading::koThread::TestCancel();
        }
    }
    cdvdPluginApi.newDiskCB(cdvdOnNewDisc);
    {
        ScopedMutexLock lock(m_mutex);
        if (PluginRecord* pad = m_records[PluginId_PAD].get()) {
            // The library's PAD init takes a port mask, but InitPlugin calls all plugins without
            // arguments. The real function is saved and the wrapper put in its place. The loop
            // above has just made a fresh record, so the pointer saved here is the library's and
            // not the wrapper.
            padSavedInit = reinterpret_cast<s32 (*)(u32)>(pad->common.init);
            pad->common.init = padInitWithPorts;
        }
    }
    MainConsole.WriteLineColored(progressColor, L"Plugins loaded successfully.\n");
    // Init creates the memory card component from this library, so Init without a finished Load
    // ends in its PluginInitError.
    m_mcdLibrary = mcdComponentLibrary;
    // The folders go out between load and init, so a plugin has them before its init runs. A
    // folder not set yet is skipped.
    SendLogFolder();
    SendSettingsFolder();
}

void SysCorePlugins::LoadPlugin(PluginId pid, const wxString& fileName)
{
    ScopedMutexLock lock(m_mutex);
    MainConsole.WriteLine(L"Binding %4s: %s ", wideShortName(pid).wc_str(), fileName.wc_str());
    // The new record is complete before it replaces the old one, so a throw from the constructor
    // leaves the slot's previous record in place.
    std::unique_ptr<PluginRecord> record(new PluginRecord(pid, fileName));
    m_records[pid] = std::move(record);
}

void SysCorePlugins::UnloadPlugin(PluginId pid)
{
    // Declared outside the locked block on purpose: the slot is emptied under the lock, but the
    // record is destroyed after it is released, so the library's unload code does not run with the
    // mutex held.
    std::unique_ptr<PluginRecord> record;
    {
        ScopedMutexLock lock(m_mutex);
        record = std::move(m_records[pid]);
    }
}

void SysCorePlugins::Unload()
{
    // Only a warning: the plugins are released without their shutdown entry being called. Callers
    // run Shutdown first.
    if (AnyPluginInitialised())
        MainConsole.WriteWarning("(SysCorePlugins) Warning: Unloading plugins prior to shutdown!");
    if (!AnyPluginLoaded()) return;
    for (PluginId pid : reverseOrder)
        UnloadPlugin(pid);
}

// ---------------------------------------------------------------------------------------
// Init and shutdown

bool SysCorePlugins::Init()
{
    if (!SomePluginNotInitialised()) return false;
    MainConsole.WriteLineColored(progressColor, L"\nInitializing plugins...");
    // A throw part way leaves the earlier plugins initialised. The next Init skips those and goes
    // on with the rest.
    for (int i = 0; i < PluginId_Count; ++i)
        InitPlugin(idOf(i));
    if (!mcdComponentInstance) {
        // A missing library and a failed New both give null here and are reported by the same
        // exception.
        mcdComponentInstance = m_mcdLibrary ? m_mcdLibrary->New(PluginComponent_Mcd) : nullptr;
        sioMcdComponent = mcdComponentInstance;
        if (!mcdComponentInstance)
            throw Exception::PluginInitError(PluginId_Mcd)
                .SetDiagnosticAndUserText(L"Internal Memorycard Plugin failed to initialize.");
    }
    MainConsole.WriteLineColored(progressColor, L"Plugins initialized successfully.\n");
    return true;
}

void SysCorePlugins::InitPlugin(PluginId pid)
{
    ScopedMutexLock lock(m_mutex);
    PluginRecord* record = m_records[pid].get();
    // An empty slot is passed over without an error, as is a plugin that is already initialised.
    if (!record || record->initialised) return;
    MainConsole.WithIndent(1).WriteLine("Init %s", shortName(pid));
    // The flag is set only after success, so a plugin whose init failed gets no shutdown call
    // later.
    if (record->common.init() != 0) throw Exception::PluginInitError(pid);
    record->initialised = true;
}

bool SysCorePlugins::Shutdown()
{
    if (!AnyPluginInitialised()) return false;
    // The GS thread calls into the GS plugin, so it is stopped before any plugin is shut down.
    gsThreadCancel();
    MainConsole.WriteLineColored(shutdownColor, L"Shutting down plugins...");
    for (PluginId pid : reverseOrder)
        ShutdownPlugin(pid);
    if (mcdComponentInstance && m_mcdLibrary) {
        // The SIO's copy is cleared before the component is deleted, so it does not point at a
        // deleted object.
        sioMcdComponent = nullptr;
        m_mcdLibrary->Delete(mcdComponentInstance);
        mcdComponentInstance = nullptr;
    }
    MainConsole.WriteLineColored(shutdownColor, L"Plugins shutdown successfully.");
    return true;
}

void SysCorePlugins::ShutdownPlugin(PluginId pid)
{
    ScopedMutexLock lock(m_mutex);
    PluginRecord* record = m_records[pid].get();
    if (!record || !record->initialised) return;
    if (diagConsoleEnabled) DiagConsole.WithIndent(1).WriteLine("Shutdown %s", shortName(pid));
    // IsPluginOpen also requires this flag, so from here on the plugin counts neither as
    // initialised nor as open.
    record->initialised = false;
    record->common.shutdown();
}

// ---------------------------------------------------------------------------------------
// Open and close

void SysCorePlugins::Open()
{
    // Does nothing when all plugins are initialised, so callers may go straight from Load to Open.
    Init();
    if (!SomePluginNotOpen()) return;
    MainConsole.WriteLineColored(progressColor, L"Opening plugins...");
    // Sent again because the folder may have changed since Load. The log folder is not repeated.
    SendSettingsFolder();
    for (int i = 0; i < PluginId_Count; ++i) {
        OpenPlugin(idOf(i));
        // An old-style GS plugin makes the window the others receive: it must be open first.
        if (i == PluginId_GS && !GSopen2 && !gsThreadPluginOpened()) gsRingAwaitPluginOpen();
    }
    // With GSopen2 the GS thread opens its plugin while the loop goes on with the others, and the
    // wait comes only at the end.
    if (GSopen2) gsRingAwaitPluginOpen();
    // The exchange lets only the first caller open the memory cards until Close resets the value
    // to 0.
    if (m_mcdOpen.exchange(1) == 0) OpenMcdPlugin();
    MainConsole.WriteLineColored(progressColor, L"Plugins opened successfully.");
}

void SysCorePlugins::OpenPlugin(PluginId pid)
{
    if (IsPluginOpen(pid)) return;
    MainConsole.WithIndent(1).WriteLine("Opening %s", shortName(pid));
    bool opened = false;
    switch (pid) {
    case PluginId_GS:
        opened = OpenGsPlugin();
        break;
    case PluginId_PAD:
        opened = OpenPadPlugin();
        break;
    case PluginId_SPU2:
        opened = OpenSpu2Plugin();
        break;
    case PluginId_CDVD:
        opened = OpenCdvdPlugin();
        break;
    case PluginId_USB:
        opened = OpenUsbPlugin();
        break;
    case PluginId_FW:
        opened = OpenFwPlugin();
        break;
    case PluginId_DEV9:
        opened = OpenDev9Plugin();
        break;
    default:
        break;
    }
    // A failed open leaves the flag false, so ClosePlugin will pass over this plugin.
    if (!opened) throw Exception::PluginOpenError(pid);
    ScopedMutexLock lock(m_mutex);
    if (PluginRecord* record = m_records[pid].get()) record->open = true;
}

bool SysCorePlugins::OpenGsPlugin()
{
    // Wakes the GS thread, which opens the plugin itself. True means only that it was asked to;
    // Open does the waiting, through gsRingAwaitPluginOpen.
    gsThreadResume();
    return true;
}

bool SysCorePlugins::OpenCdvdPlugin()
{
    return cdvdOpenSource();
}

bool SysCorePlugins::OpenPadPlugin()
{
    // The plugins' open entries return 0 for success, the reverse of the bool handed to
    // OpenPlugin.
    return PADopen(gsDisplayHandle) == 0;
}

bool SysCorePlugins::OpenSpu2Plugin()
{
    if (SPU2open(gsDisplayHandle) != 0) return false;
    // The callbacks are registered only after a successful open. The two setters that follow are
    // optional entries and are null when the library lacks them.
    SPU2irqCallback(iopSpu2IrqCallback, iopDma4Done, iopDma7Done);
    if (SPU2setDMABaseAddr) SPU2setDMABaseAddr(reinterpret_cast<uptr>(iopMemory));
    // The plugin gets the address of the IOP's cycle counter, not its value, so it can read the
    // current count whenever it needs it.
    if (SPU2setClockPtr) SPU2setClockPtr(&iopRegs.cycle);
    return true;
}

bool SysCorePlugins::OpenDev9Plugin()
{
    // Cleared first, so a failed open does not leave the handler of an earlier session in place.
    // The new one is fetched only after the open has succeeded.
    iopDev9IrqHandler = nullptr;
    if (DEV9open(gsDisplayHandle) != 0) return false;
    DEV9irqCallback(iopDev9ScheduleIrq);
    iopDev9IrqHandler = DEV9irqHandler();
    return true;
}

bool SysCorePlugins::OpenUsbPlugin()
{
    // Same order as for DEV9: drop the old handler, open, register the callback, then fetch the
    // new handler.
    iopUsbIrqHandler = nullptr;
    if (USBopen(gsDisplayHandle) != 0) return false;
    USBirqCallback(iopUsbScheduleIrq);
    iopUsbIrqHandler = USBirqHandler();
    return true;
}

bool SysCorePlugins::OpenFwPlugin()
{
    if (FWopen(gsDisplayHandle) != 0) return false;
    FWirqCallback(iopFwIrqCallback);
    return true;
}

bool SysCorePlugins::OpenMcdPlugin()
{
    ScopedMutexLock lock(m_mutex);
    // Both the component and its Open entry may be absent; that still counts as success.
    if (mcdComponentInstance && mcdComponentInstance->Open)
        mcdComponentInstance->Open(mcdComponentInstance, 0);
    return true;
}

void SysCorePlugins::Close()
{
    if (!AnyPluginOpen()) return;
    MainConsole.WriteLineColored(progressColor, L"Closing plugins...");
    // The memory cards close before the plugins, and the exchange makes sure that one open is
    // matched by one close.
    if (m_mcdOpen.exchange(0) != 0) CloseMcdPlugin();
    for (PluginId pid : reverseOrder)
        ClosePlugin(pid);
    MainConsole.WriteLineColored(progressColor, L"Plugins closed successfully.");
}

// For GS this can run twice, nested across threads: the caller suspends the GS thread, and that
// thread comes back in through gsClosePlugin. The open flag must therefore stay true until the
// switch is done, or the inner call would return at the first test and leave the plugin open.
void SysCorePlugins::ClosePlugin(PluginId pid)
{
    if (!IsPluginOpen(pid)) return;
    // When another thread started the close, it has already written this line, so the GS thread
    // stays silent.
    if (!gsThreadIsCurrent()) MainConsole.WithIndent(1).WriteLine("Closing %s", shortName(pid));
    switch (pid) {
    case PluginId_GS:
        CloseGsPlugin();
        break;
    case PluginId_PAD:
        ClosePadPlugin();
        break;
    case PluginId_SPU2:
        CloseSpu2Plugin();
        break;
    case PluginId_CDVD:
        CloseCdvdPlugin();
        break;
    case PluginId_USB:
        CloseUsbPlugin();
        break;
    case PluginId_FW:
        CloseFwPlugin();
        break;
    case PluginId_DEV9:
        CloseDev9Plugin();
        break;
    default:
        break;
    }
    // Taken only now. Held across the switch, it would block the GS thread in CallPluginClose
    // while this thread waits for it to suspend.
    ScopedMutexLock lock(m_mutex);
    if (PluginRecord* record = m_records[pid].get()) record->open = false;
}

void SysCorePlugins::CloseGsPlugin()
{
    // On the GS thread the library can be closed directly; elsewhere the thread has to be
    // suspended.
    if (gsThreadIsCurrent()) {
        CallPluginClose(PluginId_GS);
        return;
    }
    // An old-style GS plugin owns the window the PAD was opened with, so the PAD must let go of it
    // first. If the PAD is closed already, this does nothing.
    if (!GSopen2) ClosePlugin(PluginId_PAD);
    gsThreadSuspend();
}

// Closes through cdvdActiveApi and not through the record, since the drive's current source need
// not be the CDVD plugin library. The cached type is reset to -1, so the type of the old disc is
// not carried over to the next one.
void SysCorePlugins::CloseCdvdPlugin()
{
    isoReader.Close();
    if (cdvdActiveApi && cdvdActiveApi->close) cdvdActiveApi->close();
    cdvdCachedDiscType = -1;
}

void SysCorePlugins::ClosePadPlugin()
{
    CallPluginClose(PluginId_PAD);
}
void SysCorePlugins::CloseSpu2Plugin()
{
    CallPluginClose(PluginId_SPU2);
}
void SysCorePlugins::CloseDev9Plugin()
{
    CallPluginClose(PluginId_DEV9);
}
void SysCorePlugins::CloseUsbPlugin()
{
    CallPluginClose(PluginId_USB);
}
void SysCorePlugins::CloseFwPlugin()
{
    CallPluginClose(PluginId_FW);
}

void SysCorePlugins::CloseMcdPlugin()
{
    ScopedMutexLock lock(m_mutex);
    if (mcdComponentInstance && mcdComponentInstance->Close)
        mcdComponentInstance->Close(mcdComponentInstance);
}

// Calls the library's close and leaves the open flag alone; ClosePlugin clears it.
void SysCorePlugins::CallPluginClose(PluginId pid)
{
    ScopedMutexLock lock(m_mutex);
    if (PluginRecord* record = m_records[pid].get()) record->common.close();
}

// ---------------------------------------------------------------------------------------
// Freezing

bool SysCorePlugins::DoFreeze(PluginId pid, int mode, PluginFreezeData* data)
{
    // A GS request from another thread is queued and served on the GS thread, which enters
    // DoFreeze again through gsFreezePlugin and takes the direct path below. No lock is held here,
    // because that thread needs the mutex while this one waits.
    if (pid == PluginId_GS && !gsThreadIsCurrent()) {
        GetCorePlugins().OpenPlugin(PluginId_GS);
        // The request lives on this stack, so the function must not return before the wait is
        // over. The result starts at 0, so a request that was not served counts as a failure.
        GsFreezeRequest request = {data, 0};
        gsRingSendFreeze(mode, &request);
        gsThreadResume();
        gsRingWaitGs(true);
        return request.result == 1;
    }
    ScopedMutexLock lock(m_mutex);
    PluginRecord* record = m_records[pid].get();
    // An empty slot succeeds without touching the data, so a size query keeps its 0 and nothing is
    // saved.
    if (!record) return true;
    return record->common.freeze(mode, data) != PLUGIN_FREEZE_FAILED;
}

int SysCorePlugins::GetFreezeSize(PluginId pid)
{
    PluginFreezeData data = {0, nullptr};
    // A failed query and a plugin without state both give 0; FreezeSection calls DoFreeze itself
    // to tell them apart.
    return DoFreeze(pid, FreezeMode_Size, &data) ? data.size : 0;
}

void SysCorePlugins::SaveStateToStream(PluginId pid, wxOutputStream& stream)
{
    const int size = GetFreezeSize(pid);
    // Nothing is written for a plugin without state, not even a size.
    if (size <= 0) return;
    MainConsole.WithIndent(1).WriteLine("Saving %s", shortName(pid));
    std::vector<s8> bytes(size);
    PluginFreezeData data = {size, bytes.data()};
    if (!DoFreeze(pid, FreezeMode_Save, &data)) throw Exception::FreezePluginFailure(pid);
    stream.Write(bytes.data(), size);
}

// No length is passed, so the destination must have room for at least GetFreezeSize bytes.
void SysCorePlugins::SaveStateToBuffer(PluginId pid, u8* destination)
{
    const int size = GetFreezeSize(pid);
    if (size <= 0) return;
    MainConsole.WithIndent(1).WriteLine("Saving %s", shortName(pid));
    PluginFreezeData data = {size, reinterpret_cast<s8*>(destination)};
    if (!DoFreeze(pid, FreezeMode_Save, &data)) throw Exception::FreezePluginFailure(pid);
}

void SysCorePlugins::LoadStateFromStream(PluginId pid, wxInputStream* stream)
{
    // The expected size comes from the plugin, not from the stream. If the plugin wants 100 bytes
    // and the stream holds 60, LastRead gives 60 and the load throws.
    const int size = GetFreezeSize(pid);
    MainConsole.WithIndent(1).WriteLine("Loading %s", shortName(pid));
    if (stream && stream->IsOk() && stream->GetLength() != 0) {
        std::vector<s8> bytes(size);
        stream->Read(bytes.data(), size);
        // A short stream would thaw the plugin from garbage.
        if (static_cast<int>(stream->LastRead()) < size) throw Exception::ThawPluginFailure(pid);
        PluginFreezeData data = {size, bytes.data()};
        if (!DoFreeze(pid, FreezeMode_Load, &data)) throw Exception::ThawPluginFailure(pid);
    } else if (size != 0) {
        MainConsole.WriteWarning(
            "Warning: No data for this plugin was found. Plugin status may be unpredictable.");
    }
}

// Saves or loads one plugin as a size followed by that many bytes, the direction being set by the
// buffer. The plugin's current size is queried in both directions, but on loading it only decides
// whether the warning appears.
void SysCorePlugins::FreezeSection(PluginId pid, StateBuffer& state)
{
    const bool saving = state.IsWriting();
    PluginFreezeData query = {0, nullptr};
    const bool queried = DoFreeze(pid, FreezeMode_Size, &query);
    // A failed size query would leave the plugin out of the state and report success.
    if (saving && !queried) throw Exception::FreezePluginFailure(pid);
    const s32 ownSize = queried ? query.size : 0;
    s32 size = ownSize;
    // Writes the size when saving and replaces it when loading, so from here on size is the stored
    // one. With 0 stored and a plugin that reports 4096, the load warns and returns, with the
    // position at the next section.
    state.Freeze(size);
    MainConsole.WithIndent(1).WriteLine("%s %s", saving ? "Saving" : "Loading", shortName(pid));

    if (!saving && size == 0) {
        if (ownSize != 0)
            MainConsole.WriteWarning(
                "Warning: No data for this plugin was found. Plugin status may be unpredictable.");
        return;
    }
    if (size < 0)
        throw Exception::SaveStateLoadError().SetDiagnosticText(
            wxString::Format(L"Plugin:%s has a negative size.", wideShortName(pid).wc_str()));
    if (size == 0) return;

    // The plugin works on a copy: the stream copies bytes in and out and hands out no place in
    // its buffer.
    // A size from a corrupt state must not make a buffer of up to 2 GB first.
    if (!saving) state.ExpectBytes(size);
    std::vector<s8> bytes(static_cast<size_t>(size));
    if (!saving) state.SerializeBytes(bytes.data(), size);
    // On loading, the plugin is told the stored size, which may differ from the size it reports
    // itself.
    PluginFreezeData data = {size, bytes.data()};
    if (!DoFreeze(pid, saving ? FreezeMode_Save : FreezeMode_Load, &data)) {
        if (saving) throw Exception::FreezePluginFailure(pid);
        throw Exception::ThawPluginFailure(pid);
    }
    // The stored size moves the position, whatever the plugin left in its record; a plugin that
    // wrote more than the room made has corrupted the state.
    if (saving && data.size > size) throw Exception::FreezePluginFailure(pid);
    // The full stored size is written even if the plugin reports less: with room for 100 bytes and
    // 80 reported, 100 go out, matching the size written before them.
    if (saving) state.SerializeBytes(bytes.data(), size);
}

// ---------------------------------------------------------------------------------------
// Keys, configuration, folders

bool SysCorePlugins::SendKeyEvent(PluginKeyEvent* event)
{
    ScopedMutexLock lock(m_mutex);
    // The PAD's keyEvent entry is its own: it hands key events out, it does not take them.
    for (int i = 0; i < PluginId_Count; ++i)
        if (i != PluginId_PAD && m_records[i]) m_records[i]->common.keyEvent(event);
    // The answer is false whether or not a plugin received the event.
    return false;
}

void SysCorePlugins::ConfigurePlugin(PluginId pid)
{
    ScopedMutexLock lock(m_mutex);
    // The mutex stays held for as long as the plugin's configure call runs, so other threads that
    // need the manager wait for it.
    if (m_records[pid]) m_records[pid]->common.configure();
}

namespace
{
// An empty folder stays empty, so that SendFolder can still recognise it as not set; inis becomes
// inis/, and inis/ stays as it is.
wxString withSeparator(const wxString& folder)
{
    if (folder.IsEmpty() || folder.EndsWith(L"/")) return folder;
    return folder + L"/";
}
} // namespace

void SysCorePlugins::SetSettingsFolder(const wxString& folder)
{
    ScopedMutexLock lock(m_mutex);
    // Only stored here. The plugins learn of it at the next SendSettingsFolder, which Load and
    // Open call.
    m_settingsFolder = withSeparator(folder);
}

void SysCorePlugins::SetLogFolder(const wxString& folder)
{
    ScopedMutexLock lock(m_mutex);
    // Load sends this one, but Open does not, so a later change needs its own SendLogFolder call.
    m_logFolder = withSeparator(folder);
}

void SysCorePlugins::SendFolder(const wxString& folder, size_t entryOffset)
{
    ScopedMutexLock lock(m_mutex);
    if (folder.IsEmpty()) return;
    // The UTF-8 text lives only until this function returns, so the pointer given to the plugins
    // is valid just for the call.
    const wxScopedCharBuffer narrow = folder.utf8_str();
    for (int i = 0; i < PluginId_Count; ++i) {
        if (!m_records[i]) continue;
        // Reads the function pointer at the given byte offset of the common table. The offset must
        // belong to a member of type PluginSetDirFn, as it does for both callers below.
        const PluginSetDirFn send =
            *reinterpret_cast<PluginSetDirFn*>(reinterpret_cast<char*>(&m_records[i]->common) + entryOffset);
        send(narrow.data());
    }
}

void SysCorePlugins::SendSettingsFolder()
{
    SendFolder(m_settingsFolder, offsetof(PluginCommonApi, setSettingsDir));
}

void SysCorePlugins::SendLogFolder()
{
    SendFolder(m_logFolder, offsetof(PluginCommonApi, setLogDir));
}

// ---------------------------------------------------------------------------------------
// Queries

bool SysCorePlugins::IsPluginLoaded(PluginId pid) const
{
    return m_records[pid] != nullptr;
}

bool SysCorePlugins::IsPluginInitialised(PluginId pid) const
{
    return m_records[pid] && m_records[pid]->initialised;
}

bool SysCorePlugins::IsPluginOpen(PluginId pid) const
{
    // The initialised flag is tested too, because ShutdownPlugin clears that one and leaves the
    // open flag as it is.
    return m_records[pid] && m_records[pid]->initialised && m_records[pid]->open;
}

bool SysCorePlugins::AnyPluginOpen() const
{
    for (int i = 0; i < PluginId_Count; ++i)
        if (IsPluginOpen(idOf(i))) return true;
    return false;
}

// Not the opposite of AnyPluginOpen: with three of seven plugins open, both are true. An empty
// slot counts as not open.
bool SysCorePlugins::SomePluginNotOpen() const
{
    for (int i = 0; i < PluginId_Count; ++i)
        if (!IsPluginOpen(idOf(i))) return true;
    return false;
}

bool SysCorePlugins::AnyPluginInitialised() const
{
    ScopedMutexLock lock(m_mutex);
    for (int i = 0; i < PluginId_Count; ++i)
        if (IsPluginInitialised(idOf(i))) return true;
    return false;
}

bool SysCorePlugins::SomePluginNotInitialised() const
{
    ScopedMutexLock lock(m_mutex);
    for (int i = 0; i < PluginId_Count; ++i)
        if (!IsPluginInitialised(idOf(i))) return true;
    return false;
}

bool SysCorePlugins::SomePluginNotLoaded() const
{
    for (int i = 0; i < PluginId_Count; ++i)
        if (!IsPluginLoaded(idOf(i))) return true;
    return false;
}

bool SysCorePlugins::AnyPluginLoaded() const
{
    for (int i = 0; i < PluginId_Count; ++i)
        if (IsPluginLoaded(idOf(i))) return true;
    return false;
}

bool SysCorePlugins::AllPluginsLoaded() const
{
    // Takes the mutex because the VM threads come here through vmThreadPluginsLoadedHook while
    // another thread may be loading.
    ScopedMutexLock lock(m_mutex);
    return !SomePluginNotLoaded();
}

wxString SysCorePlugins::GetPluginVersion(PluginId pid) const
{
    ScopedMutexLock lock(m_mutex);
    return m_records[pid] ? m_records[pid]->VersionText() : wxString(L"0.0");
}

wxString SysCorePlugins::GetPluginName(PluginId pid) const
{
    ScopedMutexLock lock(m_mutex);
    return m_records[pid] ? m_records[pid]->LibraryName() : guiTranslate(L"Unloaded Plugin");
}

void SysCorePlugins::McdQuerySize(u32 port, u32 slot, McdSizeInfo& out)
{
    // Without a component or this entry, out is left unchanged, so the caller should fill in
    // defaults first.
    if (mcdComponentInstance && mcdComponentInstance->GetSizeInfo)
        mcdComponentInstance->GetSizeInfo(mcdComponentInstance, port, slot, &out);
}

// ---------------------------------------------------------------------------------------
// The global instance

SysCorePlugins& GetCorePlugins()
{
    // Built on the first call, even when another manager is installed. Its constructor sets the
    // same hook functions again, which changes nothing.
    static SysCorePlugins fallback;
    return installedManager ? *installedManager : fallback;
}

void SetCorePlugins(SysCorePlugins* manager)
{
    // The caller keeps ownership and must install null or another manager before destroying this
    // one.
    installedManager = manager;
}

bool corePluginsAnyInitialised()
{
    return GetCorePlugins().AnyPluginInitialised();
}
