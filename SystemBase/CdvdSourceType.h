// Which source the CDVD drive reads: a setting of the front end that the drive unit applies.
#pragma once

#include "Utilities/Dependencies.h"

enum class CdvdSourceType : s32 {
    Iso = 0,
    Plugin = 1,
    NoDisc = 2,
};
// "Iso", "Plugin", "NoDisc", ended by a null pointer: the names of the "CdvdSource" key.
inline const wxChar* const cdvdSourceTypeNames[] = {L"Iso", L"Plugin", L"NoDisc", nullptr};
