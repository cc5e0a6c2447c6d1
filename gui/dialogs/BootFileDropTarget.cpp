/*
 * Sorts a dropped file by its content and hands the follow-up to events that run later.
 * OnDropFiles looks for the ELF signature first, then tries the disc image reader, and sends off
 * an action that carries the owner's window id. An ELF path travels through the settings'
 * CurrentELF, an image path inside its event. Exceptions from either test become events too, and
 * the drop then returns false. Each action's Run opens a VmPopupScope before it builds a dialog or
 * asks for a boot.
 */
#include "gui/dialogs/BootFileDropTarget.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <wx/app.h>

#include "System/BootMedia.h"
#include "System/CoreThread.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Translation.h"
#include "gui/AppConfig.h"
#include "gui/AppCoreThread.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/MessageBoxes.h"
#include "gui/dialogs/Popups.h"

// OwnedDropAction declares no run-time class of its own, so koActionEvent is named as the base.
// Creation by class passes no arguments, which the constructors' defaults allow.
wxIMPLEMENT_DYNAMIC_CLASS(MultiFileDropAction, koActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(ElfDropAction, koActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(IsoDropAction, koActionEvent);

namespace
{
// 0x7F "ELF" read as one little-endian word.
constexpr u32 elfSignature = 0x464C457F;

// Throws when the file can't be opened, which OnDropFiles turns into a queued error; a 3-byte file
// just gives false.
bool startsWithElfSignature(const wxString& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.fn_str(), "rb"), &std::fclose);
    if (!file) throw Exception::CannotCreateStream(path);
    // A file shorter than the header is no error: it just carries no signature.
    u8 head[16] = {};
    const size_t got = std::fread(head, 1, sizeof(head), file.get());
    u32 signature = 0;
    if (got < sizeof(signature)) return false;
    // Copied out because a byte array has no alignment promise for a u32.
    std::memcpy(&signature, head, sizeof(signature));
    return signature == elfSignature;
}
} // namespace

bool BootFileDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames)
{
    wxAppWithHelpers* app = appWithHelpers();
    if (!app || filenames.empty()) return false;
    // An id of -1 stands for no owner; Owner() answers it with null.
    const s32 ownerId = m_owner ? m_owner->GetId() : -1;
    if (filenames.size() >= 2) {
        app->QueueIdleEvent(MultiFileDropAction(ownerId));
        return false;
    }
    const wxString& path = filenames[0];
    try {
        MainConsole.WriteLine(L"%s", (L"(Drag&Drop) Received filename: " + path).wc_str());
        if (startsWithElfSignature(path)) {
            MainConsole.WriteLine(L"(Drag&Drop) Found ELF file type!");
            // ElfDropAction carries no path: its Run reads this setting, so it must be set before
            // the action is posted.
            uiConfig().CurrentELF = path;
            app->PostActionEvent(ElfDropAction(ownerId));
            return true;
        }
        if (OpensAsDiscImage(path)) {
            DiagConsole.WriteLine(L"(Drag&Drop) Found valid ISO file type!");
            app->PostActionEvent(IsoDropAction(ownerId, path));
            return true;
        }
    } catch (const Exception::BaseException& ex) {
        app->QueueIdleEvent(RethrowEvent(ex));
    } catch (const std::runtime_error& ex) {
        // Must stand before the std::exception handler, which would catch a runtime_error as well.
        app->QueueIdleEvent(RethrowEvent(new Exception::RuntimeError(ex)));
    } catch (const std::exception& ex) {
        // Any other standard error (an allocation, a length) must not leave the system's
        // drag-and-drop call either.
        app->QueueIdleEvent(RethrowEvent(new Exception::RuntimeError(std::runtime_error(ex.what()))));
    }
    return false;
}

bool BootFileDropTarget::OpensAsDiscImage(const wxString& path)
{
    return sysOpensAsDiscImage(path);
}

wxWindow* OwnedDropAction::Owner() const
{
    if (m_ownerId == -1) return nullptr;
    wxWindow* owner = wxWindow::FindWindowById(m_ownerId);
    // A window that waits for its deletion parents nothing.
    return owner && !wxPendingDelete.Member(owner) ? owner : nullptr;
}

void MultiFileDropAction::Run()
{
    VmPopupScope hold;
    wxDialogWithHelpers dialog(Owner(), guiTranslate(L"Drag and Drop Error"));
    dialog += dialog.Heading(guiFormatAppName(guiTranslate(
        L"It is an error to drop multiple files onto a %s window.  One at a time please, thank you.")));
    MessageDialogs::ShowPopup(dialog, MessageButtons().Cancel());
}

void ElfDropAction::Run()
{
    VmPopupScope hold;
    SysCoreThread* core = GetSysCoreThread();
    // Without an active machine there is no running game to lose, so the boot goes ahead unasked.
    if (core && core->IsMachineActive()) {
        wxDialogWithHelpers dialog(Owner(), guiTranslate(L"Confirm PS2 Reset"));
        dialog += dialog.Heading(
            guiFormatAppName(guiTranslate(L"You have dropped the following ELF binary into %s:\n\n")));
        dialog += guiCharHeight(&dialog);
        dialog += dialog.Text(uiConfig().CurrentELF);
        dialog += guiCharHeight(&dialog);
        dialog += dialog.Heading(guiConfirmSysResetText());
        // Only Reset resets: a remembered answer naming another button would otherwise throw
        // the running game away without a question.
        if (MessageDialogs::ShowPopupWithDisabler(dialog, MessageButtons().Reset().Cancel(),
                                                  L"DragDrop.BootELF") != wxID_RESET) {
            // Any answer but Reset ends here and lets the machine go on; the Reset path gives no
            // such permission, as a new boot follows.
            hold.PermitResume();
            return;
        }
    }
    // Read after the question: the record from before it may have been replaced.
    UiConfig& config = uiConfig();
    config.Core.FastBoot = true;
    ludraApp().RequestSysExecute(config.CdvdSource, config.CurrentELF);
}

void IsoDropAction::Run()
{
    VmPopupScope hold;
    // The path came with the event, so a later drop can't change which image this action uses.
    SwapIsoOrRebootVm(Owner(), hold, m_path,
                      guiFormatAppName(guiTranslate(L"You have dropped the following ISO image into %s:")));
}
