// The named commands that keys run (savestate slots, frame limiter and skipping, the GS window's
// zoom, stretch, offset and aspect ratio, snapshots, renderer switch, recording, suspend, full
// screen) and the key maps that bind chords to them. Every default binding can be overridden by
// an entry of the keys ini, read when the binding is made.
#pragma once

#include <cstring>

#include <sparsehash/dense_hash_map>
#include <wx/defs.h>
#include <wx/string.h>

#include "Utilities/Dependencies.h"

class wxKeyEvent;

// A key with its modifiers: the toolkit's key code in the low 16 bits, the modifier bits in the
// high 16.
typedef u32 KeyChord;
const KeyChord KeyChord_Ctrl = 2u << 16;
const KeyChord KeyChord_Alt = 4u << 16;
const KeyChord KeyChord_Shift = 8u << 16;
// No key event gives it.
const KeyChord KeyChord_None = 0xFFFFFFFFu;

// The codes the default bindings use, as the chord encoding stores them.
static_assert(WXK_F1 == 340 && WXK_F2 == 341 && WXK_F3 == 342 && WXK_F4 == 343 && WXK_F6 == 345 &&
                  WXK_F8 == 347 && WXK_F9 == 348 && WXK_F10 == 349 && WXK_F11 == 350 && WXK_F12 == 351,
              "function keys");
static_assert(WXK_TAB == 9 && WXK_RETURN == 13 && WXK_ESCAPE == 27, "tab, enter, escape");
static_assert(WXK_UP == 315 && WXK_DOWN == 317 && WXK_LEFT == 314 && WXK_RIGHT == 316, "arrows");
static_assert(WXK_NUMPAD_ADD == 388 && WXK_NUMPAD_SUBTRACT == 390 && WXK_NUMPAD_MULTIPLY == 387 &&
                  WXK_NUMPAD_DIVIDE == 392,
              "keypad");

// Alt+Enter: full screen, also asked for by a double click on the GS panel.
const KeyChord fullscreenToggleChord = KeyChord_Alt | WXK_RETURN;

KeyChord keyChordOf(const wxKeyEvent& event);
// As the toolkit writes an accelerator: "Shift+F2", "Alt+Ctrl+KP_Add".
wxString keyChordText(KeyChord chord);

struct GlobalCommandRow {
    const char* id;
    void (*handler)();
    const wxChar* fullName;
    const wxChar* toolTip;
    // Run from the GS panel's keys, the settings are applied afterwards.
    s32 applySettingsAfter;
    s32 reserved;
};

// The command table; its last row has a null id.
extern const GlobalCommandRow globalCommandTable[];
const int globalCommandCount = 28;

struct CommandIdHash {
    size_t operator()(const char* id) const;
};
struct CommandIdEqual {
    bool operator()(const char* a, const char* b) const
    {
        return a == b || (a && b && std::strcmp(a, b) == 0);
    }
};

// Command id -> row.
class CommandMap
    : public google::dense_hash_map<const char*, const GlobalCommandRow*, CommandIdHash, CommandIdEqual>
{
public:
    CommandMap();
};

// Chord -> row.
class KeyBindingMap : public google::dense_hash_map<KeyChord, const GlobalCommandRow*>
{
public:
    KeyBindingMap();
    // Binds the chord (or the keys ini's override of it) to the command of the application's
    // command map; a repeated chord replaces the earlier command, an unknown command binds
    // nothing. Both are warned of.
    void Bind(KeyChord defaultChord, const char* commandId);
    // The row bound to the chord, or null.
    const GlobalCommandRow* Find(KeyChord chord) const;
};

// The commands, each run on the GUI thread.
void Frameskip_Toggle();
void Framelimiter_TurboToggle();
void Framelimiter_SlomoToggle();
void Framelimiter_MasterToggle();
void GSwindow_CycleAspectRatio();
void GSwindow_ZoomIn();
void GSwindow_ZoomOut();
void GSwindow_ZoomToggle();
void GSwindow_ZoomInY();
void GSwindow_ZoomOutY();
void GSwindow_ZoomResetY();
void GSwindow_OffsetYminus();
void GSwindow_OffsetYplus();
void GSwindow_OffsetXminus();
void GSwindow_OffsetXplus();
void GSwindow_OffsetReset();
void Sys_Suspend();
void Sys_TakeSnapshot();
void Sys_RenderswitchToggle();
void Sys_RecordingToggle();
void FullscreenToggle();

// Video recording is on; flipped by its command.
extern s32 recordingEnabled;
