// Stand-in for the VU0 macro mode: the COP2 entry points that the EE instruction table names.
// Until the macro-mode instructions exist every one of them behaves as an unknown Main-table
// word: it does nothing.
#pragma once

#include "core/ee/EeOpcodes.h"

namespace Cop2Detail
{
inline void notBuilt() {}
} // namespace Cop2Detail

// The rows LQC2 and SQC2 of the Main table.
inline void LQC2()
{
    Cop2Detail::notBuilt();
}
inline void SQC2()
{
    Cop2Detail::notBuilt();
}

// The COP2 row dispatches through this table by bits 21-25 of the word.
inline EeInterpretFn* const cop2InterpTable[32] = {
    Cop2Detail::notBuilt, Cop2Detail::notBuilt, Cop2Detail::notBuilt, Cop2Detail::notBuilt,
    Cop2Detail::notBuilt, Cop2Detail::notBuilt, Cop2Detail::notBuilt, Cop2Detail::notBuilt,
    Cop2Detail::notBuilt, Cop2Detail::notBuilt, Cop2Detail::notBuilt, Cop2Detail::notBuilt,
    Cop2Detail::notBuilt, Cop2Detail::notBuilt, Cop2Detail::notBuilt, Cop2Detail::notBuilt,
    Cop2Detail::notBuilt, Cop2Detail::notBuilt, Cop2Detail::notBuilt, Cop2Detail::notBuilt,
    Cop2Detail::notBuilt, Cop2Detail::notBuilt, Cop2Detail::notBuilt, Cop2Detail::notBuilt,
    Cop2Detail::notBuilt, Cop2Detail::notBuilt, Cop2Detail::notBuilt, Cop2Detail::notBuilt,
    Cop2Detail::notBuilt, Cop2Detail::notBuilt, Cop2Detail::notBuilt, Cop2Detail::notBuilt,
};
