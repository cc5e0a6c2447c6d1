// Stand-in for the IOP core: the register file that travels in the EE's "cpuRegs" savestate
// section, its event deadline, its memory block and its reset. The IOP interpreter and
// recompiler replace it.
#pragma once

#include <cstring>

#include "Utilities/Dependencies.h"
#include "core/memory/EeMemory.h"

struct IopCpuRegisters {
    u32 gpr[32]; // register n at word n
    u32 cop0[32];
    u32 cop2Data[32];
    u32 cop2Control[32];
    u32 pc;
    u32 code;
    u32 cycle;
    u32 eventPending; // bit 0: interrupt pending
    u32 eventStart[32];
    s32 eventDelay[32];
    u32 reserved[2];
};
static_assert(sizeof(IopCpuRegisters) == 792, "IopCpuRegisters is the 792-byte savestate image");

alignas(16) inline IopCpuRegisters iopRegs;
// The IOP cycle at which the IOP's next event test is due.
inline u32 iopEventDeadline;
// Base of the IOP memory block; valid exactly while the block is committed, else null.
inline u8* iopMemory;

// 2 MB of IOP RAM, a 64 KB area at 0x200000 and the 256-byte SIF register area at 0x210000.
static const u32 iopMemoryBlockSize = 0x210100;
// Host base wished for the IOP block, after the EE block.
static const uptr iopMemoryHostBase = 0x24000000;

class IopMemoryBlock : public VtlbMemoryBlock
{
public:
    IopMemoryBlock() : VtlbMemoryBlock(L"IOP Main Memory (2mb)", iopMemoryBlockSize) {}
    ~IopMemoryBlock() override { iopMemory = nullptr; }

    void Release() override
    {
        VtlbMemoryBlock::Release();
        iopMemory = nullptr;
    }
    void Commit() override
    {
        VtlbMemoryBlock::Commit();
        iopMemory = GetPtr();
    }
    void Decommit() override
    {
        VtlbMemoryBlock::Decommit();
        iopMemory = nullptr;
    }
};

inline void iopCoreReset()
{
    std::memset(&iopRegs, 0, sizeof(iopRegs));
    iopRegs.pc = 0xbfc00000;
    iopEventDeadline = iopRegs.cycle + 4;
}
