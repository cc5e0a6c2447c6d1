// The command line: one optional image to boot and options for the current run only. The
// toolkit's parser reads them; its printed usage text becomes the program's usage dialog.
#include <wx/apptrait.h>
#include <wx/cmdline.h>
#include <wx/msgout.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>

#include "SystemBase/PluginDesc.h"
#include "Utilities/Console.h"
#include "Utilities/Translation.h"
#include "gui/Language.h"
#include "gui/LudraApp.h"
#include "gui/MessageBoxes.h"
#include "gui/dialogs/Popups.h"
#include "gui/dialogs/TextWrap.h"

namespace
{
// The usage text shows an optional parameter as its name in square brackets, so this string marks
// the end of the command line summary. The name must go through the same translation as the
// AddParam call in OnInitCmdLine; if the two differ, the usage text is no longer recognised and
// shows as a plain notice.
wxString isoFileMarker()
{
    return L"[" + guiTranslate(L"IsoFile") + L"]";
}

// The usage text: the part up to the parameter list as the heading, the option list below in a
// fixed-pitch field.
void showUsageDialog(const wxString& text, size_t markerEnd)
{
    wxDialogWithHelpers dialog(nullptr, guiFormatAppName(guiTranslate(L"%s Commandline Options")));
    dialog.SetMinWidth(640);
    // The marker itself stays in the heading: with "[IsoFile]" found at 40, markerEnd is 49, the
    // heading takes characters 0 to 48 and the field the rest.
    dialog.GetSizer()->Add(dialog.Heading(text.Left(markerEnd)), wxSizerFlags().Expand().Border(wxALL, 4));
    wxTextCtrl* field =
        new wxTextCtrl(&dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(-1, 300),
                       wxTE_READONLY | wxTE_MULTILINE | wxTE_DONTWRAP | wxTE_RICH2 | wxHSCROLL);
    field->SetFont(guiFixedFont(9));
    WrappedTextBuilder wrapped(wxString(L' ', 18));
    wrapped.Wrap(field, text.Mid(markerEnd), 600);
    field->SetValue(wrapped.GetResult());
    // Brings the start of the list into view, whatever position setting the text left.
    field->ShowPosition(0);
    dialog.GetSizer()->Add(field, wxSizerFlags(1).Expand().Border(wxALL, 12));
    MessageDialogs::ShowPopup(dialog, MessageButtons().Close());
}

// Receives the texts the toolkit would print to a console and sorts them by content alone: a text
// holding the parameter marker is taken for the usage, anything else becomes a notice.
class LudraMessageOutput : public wxMessageOutput
{
public:
    void Output(const wxString& text) override
    {
        const wxString marker = isoFileMarker();
        const size_t at = text.find(marker);
        if (at == wxString::npos)
            MessageDialogs::Notice(text, guiTranslate(L"LUDRA Message"));
        else
            showUsageDialog(text, at + marker.length());
    }
};

// The language's standard paths will override the toolkit's.
class LudraAppTraits : public wxGUIAppTraits
{
public:
    // The toolkit takes over the object returned here and deletes it.
    wxMessageOutput* CreateMessageOutput() override { return createAppMessageOutput(); }
    // The catalogues are looked for below its resources folder too.
    wxStandardPaths& GetStandardPaths() override { return programStandardPaths(); }
};

// OK (continue with the configured plugin) or Cancel (end the start).
bool askPluginOverrideError(const wxString& type, const wxString& file)
{
    // Returns true for any answer but Cancel. ParseOverrides then skips the bad file and goes on
    // with the next plugin, while false travels up through OnCmdLineParsed and stops the program.
    wxDialogWithHelpers dialog(nullptr, guiFormatAppName(guiTranslate(L"Plugin Override Error - %s")));
    const int padding = 8;
    dialog.GetSizer()->Add(dialog.Heading(wxString::Format(
                               guiTranslate(L"%s Plugin Override Error!  The following file does not exist "
                                            L"or is not a valid %s plugin:\n\n"),
                               type, type)),
                           wxSizerFlags().Expand());
    dialog.GetSizer()->AddSpacer(padding);
    dialog.GetSizer()->Add(dialog.Text(file), wxSizerFlags().Centre());
    dialog.GetSizer()->AddSpacer(padding);
    dialog.GetSizer()->Add(dialog.Heading(guiFormatAppName(guiTranslate(
                               L"Press OK to use the default configured plugin, or Cancel to close %s."))),
                           wxSizerFlags().Expand());
    return MessageDialogs::ShowPopup(dialog, MessageButtons().OK().Cancel()) != wxID_CANCEL;
}
} // namespace

wxMessageOutput* createAppMessageOutput()
{
    return new LudraMessageOutput;
}

wxAppTraits* LudraApp::CreateTraits()
{
    return new LudraAppTraits;
}

// Runs before parsing. The base class version is not called, so the toolkit's own standard
// switches are not offered. Each name registered here has to match the name that OnCmdLineParsed
// or ParseOverrides asks for.
void LudraApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    // The logo is printed ahead of the usage line, so it ends up in the heading of the usage
    // dialog.
    parser.SetLogo(guiFormatAppName(L" >>  %s  --  A Playstation2 Emulator for the PC  <<") + L"\n\n" +
                   guiTranslate(L"All options are for the current session only and will not be saved.\n"));
    // Has to be the same translated word that isoFileMarker puts in brackets.
    parser.AddParam(guiTranslate(L"IsoFile"), wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
    parser.AddSwitch(L"h", L"help", guiTranslate(L"displays this list of command line options"),
                     wxCMD_LINE_OPTION_HELP);
    parser.AddLongSwitch(L"console", guiTranslate(L"forces the program log/console to be visible"));
    parser.AddLongSwitch(L"fullscreen", guiTranslate(L"use fullscreen GS mode"));
    parser.AddLongSwitch(L"windowed", guiTranslate(L"use windowed GS mode"));
    parser.AddLongSwitch(L"nogui", guiTranslate(L"disables display of the gui while running games"));
    parser.AddLongOption(L"elf", guiTranslate(L"executes an ELF image"));
    parser.AddLongSwitch(L"nodisc",
                         guiTranslate(L"boots an empty dvd tray; use to enter the PS2 system menu"));
    parser.AddLongSwitch(L"usecd", guiTranslate(L"boots from the CDVD plugin (overrides IsoFile parameter)"));
    parser.AddLongSwitch(L"nohacks", guiTranslate(L"disables all speedhacks"));
    wxString fixes;
    // The table ends with a null pointer. The comma goes before each name but the first, giving
    // "A,B,C" with none at either end.
    for (int i = 0; gamefixNames[i]; ++i)
        fixes += (i ? L"," : L"") + wxString(gamefixNames[i]);
    parser.AddLongOption(L"gamefixes",
                         guiTranslate(L"use the specified comma or pipe-delimited list of gamefixes.") +
                             L" " + fixes);
    parser.AddLongSwitch(L"fullboot", guiTranslate(L"disables fast booting"));
    parser.AddLongOption(L"cfgpath", guiTranslate(L"changes the configuration file path"));
    parser.AddLongOption(L"cfg", guiTranslate(L"specifies the LUDRA configuration file to use"));
    parser.AddLongSwitch(L"forcewiz",
                         guiFormatAppName(guiTranslate(L"forces %s to start the First-time Wizard")));
    parser.AddLongSwitch(L"portable",
                         guiTranslate(L"enables portable mode operation (requires admin/root access)"));
    // One option per plugin type, up to the row with a null short name. The name is lowered, so
    // "GS" becomes --gs; ParseOverrides lowers it in the same way to find it again.
    for (const PluginDesc* row = pluginDescTable; row->shortname; ++row) {
        const wxString name = PluginDesc::WideName(*row);
        parser.AddLongOption(
            name.Lower(), wxString::Format(guiTranslate(L"specify the file to use as the %s plugin"), name));
    }
    // Only "-" introduces an option: a word beginning with "/" is a path.
    parser.SetSwitchChars(L"-");
}

// Returning false ends the start of the program. Switches are copied into Startup for the later
// start steps, while replacements for settings go to Overrides.
bool LudraApp::OnCmdLineParsed(wxCmdLineParser& parser)
{
    // Done first, so that the log window is already up when ParseOverrides writes its warnings.
    if (parser.Found(L"console")) {
        Startup.ConsoleRequested = true;
        ShowProgramLogWindow();
    }
    mainWindowWanted = !parser.Found(L"nogui");
    if (!ParseOverrides(parser)) return false;
    Startup.FullBootRequested = parser.Found(L"fullboot");
    Startup.WizardRequested = parser.Found(L"forcewiz");
    Startup.PortableRequested = parser.Found(L"portable");
    if (parser.GetParamCount() > 0) {
        Startup.BootIsoPath = parser.GetParam(0);
        // An image to boot is booted as an image.
        Startup.BootSource = static_cast<CdvdSourceType>(0);
        Startup.BootAtStart = true;
    }
    // Comes after the image parameter so that it wins: "game.iso --usecd" keeps the path in
    // BootIsoPath but ends with BootSource 1.
    if (parser.Found(L"usecd")) {
        Startup.BootSource = static_cast<CdvdSourceType>(1);
        Startup.BootAtStart = true;
    }
    return true;
}

// Shows the usage through LudraMessageOutput, then false ends the start.
bool LudraApp::OnCmdLineError(wxCmdLineParser& parser)
{
    parser.Usage();
    return false;
}

// Fills Overrides and leaves the stored settings alone. The result is false only when the user
// cancels at a plugin file that cannot be used.
bool LudraApp::ParseOverrides(wxCmdLineParser& parser)
{
    wxString value;
    if (parser.Found(L"cfgpath", &value)) {
        MainConsole.WriteWarning(L"Config path override: %s", value.wc_str());
        Overrides.SettingsFolder = wxDirName(value);
    }
    if (parser.Found(L"cfg", &value)) {
        MainConsole.WriteWarning(L"Config file override: %s", value.wc_str());
        // vmIniPath joins this name to the settings folder, which --cfgpath may have replaced as
        // well.
        Overrides.VmSettingsFile = wxFileName(value);
    }
    Overrides.DisableSpeedhacks = parser.Found(L"nohacks");
    if (parser.Found(L"gamefixes", &value)) {
        Overrides.ApplyCustomGamefixes = true;
        Overrides.Gamefixes.SetFixesFromList(value);
    }
    // With both switches given the second test wins and the mode is 1; with neither, GsWindowMode
    // keeps its initial value.
    if (parser.Found(L"fullscreen")) Overrides.GsWindowMode = 2;
    if (parser.Found(L"windowed")) Overrides.GsWindowMode = 1;
    for (const PluginDesc* row = pluginDescTable; row->shortname; ++row) {
        const wxString name = PluginDesc::WideName(*row);
        if (!parser.Found(name.Lower(), &value)) continue;
        // A missing file or a folder never reaches Overrides.Plugins, so after OK the configured
        // plugin stays in use.
        if (!wxFileName::FileExists(value) || wxFileName::DirExists(value)) {
            if (!askPluginOverrideError(name, value)) return false;
            continue;
        }
        MainConsole.WriteWarning(L"%s override: %s", name.Upper().wc_str(), value.wc_str());
        Overrides.Plugins[row->id] = wxFileName(value);
    }
    return true;
}
