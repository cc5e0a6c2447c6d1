// The EE's whole machine state as the engine comparisons see it: every register of the core, the
// FPU and VU0 (which COP2 reaches), COP0, and main RAM and the scratchpad as hashes of their 4 KB
// pages. One record, one field list and one comparison (randomGuestDifferences) serve the
// recompiler's tables, its random programs and the random guest rounds alike.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <emmintrin.h>

#include "core/base/EeRegisters.h"
#include "core/memory/EeMemory.h"
#include "core/vu/VuCore.h"
#include "tests/core/RandomGuest.h"
#include "tests/tools/EeRunner.h"

// FCR31's overflow and underflow flags with their sticky bits.
inline const u32 eeFcr31OverUnderBits = 0x0000c018;

struct EeMachineState {
    u128 gpr[32];
    u128 hi, lo;
    u32 sa, pc;
    u32 cop0[32]; // Count (9) apart, in count
    u32 count;
    u32 fpr[32];
    u32 fcr0, fcr31, fcr31OverUnder; // FCR31 apart from O, U, SO and SU; those four
    u32 acc, accFlag;
    u128 vf[32];
    u32 vi[16];
    u128 vuAcc;
    u32 vuStatus, vuSticky, mac, clip, r, i, q, p;
    std::vector<u64> ramPages, scratchpadPages;
    EeRunStop stop;
};

namespace EeMachineStateDetail
{
const u32 pageBytes = 4096;

// A sum of each 4 KB page in the manner of Fletcher's (every word counts with its position), so
// that a differing page is found without keeping a copy of the memory; SSE2 keeps the 32 MB of
// RAM within the time memory takes to read.
inline std::vector<u64> pageHashes(const u8* at, u32 bytes)
{
    std::vector<u64> hashes(bytes / pageBytes);
    for (u32 p = 0; p < hashes.size(); ++p) {
        const __m128i* v = reinterpret_cast<const __m128i*>(at + p * pageBytes);
        __m128i s1 = _mm_set1_epi32(int(p)), s2 = _mm_setzero_si128();
        for (u32 i = 0; i < pageBytes / 16; ++i) {
            s1 = _mm_add_epi32(s1, _mm_load_si128(v + i));
            s2 = _mm_add_epi32(s2, s1);
        }
        alignas(16) u32 a[4], b[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(a), s1);
        _mm_store_si128(reinterpret_cast<__m128i*>(b), s2);
        u64 h = 0;
        for (int k = 0; k < 4; ++k)
            h = (h * 0x100000001b3ull) ^ (u64(a[k]) << 32 | b[k]);
        hashes[p] = h;
    }
    return hashes;
}

inline RandomGuestField<EeMachineState> pagesField(std::string name, std::vector<u64> EeMachineState::*member,
                                                   u32 base)
{
    return {name, [member, base](const EeMachineState& a, const EeMachineState& b) {
                std::string said;
                int count = 0;
                for (size_t p = 0; p < (a.*member).size() && p < (b.*member).size(); ++p)
                    if ((a.*member)[p] != (b.*member)[p] && ++count <= 4)
                        said += " page 0x" + RandomGuestDetail::hex(base + p * pageBytes);
                if (!count) return std::string();
                return std::to_string(count) + " pages differ:" + said + (count > 4 ? " ..." : "");
            }};
}
} // namespace EeMachineStateDetail

// The state now; stop is the caller's to fill. Without memory the page hashes stay empty (for
// programs that load and store nothing, run by the thousand).
inline EeMachineState eeMachineStateNow(EeRunStop stop = EeRunStop::Limit, bool memory = true)
{
    EeMachineState s;
    std::memcpy(s.gpr, cpuRegs.gpr, sizeof(s.gpr));
    s.hi = cpuRegs.hi;
    s.lo = cpuRegs.lo;
    s.sa = cpuRegs.sa;
    s.pc = cpuRegs.pc;
    std::memcpy(s.cop0, cpuRegs.cop0.r, sizeof(s.cop0));
    s.count = s.cop0[9];
    s.cop0[9] = 0;
    std::memcpy(s.fpr, &eeFloatRegs.fpr, sizeof(s.fpr));
    s.fcr0 = eeFloatRegs.fprc[0];
    s.fcr31 = eeFloatRegs.fprc[31] & ~eeFcr31OverUnderBits;
    s.fcr31OverUnder = eeFloatRegs.fprc[31] & eeFcr31OverUnderBits;
    s.acc = eeFloatRegs.acc;
    s.accFlag = eeFloatRegs.accFlag;
    for (int r = 0; r < 32; ++r)
        s.vf[r] = VU0.VF[r].UQ;
    for (int r = 0; r < 16; ++r)
        s.vi[r] = VU0.VI[r].UL;
    std::memcpy(&s.vuAcc, VU0.ACC.UL, sizeof(s.vuAcc));
    s.vuStatus = VU0.VI[REG_STATUS].UL & 0x3f;
    s.vuSticky = VU0.VI[REG_STATUS].UL & ~0x3fu;
    s.mac = VU0.VI[REG_MAC].UL;
    s.clip = VU0.VI[REG_CLIP].UL;
    s.r = VU0.VI[REG_R].UL;
    s.i = VU0.VI[REG_I].UL;
    s.q = VU0.VI[REG_Q].UL;
    s.p = VU0.VI[REG_P].UL;
    if (memory) {
        const u8* ram = eeMemoryArea(eeAreaMainRam);
        const u8* scratchpad = eeMemoryArea(eeAreaScratchpad);
        s.ramPages = EeMachineStateDetail::pageHashes(ram, eeMemoryAreas[eeAreaMainRam].size);
        s.scratchpadPages =
            EeMachineStateDetail::pageHashes(scratchpad, eeMemoryAreas[eeAreaScratchpad].size);
    }
    s.stop = stop;
    return s;
}

// Every field, by the names the lists of set-aside differences use.
inline std::vector<RandomGuestField<EeMachineState>> eeMachineStateFields()
{
    using S = EeMachineState;
    return {randomGuestField("stop", &S::stop),
            randomGuestField("pc", &S::pc),
            randomGuestField("gpr", &S::gpr),
            randomGuestField("hi", &S::hi),
            randomGuestField("lo", &S::lo),
            randomGuestField("sa", &S::sa),
            randomGuestField("cop0", &S::cop0),
            randomGuestField("count", &S::count),
            randomGuestField("fpr", &S::fpr),
            randomGuestField("FCR0", &S::fcr0),
            randomGuestField("FCR31", &S::fcr31),
            randomGuestField("FCR31 O, U, SO, SU", &S::fcr31OverUnder),
            randomGuestField("ACC", &S::acc),
            randomGuestField("ACC flag", &S::accFlag),
            randomGuestField("VU0 VF", &S::vf),
            randomGuestField("VU0 VI", &S::vi),
            randomGuestField("VU0 ACC", &S::vuAcc),
            randomGuestField("VU0 status bits 0-5", &S::vuStatus),
            randomGuestField("VU0 status sticky bits", &S::vuSticky),
            randomGuestField("VU0 MAC", &S::mac),
            randomGuestField("VU0 clip", &S::clip),
            randomGuestField("VU0 R", &S::r),
            randomGuestField("VU0 I", &S::i),
            randomGuestField("VU0 Q", &S::q),
            randomGuestField("VU0 P", &S::p),
            EeMachineStateDetail::pagesField("RAM", &S::ramPages, 0),
            EeMachineStateDetail::pagesField("scratchpad", &S::scratchpadPages, 0x70000000)};
}

// Count follows EE time, which the engines count apart.
inline const RandomGuestDifference eeCountDiffers = {"count",
                                                     "Count follows EE time, which the engines count apart"};

// The macro operations of COP2 accumulate the sticky status bits apart from the interpreter's.
inline const RandomGuestDifference eeMacroStickyBitsDiffer = {
    "VU0 status sticky bits",
    "the macro operations accumulate the sticky status bits apart from the interpreter's"};

// The FPU's default path records no overflow or underflow in FCR31.
inline const RandomGuestDifference eeDefaultFpuSetsNoOverUnder = {
    "FCR31 O, U, SO, SU", "the FPU's default path clamps an overflow and flushes an underflow without flags"};
