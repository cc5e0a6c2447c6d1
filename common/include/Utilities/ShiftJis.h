// Japanese text printed by guest programs arrives in Shift_JIS; it is turned into wide text
// before it reaches the program log.
#pragma once

#include "Utilities/Dependencies.h"

// Stands for every byte pair that JIS X 0208 leaves undefined, and for a lead byte cut off by
// the end of the text.
static const u16 shiftJisUndefined = 0xCDCD;

// Byte classes of shiftJisByteClass.
enum ShiftJisByteClass : u8 {
    ShiftJis_AsIs = 0,       // the byte stands for the character with the same code
    ShiftJis_SingleByte = 1, // looked up in shiftJisSingleByte
    ShiftJis_LeadByte = 2,   // first byte of a pair, looked up in shiftJisDoubleByte
};

extern const u8 shiftJisByteClass[256];
// JIS X 0201 as Shift_JIS uses it: the yen sign at 0x5C, the overline at 0x7E, half-width
// katakana at 0xA1-0xDF.
extern const u16 shiftJisSingleByte[256];
// One table of 256 trail bytes per lead byte; null for bytes that are not lead bytes.
extern const u16* const shiftJisDoubleByte[256];

// Converts up to the terminating zero.
wxString shiftJisToWide(const char* text);
// Converts at most n bytes, stopping early at a zero byte. No byte past n is read.
wxString shiftJisToWideN(size_t n, const char* text);
