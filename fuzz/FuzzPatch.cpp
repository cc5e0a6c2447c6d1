// The patch and cheat line parser with the rows it makes applied to the machine's memory, the
// extended codes' machine among them. Input byte 0 picks the table (game-database block or
// ".pnach" lines); the rest is the text. The rows are applied at game start and at a few vsyncs,
// to a machine whose register and ROM pages are unmapped.
#include <wx/arrstr.h>
#include <wx/log.h>
#include <wx/tokenzr.h>

#include "System/Patch.h"
#include "core/memory/Vtlb.h"
#include "fuzz/FuzzMachine.h"

namespace
{
// The rows act on memory; what a write to a register starts (a VIF packet, a VU program that
// runs for seconds) is the machine-level targets' business. Unmapped pages still take the rows
// through their handler.
void resetMachine()
{
    fuzzMachineReset();
    for (u32 segment : {0x10000000u, 0x90000000u, 0xb0000000u})
        vtlbMapToUnmapped(segment, 0x10000000);
}

// A block copy goes byte by byte through the handler wherever a side is not plain memory, as
// most of the 4 GB is not: a copy of megabytes held an input for a second, four times over. The
// inputs keep their copies within 64 KB, which crosses pages and handlers as a longer one does.
bool copiesAreShort(const PatchEntry* rows, int count)
{
    for (int i = 0; i < count; ++i)
        if (rows[i].type == PatchType_Extended && (rows[i].address >> 28) == 5 && u32(rows[i].data) > 0x10000)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wxLog::EnableLogging(false);
    resetMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    // Writes land anywhere the rows say; a fresh machine every few inputs keeps them from piling up.
    static int inputs = 0;
    if (++inputs % 64 == 0) resetMachine();
    extendedCodeState = ExtendedCodeState();
    const wxString text = wxString::FromUTF8(reinterpret_cast<const char*>(data + 1), size - 1);
    patchCount = 0;
    cheatCount = 0;
    if (data[0] & 1) {
        cheatsLoadFromLines(wxStringTokenize(text, L"\n", wxTOKEN_RET_EMPTY_ALL));
    } else {
        patchesLoadFromText(text);
    }
    if (!copiesAreShort(patchTable, patchCount) || !copiesAreShort(cheatTable, cheatCount)) return -1;
    for (int place = 0; place < 4; ++place) {
        patchesApply(place ? PatchPlace_Vsync : PatchPlace_GameStart);
        cheatsApply(place ? PatchPlace_Vsync : PatchPlace_GameStart);
    }
    return 0;
}
