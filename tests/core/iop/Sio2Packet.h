// One command through SIO2 as a driver sends it: reset, one command word for the port, the bytes
// through the FIFO register, transfer done, and the answers read back through the FIFO register.
#pragma once

#include <vector>

#include "core/iop/IopMemory.h"

inline std::vector<u8> sio2Exchange(u32 port, const std::vector<u8>& bytes)
{
    iopWrite32(0x1f808268, 0x3bc);
    iopWrite32(0x1f808200, (static_cast<u32>(bytes.size()) << 8) | port);
    iopWrite32(0x1f808204, 0);
    for (u8 b : bytes)
        iopWrite8(0x1f808260, b);
    iopWrite32(0x1f808268, 0x3bd);
    std::vector<u8> answers;
    for (size_t i = 0; i < bytes.size(); i++)
        answers.push_back(iopRead8(0x1f808264));
    return answers;
}
