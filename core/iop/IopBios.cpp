/*
 * Recognises calls the IOP makes through import stubs and carries some of them out on the host.
 * irxImportLibname finds the library name by searching back from the stub, and irxImportExec
 * matches that name and the function index against fixed tables, then runs the hook and the
 * handler found there. hleKprintf, one of those handlers, takes its arguments from iopRegs and IOP
 * memory, and kprintfText builds its text under a fixed length limit.
 */
#include "core/iop/IopBios.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Utilities/ShiftJis.h"
#include "SystemBase/LogSources.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopMemory.h"

namespace
{

enum : int {
    regV0 = 2,
    regA0 = 4,
    regSp = 29,
    regRa = 31,
};

const u32 importHeaderWord = 0x41e00000;
// How far before a stub its import header may lie.
const u32 headerSearchBytes = 0x10000;
const size_t textEnd = 1023;

// Checks the first and the last byte, since an unaligned word can run into an unmapped page; on
// false, out is left as it was.
bool readWord(u32 address, u32* out)
{
    const u8* p = iopReadPointer(address);
    if (!p || !iopReadPointer(address + 3)) return false;
    std::memcpy(out, p, 4);
    return true;
}

// A zero-terminated text of at most limit bytes read through the read table; false when an
// unmapped page comes first.
bool readText(u32 address, size_t limit, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < limit; i++) {
        const u8* p = iopReadPointer(address + static_cast<u32>(i));
        // The bytes read so far stay in out, and kprintfText uses them without looking at the
        // result.
        if (!p) return false;
        if (!*p) return true;
        out->push_back(static_cast<char>(*p));
    }
    return true;
}

// Compares at most eight bytes, the size of the name field in an import header; "loadcore" fills
// that field completely. A null name matches nothing.
bool sameLibrary(const char* libname, const char* known)
{
    return libname && std::strncmp(libname, known, 8) == 0;
}

struct FuncName {
    const char* library;
    u32 index;
    const char* name;
};
const FuncName funcNames[] = {
    {"intrman", 4, "RegisterIntrHandler"},
    {"ioman", 4, "open"},
    {"ioman", 5, "close"},
    {"ioman", 6, "read"},
    {"ioman", 7, "write"},
    {"ioman", 8, "lseek"},
    {"loadcore", 6, "RegisterLibraryEntries"},
    {"sifcmd", 17, "sceSifRegisterRpc"},
    {"sysmem", 14, "Kprintf"},
};

struct Handler {
    const char* library;
    u32 index;
    IrxHandler handler;
};
const Handler handlers[] = {
    {"sysmem", 14, hleKprintf}, {"ioman", 4, hleHostOpen},  {"ioman", 5, hleHostClose},
    {"ioman", 6, hleHostRead},  {"ioman", 7, hleHostWrite}, {"ioman", 8, hleHostLseek},
};

void noDebugAction() {}
struct Hook {
    const char* library;
    u32 index;
};
const Hook debugHooks[] = {{"loadcore", 6}, {"intrman", 4}, {"sifcmd", 17}};

// --- Kprintf -------------------------------------------------------------------------------------

// The zero flag, width and precision written between '%' and a conversion letter; length
// modifiers are dropped.
struct FieldFormat {
    bool zeroPad = false;
    int width = -1;
    int precision = -1;
};

// Stops growing above 100000, so the largest result is 100000 * 10 + 9 = 1000009 and a long run of
// digits cannot overflow an int.
int saturatedAppend(int value, char digit)
{
    const int d = digit - '0';
    return value > 100000 ? value : value * 10 + d;
}

// Expects only digits, '.' and 'l', which is all kprintfText collects. For "08.3" the leading 0
// sets zeroPad, 8 becomes the width, the dot sets precision to 0 and 3 makes it 3; -1 in width or
// precision means not given.
FieldFormat parseFieldFormat(const std::string& collected)
{
    FieldFormat s;
    bool inPrecision = false;
    bool first = true;
    for (char c : collected) {
        if (c == 'l') continue;
        if (c == '.') {
            if (!inPrecision) s.precision = 0;
            inPrecision = true;
        } else if (inPrecision) {
            s.precision = saturatedAppend(s.precision, c);
        } else if (c == '0' && first) {
            s.zeroPad = true;
        } else {
            s.width = saturatedAppend(s.width < 0 ? 0 : s.width, c);
        }
        first = false;
    }
    return s;
}

// Formats one conversion at the end of text, never past textEnd.
void appendConversion(std::string& text, const FieldFormat& field, char conversion, u32 word)
{
    const int room = static_cast<int>(textEnd - text.size());
    if (room <= 0) return;
    // Builds a format such as "%0*.*d"; width and precision go in as arguments, so the array never
    // holds more than six characters and the zero.
    char format[16] = "%";
    size_t n = 1;
    if (field.zeroPad) format[n++] = '0';
    format[n++] = '*';
    if (field.precision >= 0) {
        format[n++] = '.';
        format[n++] = '*';
    }
    format[n++] = conversion;
    format[n] = 0;
    // Capped to the room left, so a huge width cannot ask snprintf for far more than piece can
    // hold: with 20 bytes left, a width of 5000 becomes 20.
    const int width = field.width < 0 ? 0 : (field.width < room ? field.width : room);
    const int precision = field.precision < room ? field.precision : room;
    std::string piece(static_cast<size_t>(room) + 1, '\0');
    int written;
    switch (conversion) {
    case 'd':
    case 'i':
    case 'c':
        written =
            field.precision >= 0
                ? std::snprintf(&piece[0], piece.size(), format, width, precision, static_cast<int>(word))
                : std::snprintf(&piece[0], piece.size(), format, width, static_cast<int>(word));
        break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        written =
            field.precision >= 0
                ? std::snprintf(&piece[0], piece.size(), format, width, precision, static_cast<double>(word))
                : std::snprintf(&piece[0], piece.size(), format, width, static_cast<double>(word));
        break;
    default: // o x X with the word unsigned
        written = field.precision >= 0
                      ? std::snprintf(&piece[0], piece.size(), format, width, precision, word)
                      : std::snprintf(&piece[0], piece.size(), format, width, word);
        break;
    }
    // snprintf returns the full length even when it cut the text, so the count is limited to room
    // below.
    if (written <= 0) return;
    text.append(piece.c_str(), written < room ? static_cast<size_t>(written) : static_cast<size_t>(room));
}

std::string kprintfText(u32 formatAddress, u32 sp)
{
    std::string format;
    readText(formatAddress, textEnd, &format);
    std::string text;
    // The format's own slot is at sp, so the first argument is at sp + 4; hleKprintf has stored a1
    // to a3 there, and from sp + 16 on the words are those the caller put on the stack.
    u32 argument = sp + 4;
    for (size_t i = 0; i < format.size() && text.size() < textEnd; i++) {
        const char c = format[i];
        if (c != '%') {
            text.push_back(c);
            continue;
        }
        std::string collected;
        size_t j = i + 1;
        while (j < format.size() &&
               (format[j] == '.' || format[j] == 'l' || (format[j] >= '0' && format[j] <= '9')))
            collected.push_back(format[j++]);
        // A format that ends inside a field drops that field.
        if (j >= format.size()) break;
        const char conversion = format[j];
        i = j;
        if (conversion == '%') {
            text.push_back('%');
            continue;
        }
        const FieldFormat field = parseFieldFormat(collected);
        u32 word = 0;
        switch (conversion) {
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X':
        case 'p':
        case 'D':
        case 'O':
        case 'c':
        case 'a':
        case 'A':
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 's':
            word = iopRead32(argument);
            argument += 4;
            break;
        default:
            continue; // unknown: the field and its conversion are dropped
        }
        switch (conversion) {
        case 'p':
            appendConversion(text, field, 'x', word);
            break;
        case 'D':
            appendConversion(text, field, 'd', word);
            break;
        case 'O':
            appendConversion(text, field, 'o', word);
            break;
        case 'c':
            appendConversion(text, field, 'c', word & 0xff);
            break;
        case 's': {
            // Read through the read table; nothing where the page is not mapped.
            std::string s;
            readText(word, textEnd - text.size(), &s);
            if (field.precision >= 0 && s.size() > static_cast<size_t>(field.precision))
                s.resize(field.precision);
            // Padding goes on the left and is spaces even with the zero flag: "%5s" with "ab"
            // gives three spaces and ab. The room is measured again afterwards, because padding
            // uses up part of the limit.
            const size_t room = textEnd - text.size();
            if (field.width > 0 && s.size() < static_cast<size_t>(field.width))
                text.append(std::min(room, static_cast<size_t>(field.width) - s.size()), ' ');
            text.append(s, 0, textEnd - text.size());
            break;
        }
        default:
            appendConversion(text, field, conversion, word);
            break;
        }
    }
    if (text.size() > textEnd) text.resize(textEnd);
    return text;
}

} // namespace

const char* irxImportLibname(u32 address)
{
    static char name[9];
    // Walks back word by word to the nearest header. The name starts 12 bytes into it: for address
    // 0x1020 and a header at 0x1000, back is 0x20 and the name is read from 0x100c to 0x1013.
    for (u32 back = 4; back <= headerSearchBytes; back += 4) {
        u32 word;
        if (!readWord(address - back, &word)) return nullptr;
        if (word != importHeaderWord) continue;
        const u32 at = address - back + 12;
        for (u32 i = 0; i < 8; i++) {
            const u8* p = iopReadPointer(at + i);
            if (!p) return nullptr;
            name[i] = static_cast<char>(*p);
        }
        name[8] = 0;
        return name;
    }
    return nullptr;
}

const char* irxImportFuncName(u32 index, const char* libname)
{
    for (const FuncName& f : funcNames)
        if (f.index == index && sameLibrary(libname, f.library)) return f.name;
    return nullptr;
}

IrxHandler irxImportHandler(const char* libname, u32 index)
{
    for (const Handler& h : handlers)
        if (h.index == index && sameLibrary(libname, h.library)) return h.handler;
    return nullptr;
}

IrxDebugHook irxImportDebugHook(const char* libname, u32 index)
{
    for (const Hook& h : debugHooks)
        if (h.index == index && sameLibrary(libname, h.library)) return noDebugAction;
    return nullptr;
}

// The hook runs before the handler, whose result is passed on unchanged; a null name, or a call
// absent from handlers, gives 0.
int irxImportExec(const char* libname, u32 index)
{
    if (!libname) return 0;
    irxImportFuncName(index, libname);
    if (IrxDebugHook hook = irxImportDebugHook(libname, index)) hook();
    if (IrxHandler handler = irxImportHandler(libname, index)) return handler();
    return 0;
}

int hleKprintf()
{
    const u32 sp = iopRegs.gpr[regSp];
    // The first four arguments arrive in a0 to a3; storing them in their stack slots puts them in
    // line with the rest, so kprintfText can read one run of words.
    for (u32 i = 0; i < 4; i++)
        iopWrite32(sp + 4 * i, iopRegs.gpr[regA0 + i]);
    iopRegs.pc = iopRegs.gpr[regRa];
    // The stack writes and the return to ra happen even when the log is off; only the formatting
    // and output are skipped.
    if (consoleLogIopOut.IsActive())
        iopConsoleWrite(shiftJisToWide(kprintfText(iopRegs.gpr[regA0], sp).c_str()));
    return 1;
}
