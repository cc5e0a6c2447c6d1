// The patch and cheat line parser with the rows it makes applied to the machine's memory, the
// extended codes' machine among them. Input byte 0 picks the table (game-database block or
// ".pnach" lines); the rest is the text. The rows are applied at game start and at a few vsyncs.
#include <wx/arrstr.h>
#include <wx/log.h>
#include <wx/tokenzr.h>

#include "System/Patch.h"
#include "fuzz/FuzzMachine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wxLog::EnableLogging(false);
    fuzzMachineReset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    // Writes land anywhere the rows say; a fresh machine every few inputs keeps them from piling up.
    static int inputs = 0;
    if (++inputs % 64 == 0) fuzzMachineReset();
    extendedCodeState = ExtendedCodeState();
    const wxString text = wxString::FromUTF8(reinterpret_cast<const char*>(data + 1), size - 1);
    patchCount = 0;
    cheatCount = 0;
    if (data[0] & 1) {
        cheatsLoadFromLines(wxStringTokenize(text, L"\n", wxTOKEN_RET_EMPTY_ALL));
    } else {
        patchesLoadFromText(text);
    }
    for (int place = 0; place < 4; ++place) {
        patchesApply(place ? PatchPlace_Vsync : PatchPlace_GameStart);
        cheatsApply(place ? PatchPlace_Vsync : PatchPlace_GameStart);
    }
    return 0;
}
