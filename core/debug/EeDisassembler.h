// Stand-in for the R5900 disassembler: the entries of the EE instruction table's disassembly
// column. Until the disassembler exists an instruction's text is its mnemonic alone.
#pragma once

#include <string>

#include "core/ee/EeOpcodes.h"

// The entry of every unknown row.
inline void eeDisasmUnknown(std::string& output, u32)
{
    output += "?????";
}

// The entry of every instruction row.
inline void eeDisasmMnemonic(std::string& output, u32 code)
{
    const EeOpcodeInfo* row = eeDecodeWord(code);
    if (eeIsUnknownRow(*row))
        eeDisasmUnknown(output, code);
    else
        output += row->name;
}
