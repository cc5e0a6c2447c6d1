// The "GameIndex.dbf" reader over any text, and the patch rows of every game it reads: each
// record's patch blocks go through the line parser the game start uses.
#include <string>

#include <wx/log.h>

#include "System/GameDatabase.h"
#include "System/Patch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wxLog::EnableLogging(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GameDbTextFile db;
    gameDbReadText(std::string(reinterpret_cast<const char*>(data), size), db);
    // The serials the seeds use, and one that no input names.
    static const wchar_t* const serials[] = {L"SLUS-20001", L"SLES-50001", L"SCPS-15001", L"NOTHING-0"};
    for (const wchar_t* serial : serials) {
        GameDbRecord game;
        if (db.FindGame(game, serial)) {
            patchesFromGameDb(game, L"0badc0de");
            game.GetNumberA("eeRoundMode");
            game.GetFlag(L"VuAddSubHack");
        }
    }
    return 0;
}
