// Patches (from the game database) and cheats (from ".pnach" files): memory writes applied at
// game start and at every vsync, in one line format, with the extended codes' machine.
#pragma once

#include <wx/arrstr.h>

#include "Utilities/Dependencies.h"

class GameDbRecord;

enum PatchDataType : s32 {
    PatchType_Byte = 1,
    PatchType_Short,
    PatchType_Word,
    PatchType_Double,
    PatchType_Extended,
};

enum PatchCpu : s32 {
    PatchCpu_EE = 1,
    PatchCpu_IOP,
};

// 0 once at game start, 1 at every vsync; other places are stored and never applied.
enum PatchPlace : s32 {
    PatchPlace_GameStart = 0,
    PatchPlace_Vsync = 1,
};

struct PatchEntry {
    s32 enabled; // 1 once the line parsed without error
    s32 type;    // PatchDataType
    s32 cpu;     // PatchCpu
    s32 place;   // PatchPlace
    u32 address;
    u64 data; // byte, short and word rows use its low bits
};

static const int patchTableSize = 512;
static const int cheatTableSize = 1024;
extern PatchEntry patchTable[patchTableSize];
extern int patchCount;
extern PatchEntry cheatTable[cheatTableSize];
extern int cheatCount;

// Loads the record's block for the CRC ("[patches = crc]"), else its "[patches]" block, into
// patchTable; returns the count. A record without an id loads nothing.
int patchesFromGameDb(const GameDbRecord& game, const wxString& crc);
// The block text of a game-database record, one line per line feed.
void patchesLoadFromText(const wxString& text);
// Reads "cheats/<crc>.pnach" into cheatTable; returns the count (0 without a file).
int cheatsLoadFromFolder(const wxString& crc);
// The lines of a ".pnach" file.
void cheatsLoadFromLines(const wxArrayString& lines);

// Run every enabled row of that place, from the table's first row to its count.
void patchesApply(int place);
void cheatsApply(int place);

// The machine of the extended codes, one for patches and cheats together, never reset.
struct ExtendedCodeState {
    u32 skip;    // following extended rows to pass over
    u32 count;   // iterations or pointer levels
    u32 step;    // address step of a block write, or the value of a pointer write
    u32 pending; // the multi-row code in progress, 0 for none
    u32 address; // P
    u32 size;    // of a pointer write: 0 byte, 1 short, 2 word
};
extern ExtendedCodeState extendedCodeState;

// One EE row of type extended.
void extendedCodeRun(const PatchEntry& row);
// Writes step at P in the stored size.
void extendedPointerWrite();
