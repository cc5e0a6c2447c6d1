// Text that guest programs print through a console port arrives byte by byte; it is gathered
// into lines and each line goes to the program log raw, in the colour of its processor.
#pragma once

#include "Utilities/Console.h"
#include "Utilities/Dependencies.h"

struct GuestConsoleLine {
    char text[1024];
    u32 length;
    bool afterCarriageReturn;

    // Takes one byte; returns true when a line is complete, which then stands zero-terminated in
    // text (a carriage return becomes a line feed, and a line feed right after it is dropped).
    // The buffer starts afresh with the next byte.
    bool Put(u8 c)
    {
        const u32 capacity = sizeof(text) - 1;
        if (c == '\r') {
            text[length++] = '\n';
            afterCarriageReturn = true;
        } else if (afterCarriageReturn && c == '\n') {
            return false;
        } else {
            text[length++] = static_cast<char>(c);
            afterCarriageReturn = false;
        }
        if (length < capacity && text[length - 1] != '\n') return false;
        text[length] = 0;
        length = 0;
        return true;
    }
};

// Writes text unchanged through MainConsole's raw writer in the given colour, then restores the
// colour that was set.
inline void guestConsoleWriteRaw(ConsoleColor color, const wxString& text)
{
    const ConsoleColor previous = ConsoleWriter::GetColor();
    const bool switchColor = previous != color;
    if (switchColor) MainConsole.SetColor(color);
    try {
        MainConsole.Current().WriteRawFn(text);
    } catch (...) {
        if (switchColor) MainConsole.SetColor(previous);
        throw;
    }
    if (switchColor) MainConsole.SetColor(previous);
}
