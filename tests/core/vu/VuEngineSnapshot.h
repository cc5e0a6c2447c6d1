// What a VU program leaves that the VU engines must agree on, taken alike for every engine of the
// random rounds (the interpreter, microVU, superVU), with the round's fields over it.
#pragma once

#include <cstring>
#include <vector>

#include "core/vu/VuCore.h"
#include "core/vu/VuProvider.h"
#include "tests/core/RandomGuest.h"
#include "tests/core/vu/VuTestProgram.h"

// TPC is masked: the interpreter masks it only at its next fetch, the recompilers at once.
struct VuEngineSnapshot {
    VuVector VF[32];
    u32 VI[16];
    VuVector ACC;
    u32 I, Q, P, R, clip, tpc, vpuStat;
    // The status (12-bit) and MAC flags as the program end left them: the recompilers compute no
    // flag that nobody reads, so the engines agree on them only where the program read them.
    u32 status, mac;
    std::vector<u8> data, micro;
    // What path 1 received, where the test records it.
    std::vector<u8> pathOne;
    // VU0's window: VU1's registers, which VU0's loads and stores reach.
    std::vector<u8> window;
};

inline VuEngineSnapshot vuTakeSnapshot(int unit)
{
    const VuCoreState& vu = VuTestProgram::unitState(unit);
    const u32 size = VuTestProgram::microSize[unit];
    VuEngineSnapshot s;
    std::memcpy(s.VF, vu.VF, sizeof(s.VF));
    for (int i = 0; i < 16; ++i)
        s.VI[i] = vu.VI[i].UL;
    s.ACC = vu.ACC;
    s.I = vu.VI[REG_I].UL;
    s.Q = vu.VI[REG_Q].UL;
    s.P = vu.VI[REG_P].UL;
    s.R = vu.VI[REG_R].UL;
    s.clip = vu.VI[REG_CLIP].UL;
    s.status = vu.VI[REG_STATUS].UL;
    s.mac = vu.VI[REG_MAC].UL;
    s.tpc = vu.VI[REG_TPC].UL & (size - 1);
    s.vpuStat = vpuStat();
    s.data.assign(vu.dataMem, vu.dataMem + size);
    s.micro.assign(vu.microMem, vu.microMem + size);
    if (unit == 0) {
        const u8* regs = reinterpret_cast<const u8*>(&VU1.VF[0]);
        s.window.assign(regs, regs + 64 * 16);
    }
    return s;
}

// The fields every round compares: the registers, TPC, the running bits, both memories and what
// path 1 received (an empty record where the test does not record it). The flags come on top
// where the test's programs make the engines agree on them.
inline std::vector<RandomGuestField<VuEngineSnapshot>> vuSnapshotFields()
{
    using S = VuEngineSnapshot;
    return {randomGuestField("VF", &S::VF),
            randomGuestField("VI", &S::VI),
            randomGuestField("ACC", &S::ACC),
            randomGuestField("I", &S::I),
            randomGuestField("Q", &S::Q),
            randomGuestField("P", &S::P),
            randomGuestField("R", &S::R),
            randomGuestField("clip", &S::clip),
            randomGuestField("TPC", &S::tpc),
            randomGuestField("VPU_STAT", &S::vpuStat),
            randomGuestField("data memory", &S::data),
            randomGuestField("micro memory", &S::micro),
            randomGuestField("path 1", &S::pathOne),
            randomGuestField("VU1's registers", &S::window)};
}
