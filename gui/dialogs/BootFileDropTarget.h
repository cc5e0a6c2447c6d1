// Files dropped on the main frame: an ELF executable boots, a disc image becomes the CDVD source.
// The drop itself only tells the two apart; what follows (questions, the boot, errors) runs a
// moment later as posted actions on the GUI thread, so that the system's drag-and-drop call
// returns at once and no dialog runs inside it.
#pragma once

#include <wx/dnd.h>

#include "gui/AppEvents.h"

class BootFileDropTarget : public wxFileDropTarget
{
public:
    explicit BootFileDropTarget(wxWindow* owner) : m_owner(owner) {}

    // True for an ELF or a disc image, false for anything else, for an error (reported later)
    // and for more than one file.
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

protected:
    // The built-in image reader's test of the file.
    virtual bool OpensAsDiscImage(const wxString& path);

    wxWindow* m_owner;
};

// The actions carry the owner's window id, not a pointer: a window destroyed in between is simply
// not found, and the dialogs then have no parent.
class OwnedDropAction : public koActionEvent
{
public:
    explicit OwnedDropAction(s32 ownerId = -1) : m_ownerId(ownerId) {}
    OwnedDropAction(const OwnedDropAction&) = default;

protected:
    wxWindow* Owner() const;

    s32 m_ownerId;
};

// "It is an error to drop multiple files ..."
class MultiFileDropAction : public OwnedDropAction
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(MultiFileDropAction);

public:
    explicit MultiFileDropAction(s32 ownerId = -1) : OwnedDropAction(ownerId) {}
    MultiFileDropAction(const MultiFileDropAction&) = default;
    wxEvent* Clone() const override { return new MultiFileDropAction(*this); }

protected:
    void Run() override;
};

// Boots the settings' current ELF, asking first while a machine is active.
class ElfDropAction : public OwnedDropAction
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(ElfDropAction);

public:
    explicit ElfDropAction(s32 ownerId = -1) : OwnedDropAction(ownerId) {}
    ElfDropAction(const ElfDropAction&) = default;
    wxEvent* Clone() const override { return new ElfDropAction(*this); }

protected:
    void Run() override;
};

// Swaps the image in, or boots it.
class IsoDropAction : public OwnedDropAction
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(IsoDropAction);

public:
    explicit IsoDropAction(s32 ownerId = -1, const wxString& path = wxString())
        : OwnedDropAction(ownerId), m_path(path)
    {
    }
    IsoDropAction(const IsoDropAction&) = default;
    wxEvent* Clone() const override { return new IsoDropAction(*this); }

    const wxString& Path() const { return m_path; }

protected:
    void Run() override;

    wxString m_path;
};
