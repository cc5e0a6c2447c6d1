// The program's own printf-style formatter: appends narrow text to a std::string, so that the
// disassembler can build long listings without fixed buffers. Every conversion is produced
// here, never by the C library, so that the text is the same on every host.
//
// Where it differs from the C library:
// - "%Ld", "%Lu", "%Lx" ... take a 64-bit integer; "%l" and "%h" change nothing for integers.
// - "%hs" takes a pointer to a std::string; "%a"/"%A" a pointer to four bytes printed as a
//   dotted decimal address, "%la"/"%lA" a pointer to six bytes printed as "xx:xx:xx:xx:xx:xx".
// - Exponents have three digits ("1.500000e+001"); "%p" is eight hex digits with no "0x".
// - A precision does not switch zero padding off, "%#x" of 0 gives "0x0", and a negative "*"
//   precision counts as 0.
// - Infinities and NaNs print as "inf", "-inf" and "nan", padded with spaces.
// - An unknown conversion prints "%" and its letter; a format ending inside a directive ends
//   with "%".
#pragma once

#include <cstdarg>
#include <string>

// Empties out (keeping room for 96 characters) and formats into it.
void strFormat(std::string& out, const char* fmt, ...);
void strAppendFormat(std::string& out, const char* fmt, ...);
void strAppendFormatV(std::string& out, const char* fmt, va_list args);
