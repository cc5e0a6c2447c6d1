// The MMI rows of the EE instruction tables by name, and their words.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "core/ee/EeOpcodes.h"

// The word of the MMI row called name, found in the instruction tables.
inline u32 mmiWord(const std::string& name, int rs, int rt, int rd, int sa = 0)
{
    const u32 fields = 0x70000000 | (u32(rs) << 21) | (u32(rt) << 16) | (u32(rd) << 11);
    for (int f = 0; f < 64; ++f)
        if (name == eeOpTable_MMI[f].name) return fields | (u32(sa) << 6) | f;
    const struct {
        const EeOpcodeInfo* table;
        u32 funct;
    } classes[] = {{eeOpTable_MMI0, 8}, {eeOpTable_MMI1, 40}, {eeOpTable_MMI2, 9}, {eeOpTable_MMI3, 41}};
    for (const auto& c : classes)
        for (u32 k = 0; k < 32; ++k)
            if (name == c.table[k].name) return fields | (k << 6) | c.funct;
    ADD_FAILURE() << "no MMI row " << name;
    return 0;
}

// The 87 rows; the second list: those whose effect includes HI or LO, which run with rd = r0.
inline const char* const mmiRows[] = {
    "PLZCW",  "PMFHL",  "PMTHL",  "PSLLH",  "PSRLH",   "PSRAH",  "PSLLW",  "PSRLW",  "PSRAW",  "PADDW",
    "PSUBW",  "PCGTW",  "PMAXW",  "PADDH",  "PSUBH",   "PCGTH",  "PMAXH",  "PADDB",  "PSUBB",  "PCGTB",
    "PADDSW", "PSUBSW", "PEXTLW", "PPACW",  "PADDSH",  "PSUBSH", "PEXTLH", "PPACH",  "PADDSB", "PSUBSB",
    "PEXTLB", "PPACB",  "PEXT5",  "PPAC5",  "PABSW",   "PCEQW",  "PMINW",  "PADSBH", "PABSH",  "PCEQH",
    "PMINH",  "PCEQB",  "PADDUW", "PSUBUW", "PEXTUW",  "PADDUH", "PSUBUH", "PEXTUH", "PADDUB", "PSUBUB",
    "PEXTUB", "QFSRV",  "PMADDW", "PSLLVW", "PSRLVW",  "PMSUBW", "PMFHI",  "PMFLO",  "PINTH",  "PMULTW",
    "PDIVW",  "PCPYLD", "PMADDH", "PHMADH", "PAND",    "PXOR",   "PMSUBH", "PHMSBH", "PEXEH",  "PREVH",
    "PMULTH", "PDIVBW", "PEXEW",  "PROT3W", "PMADDUW", "PSRAVW", "PMTHI",  "PMTLO",  "PINTEH", "PMULTUW",
    "PDIVUW", "PCPYUD", "POR",    "PNOR",   "PEXCH",   "PCPYH",  "PEXCW",
};
inline const char* const hiLoRows[] = {"PMTHL",  "PMTHI",  "PMTLO",   "PMULTH",  "PMADDH", "PMSUBH",
                                       "PHMADH", "PHMSBH", "PMULTUW", "PMADDUW", "PMULTW", "PMADDW",
                                       "PMSUBW", "PDIVW",  "PDIVUW",  "PDIVBW"};
