/*
 * Translates X keysyms to wxWidgets key codes. Contiguous ranges are mapped by offset, scattered
 * keys through a table, lower-case letters to capitals, and the rest passes through.
 */
#include "gui/PadKeys.h"

#include <X11/keysym.h>
#include <wx/defs.h>

// These asserts pin the toolkit's numeric values, so a toolkit with other codes stops the build
// instead of silently changing what the numbers mean.
static_assert(WXK_BACK == 8 && WXK_TAB == 9 && WXK_RETURN == 13 && WXK_ESCAPE == 27, "toolkit key codes");
static_assert(WXK_DELETE == 127 && WXK_SHIFT == 306 && WXK_ALT == 307 && WXK_CONTROL == 308,
              "toolkit key codes");
static_assert(WXK_END == 312 && WXK_HOME == 313 && WXK_LEFT == 314 && WXK_UP == 315 && WXK_RIGHT == 316 &&
                  WXK_DOWN == 317,
              "toolkit key codes");
static_assert(WXK_INSERT == 322 && WXK_NUMPAD0 == 324 && WXK_F1 == 340 && WXK_F24 == 363,
              "toolkit key codes");
static_assert(WXK_PAGEUP == 366 && WXK_PAGEDOWN == 367 && WXK_NUMPAD_ENTER == 370, "toolkit key codes");

namespace
{
struct KeysymRow {
    u32 keysym;
    int code;
};

// Left and right Shift, Control and Alt share one code each, so the side is lost and the mapping
// cannot be reversed.
const KeysymRow keysymRows[] = {
    {XK_Tab, WXK_TAB},
    {XK_Escape, WXK_ESCAPE},
    {XK_Return, WXK_RETURN},
    {XK_BackSpace, WXK_BACK},
    {XK_Insert, WXK_INSERT},
    {XK_Delete, WXK_DELETE},
    {XK_Home, WXK_HOME},
    {XK_End, WXK_END},
    {XK_Page_Up, WXK_PAGEUP},
    {XK_Page_Down, WXK_PAGEDOWN},
    {XK_Left, WXK_LEFT},
    {XK_Up, WXK_UP},
    {XK_Right, WXK_RIGHT},
    {XK_Down, WXK_DOWN},
    {XK_KP_Enter, WXK_NUMPAD_ENTER},
    {XK_KP_Add, WXK_NUMPAD_ADD},
    {XK_KP_Subtract, WXK_NUMPAD_SUBTRACT},
    {XK_KP_Multiply, WXK_NUMPAD_MULTIPLY},
    {XK_KP_Divide, WXK_NUMPAD_DIVIDE},
    {XK_KP_Decimal, WXK_NUMPAD_DECIMAL},
    {XK_Shift_L, WXK_SHIFT},
    {XK_Shift_R, WXK_SHIFT},
    {XK_Control_L, WXK_CONTROL},
    {XK_Control_R, WXK_CONTROL},
    {XK_Alt_L, WXK_ALT},
    {XK_Alt_R, WXK_ALT},
};
} // namespace

int wxKeyCodeFromKeysym(u32 keysym)
{
    // Works because both ranges are contiguous: XK_F5 is XK_F1 + 4 and gives 340 + 4 = 344.
    if (keysym >= XK_F1 && keysym <= XK_F24) return WXK_F1 + static_cast<int>(keysym - XK_F1);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return WXK_NUMPAD0 + static_cast<int>(keysym - XK_KP_0);
    for (const KeysymRow& row : keysymRows)
        if (row.keysym == keysym) return row.code;
    // XK_c is XK_a + 2 and gives 'A' + 2, which is 'C'.
    if (keysym >= XK_a && keysym <= XK_z) return static_cast<int>(keysym - XK_a) + 'A';
    // Digits and capital letters arrive here; their keysyms already equal their ASCII codes.
    return static_cast<int>(keysym);
}
