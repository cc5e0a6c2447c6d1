// Start-up: the host check, the settings, the virtual machine's host resources and the windows.
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/imagtga.h>
#include <wx/msgout.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include "System/CorePlugins.h"
#include "System/CpuProviders.h"
#include "System/HostReport.h"
#include "System/VmMemory.h"
#include "Utilities/Assertions.h"
#include "Utilities/HostInfo.h"
#include "Utilities/Translation.h"
#include "Utilities/VirtualMemory.h"
#include "gui/AppConfig.h"
#include "gui/AppCoreThread.h"
#include "gui/ConsoleLogTarget.h"
#include "gui/FileMcd.h"
#include "gui/GuiCorePlugins.h"
#include "gui/Language.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/ProgramLogFrame.h"
#include "gui/StdioRedirect.h"
#include "gui/SysExecRequests.h"
#include "gui/UserMode.h"
#include "gui/dialogs/AssertionDialog.h"
#include "gui/dialogs/Popups.h"
#include "x86emitter/HostCpu.h"

namespace
{
void showSse2Notice()
{
    wxDialogWithHelpers dialog(nullptr, guiFormatAppName(L"%s - SSE2 Recommended"));
    dialog.GetSizer()->Add(
        dialog.Heading(guiTranslateLongText(
            L"!Notice:Startup:NoSSE2",
            L"Warning: Your computer does not support SSE2, which is required by many LUDRA recompilers and "
            L"plugins. Your options will be limited and emulation will be *very* slow.")),
        wxSizerFlags().Expand().Border(wxALL, 4));
    MessageDialogs::ShowPopupWithDisabler(dialog, MessageButtons().OK(), L"Error.Startup.NoSSE2");
}

// One row per recompiler, in the order the notice lists them.
struct RecompilerFailure {
    const wchar_t* label;
    const Exception::RuntimeError* failure;
};

// Lists every recompiler that failed to reserve and switches the settings to what is left.
void showRecompilerFailures(const SysCpuProviderPack& pack, RecompilerConfig& options)
{
    // A null Failure() means there is nothing to report for that recompiler. The options are
    // changed before the dialog opens, so they already hold while the user reads it.
    const VuProviderSet& vu = pack.VuProviders();
    const RecompilerFailure rows[] = {
        {L"* R5900 (EE)\n\t", pack.EeFailure()},    {L"* R3000A (IOP)\n\t", pack.IopFailure()},
        {L"* microVU0\n\t", vu.microVu0.Failure()}, {L"* microVU1\n\t", vu.microVu1.Failure()},
        {L"* SuperVU0\n\t", vu.superVu0.Failure()}, {L"* SuperVU1\n\t", vu.superVu1.Failure()},
    };
    wxString text;
    for (const RecompilerFailure& row : rows)
        if (row.failure) text += row.label + row.failure->UserText() + L"\n\n";

    if (pack.EeFailure()) options.EnableEE = false;
    if (pack.IopFailure()) options.EnableIOP = false;
    // Without microVU0, VU0 can only use superVU0. EnableVU0 stays true only if it was true and
    // superVU0 has a provider, so a recompiler the user switched off is not switched on here.
    if (vu.microVu0.Failure()) {
        options.UseMicroVU0 = false;
        options.EnableVU0 = options.EnableVU0 && vu.superVu0.Provider();
    }
    if (vu.microVu1.Failure()) {
        options.UseMicroVU1 = false;
        options.EnableVU1 = options.EnableVU1 && vu.superVu1.Provider();
    }
    // If superVU0 failed and microVU0 has a provider, UseMicroVU0 becomes true and EnableVU0 keeps
    // its value. With no microVU0 provider, both end up false. The VU1 blocks follow the same
    // pattern.
    if (vu.superVu0.Failure()) {
        options.UseMicroVU0 = vu.microVu0.Provider() != nullptr;
        options.EnableVU0 = options.EnableVU0 && options.UseMicroVU0;
    }
    if (vu.superVu1.Failure()) {
        options.UseMicroVU1 = vu.microVu1.Provider() != nullptr;
        options.EnableVU1 = options.EnableVU1 && options.UseMicroVU1;
    }

    wxDialogWithHelpers dialog(nullptr, guiFormatAppName(L"%s Recompiler Error(s)"));
    wxSizer& sizer = *dialog.GetSizer();
    sizer.AddSpacer(12);
    sizer.Add(
        dialog.Heading(guiTranslateLongText(
            L"!Notice:RecompilerInit:Header",
            L"Warning: Some of the configured PS2 recompilers failed to initialize and have been disabled:")),
        wxSizerFlags().Expand());
    sizer.AddSpacer(6);
    wxTextCtrl* field = new wxTextCtrl(&dialog, wxID_ANY, text, wxDefaultPosition, wxSize(-1, 120),
                                       wxTE_READONLY | wxTE_MULTILINE | wxTE_WORDWRAP);
    sizer.Add(field, wxSizerFlags(1).Expand().Border(wxALL, 16));
    sizer.Add(
        dialog.Heading(guiTranslateLongText(
            L"!Notice:RecompilerInit:Footer",
            L"Note: Recompilers are not necessary for LUDRA to run, however they typically improve emulation "
            L"speed substantially. You may have to manually re-enable the recompilers listed above, if you "
            L"resolve the errors.")),
        wxSizerFlags().Expand());
    MessageDialogs::ShowPopup(dialog, MessageButtons().OK());
}

// Limits the notice to once per run; PrepareCore still switches the options off on each pass
// without SSE2.
bool sse2NoticeShown = false;
} // namespace

bool LudraApp::OnInit()
{
    consoleRouteOutput();
    MainConsole.WriteLine(L"Interface is initializing.  Entering LudraApp::OnInit!");
    hostInitTickFrequency();
    assertionHandler = guiAssertionHandler;
    memoryPressureCallback = sysShrinkCodeCachesOnPressure;
    // A settings object has to be published before the first use of uiConfig(), which the later
    // start-up steps read and change.
    publishUiConfig(new UiConfig);
    resetUiLogSources();
    m_corePlugins.reset(new GuiCorePlugins);
    // Only a plain pointer is passed on; m_corePlugins keeps ownership, so the object must live as
    // long as GetCorePlugins() is used.
    SetCorePlugins(m_corePlugins.get());
    m_coreThread.reset(new AppCoreThread);
    // The memory cards are the card-image files of the memory-cards folder.
    mcdComponentLibrary = &fileMcdLibrary;

    // The toolkit takes ownership of the handlers. loadThemeImage depends on them for a theme's
    // png and jpg files.
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxICOHandler);
    wxImage::AddHandler(new wxCURHandler);
    wxImage::AddHandler(new wxANIHandler);
    wxImage::AddHandler(new wxTGAHandler);

    MainConsole.WriteLine(L"Applying operating system default language...");
    // This language is in force while the command line is parsed. ApplyUiConfig sets the
    // configured one later, during PrepareCore.
    SetLanguage(0, wxString());

    MainConsole.WriteLine(L"Command line parsing...");
    // The toolkit makes its traits while the application object is being constructed, before
    // the program's own can be asked for: the program's message output is installed here.
    delete wxMessageOutput::Set(createAppMessageOutput());
    // The base class parses the command line, so this has to come before Startup is read below. A
    // false result ends the start before the executor, the timer or a window exists.
    if (!wxAppWithHelpers::OnInit()) return false;
    MainConsole.WriteLine(L"Command line parsed!");
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxGetCwd());

    ConnectAppHandlers();
    InitDefaultGlobalKeys();

    try {
        // SetActiveTarget returns the previous target, which then belongs to the caller and is
        // deleted here.
        delete wxLog::SetActiveTarget(new ConsoleLogTarget);
        // The display-composition scheduler has no counterpart on this host.
        m_executor->Start();
        // A processor that is not good enough throws from here, before the exit timer, the log
        // window and the main window are made.
        CheckHostAndSetupUser();

        m_exitTimer.reset(new wxTimer(this));
        // Binding to the timer's own id keeps events of other timers away from OnExitTimer.
        Bind(wxEVT_TIMER, &LudraApp::OnExitTimer, this, m_exitTimer->GetId());
        // By default the toolkit ends the program when its last top-level window goes. With this
        // off, closing windows does not do so, and the exit sequence calls ExitMainLoop itself.
        SetExitOnFrameDelete(false);

        // The command line can only switch the log window on; without the option, the configured
        // value stands.
        if (Startup.ConsoleRequested) uiConfig().ProgramLog.Visible = true;
        ShowProgramLogWindow();
        // Runs after the log window is opened and before the main frame is built, so the frame
        // starts with the settings that ApplyUiConfig has completed and published.
        PrepareCore();
        if (mainWindowWanted) ShowMainWindow();

        (new GameDatabaseLoader)->Start();

        if (Startup.BootAtStart) {
            uiConfig().Core.FastBoot = !Startup.FullBootRequested;
            // The path is stored before the request, so CurrentIso already names the image when
            // the start is asked for.
            setCurrentIsoFile(Startup.BootIsoPath);
            if (existingLudraApp()) RequestSysExecute(Startup.BootSource, wxString());
        }
    } catch (const Exception::StartupAborted& ex) {
        MainConsole.WriteWarning(L"%s", ex.DiagMsg().wc_str());
        // The toolkit does not call OnExit when OnInit returns false, so each failing branch has
        // to run the clean-up itself. An aborted start is only logged; the other two branches also
        // show a dialog.
        CleanupOnExit();
        return false;
    } catch (const Exception::HardwareDeficiency& ex) {
        MessageDialogs::Notice(ex.UserText() + L"\n\n" +
                                   guiFormatAppName(guiTranslate(L"Press OK to close %s.")),
                               guiTranslate(L"LUDRA Error: Hardware Deficiency"));
        CleanupOnExit();
        return false;
    } catch (const Exception::RuntimeError& ex) {
        MainConsole.WriteError(L"%s", ex.DiagnosticText().wc_str());
        MessageDialogs::Notice(ex.UserText() + L"\n\n" +
                                   guiFormatAppName(guiTranslate(L"Press OK to close %s.")),
                               guiFormatAppName(L"%s Critical Error"));
        CleanupOnExit();
        return false;
    }
    return true;
}

void LudraApp::ConnectAppHandlers()
{
    Bind(wxEVT_KEY_DOWN, &LudraApp::OnGlobalKeyDown, this, globalKeyEventId);
    Bind(wxEVT_DESTROY, &LudraApp::OnWindowDestroyed, this);
}

void LudraApp::CheckHostAndSetupUser()
{
    // The feature bits tested below, and again in PrepareCore, must be filled in first.
    x86Host.Identify();
    x86Host.CountLogicalCpus();
    x86Host.ProbeMxcsrMask();
    // Lacking either MMX or SSE ends the start. Lacking SSE2 does not: PrepareCore then goes on
    // with fewer recompilers.
    if (!(x86Host.FeatureBits & x86Feature_MMX) || !(x86Host.FeatureBits & x86Feature_SSE)) {
        const wxChar* text =
            L"SSE extensions are not available.  LUDRA requires a cpu that supports the SSE instruction set.";
        // The diagnostic text stays untranslated, while the user text, which OnInit puts in its
        // dialog, goes through the translation.
        throw Exception::HardwareDeficiency()
            .SetDiagnosticText(L"Critical Failure: SSE Extensions not available.")
            .SetUserText(guiTranslate(text));
    }
    setupUserModeAndRunWizard();
    // Plugins that the wizard loaded are released before the core is prepared.
    postShutdownPlugins();
    // Posted after the shutdown request, because plugins have to be shut down before they are
    // unloaded.
    postUnloadPlugins();
}

void LudraApp::PrepareCore()
{
    // A call from another thread is handed to the GUI thread and returns here, so that caller
    // cannot take the core as prepared on return.
    if (InvokeOnMainThread(&LudraApp::PrepareCore)) return;

    if (!(x86Host.FeatureBits & x86Feature_SSE2)) {
        if (!sse2NoticeShown) {
            sse2NoticeShown = true;
            showSse2Notice();
        }
        // These changes must come before ApplyUiConfig, which copies the current settings and
        // publishes the copy; they are then part of the new object. EnableIOP is left as
        // configured.
        RecompilerConfig& options = uiConfig().Core.Cpu.Recompiler;
        options.EnableEE = false;
        options.EnableVU0 = false;
        options.EnableVU1 = false;
    }

    sysLogHostReport();
    ApplyUiConfig(nullptr);
    GetVmMemory().ReserveAll();

    // The pack is made on the first pass and reused afterwards. sysSetCpuProviderPack gets a plain
    // pointer, and ownership stays with m_cpuProviders.
    if (!m_cpuProviders) {
        m_cpuProviders.reset(new SysCpuProviderPack);
        sysSetCpuProviderPack(m_cpuProviders.get());
    }
    // The settings are fetched again because ApplyUiConfig has published a new object; a reference
    // taken before that call would not refer to the current one.
    RecompilerConfig& options = uiConfig().Core.Cpu.Recompiler;
    if (m_cpuProviders->HasReservationFailure(options)) showRecompilerFailures(*m_cpuProviders, options);
    // Posted last, after failed recompilers have been switched off in the settings.
    postLoadCorePlugins();
}

VmMemoryReserves& LudraApp::GetVmMemory()
{
    m_vmMemoryRequested = true;
    return sysGetVmMemory();
}

void LudraApp::ShowMainWindow()
{
    if (InvokeOnMainThread(&LudraApp::ShowMainWindow)) return;
    // An existing frame is kept, so repeated calls do not open a second one.
    if (GetMainFramePtr()) return;
    MainFrame* frame = new MainFrame(nullptr, guiGetAppName());
    m_id_MainFrame = frame->GetId();
    // The log window becomes the new frame's child when it is opened again.
    PostIdleMethod(&LudraApp::ShowProgramLogWindow);
    SetTopWindow(frame);
    SetExitOnFrameDelete(false);
    frame->Show();
}

void LudraApp::ShowProgramLogWindow()
{
    if (InvokeOnMainThread(&LudraApp::ShowProgramLogWindow)) return;
    if (m_id_ProgramLogBox != -1 && wxWindow::FindWindowById(m_id_ProgramLogBox)) {
        // The start makes the log window before the main frame: the frame takes it as its child
        // now, as a top-level window made with a parent is linked, so that the window's close box
        // and docking work against the frame and it goes with the frame. A docked one moves to
        // the place the frame gave it, as it would have been made there.
        MainFrame* frame = GetMainFramePtr();
        // Adoption happens once: AddChild sets the parent, so later calls fail the GetParent()
        // test and do not dock the window again.
        if (frame && m_programLog && !m_programLog->GetParent()) {
            frame->AddChild(m_programLog);
            if (uiConfig().ProgramLog.AutoDock) m_programLog->DockToMainFrame();
        }
        return;
    }
    Threading::ScopedMutexLock lock(m_windowLock);
    // Has to be read before the log frame is created, since the new window may become the active
    // one. If no window of the program was active, nothing is raised afterwards.
    wxWindow* const active = wxGetActiveWindow();
    m_programLog =
        new ProgramLogFrame(GetMainFramePtr(), guiFormatAppName(L"%s Program Log"), uiConfig().ProgramLog);
    m_id_ProgramLogBox = m_programLog->GetId();
    // Called once the pointer and the id are set, just as ForgetProgramLogWindow calls it after
    // clearing them, so the choice is made on the window's new state.
    selectConsoleWriter(this);
    // Opening the log does not take the focus.
    if (wxTopLevelWindow* window = dynamic_cast<wxTopLevelWindow*>(active)) window->Raise();
}

void LudraApp::ForgetProgramLogWindow(int id)
{
    // A window that is no longer the current one must not clear the fields. If log window 101 was
    // replaced by 102, a late call with 101 returns here and 102 stays registered.
    if (id == -1 || id != m_id_ProgramLogBox) return;
    Threading::ScopedMutexLock lock(m_windowLock);
    m_id_ProgramLogBox = -1;
    m_programLog = nullptr;
    selectConsoleWriter(this);
}

void LudraApp::CreateStdioRedirects()
{
    if (!stdioRedirectEnabled) return;
    // Each stream is tested separately, so a repeated call creates only the redirect that is still
    // absent.
    if (!m_stdoutRedirect) m_stdoutRedirect = createStdioRedirect(stdout);
    if (!m_stderrRedirect) m_stderrRedirect = createStdioRedirect(stderr);
}

void ApplyUiConfig(const UiConfig* previous)
{
    // A core thread that does not run has nothing to pause.
    std::unique_ptr<VmPauseScope> pause;
    // The pause object lives until the function returns, so a running core stays paused while the
    // settings are replaced and the listeners are told.
    if (SysCoreThread* core = GetSysCoreThread())
        if (core->IsRunning()) pause.reset(new VmPauseScope);
    // The changes are made on a copy and published together, so the current object is not seen
    // half updated. A null previous stands for a first application and always sets the language.
    std::unique_ptr<UiConfig> next(new UiConfig(uiConfig()));
    next->Folders.ApplyDefaults();
    // ApplyDefaults has to come first, as it may change these paths. The full flag also creates
    // missing parent folders and accepts a folder that already exists.
    for (const wxDirName* folder :
         {&next->Folders.MemoryCards, &next->Folders.Savestates, &next->Folders.Snapshots})
        wxFileName::Mkdir(folder->ToString(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    next->Core.BiosFilename = wxFileName(next->BiosFilePath());
    // Ownership passes to publishUiConfig. The settings are then read through a new reference,
    // because earlier ones belong to the replaced object.
    publishUiConfig(next.release());
    const UiConfig& current = uiConfig();
    relocateLogFile();
    // The comparison ignores case, so a change from en_US to EN_us does not reload the language.
    if (!previous || previous->LanguageCode.CmpNoCase(current.LanguageCode) != 0) {
        // Suppresses the toolkit's log messages while the language is set, for instance about a
        // catalog that cannot be found.
        wxLogNull quiet;
        SetLanguage(current.LanguageId, current.LanguageCode);
    }
    GetCorePlugins().SetSettingsFolder(settingsFolder().ToString());
    // The memory-card folder's compression setting is kept in the file only: this host has no
    // such compression.
    if (Threading::IsGuiThread()) ludraApp().DispatchEvent(AppNotice_SettingsApplied);
}

void setCurrentIsoFile(const wxString& path)
{
    // The path is stored even when there is no application object or main frame yet; only the menu
    // refresh depends on them.
    uiConfig().CurrentIso = path;
    if (LudraApp* app = existingLudraApp())
        if (MainFrame* frame = app->GetMainFramePtr()) frame->RefreshCdvdSourceItems();
}
