// The loads and stores against the interpreter from the same state: registers (the FPU's and
// VU0's VF registers among them) and the bytes around the address compared after both runs.
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "EeRecTestSupport.h"

#include "core/ee/EeRegisters.h"
#include "core/memory/Vtlb.h"
#include "core/vu/VuCore.h"

namespace
{
const u32 programAt = 0x00100000;
const u32 ramWindow = 0x00180000; // RAM, also seen through its mirrors
const u32 spadWindow = 0x70000800;
const u32 windowBytes = 64;

enum Op : u32 {
    LB = 32,
    LH = 33,
    LW = 35,
    LBU = 36,
    LHU = 37,
    LWU = 39,
    LD = 55,
    LQ = 30,
    SB = 40,
    SH = 41,
    SW = 43,
    SD = 63,
    SQ = 31,
    LWC1 = 49,
    SWC1 = 57,
    LQC2 = 54,
    SQC2 = 62,
    LWL = 34,
    LWR = 38,
    SWL = 42,
    SWR = 46,
    LDL = 26,
    LDR = 27,
    SDL = 44,
    SDR = 45,
};

u32 mem(Op op, int rt, int base, s32 offset)
{
    return EeWord::imm(op, base, rt, u32(offset));
}

void fillWindows()
{
    for (u32 i = 0; i < windowBytes; ++i) {
        eeWrite8(ramWindow + i, u8(0x80 + i * 37));
        eeWrite8(spadWindow + i, u8(0x7f - i * 11));
    }
}

std::vector<u8> readWindows()
{
    std::vector<u8> bytes;
    for (u32 i = 0; i < windowBytes; ++i)
        bytes.push_back(eeRead8(ramWindow + i));
    for (u32 i = 0; i < windowBytes; ++i)
        bytes.push_back(eeRead8(spadWindow + i));
    return bytes;
}

// FPU and VF registers of distinct bytes; VF0 as the reset leaves it.
void fillCopRegisters()
{
    for (int r = 0; r < 32; ++r) {
        eeFloatRegs.fpr[r] = 0x3f800000u + u32(r) * 0x01010101u;
        if (r == 0) continue;
        for (int w = 0; w < 4; ++w)
            VU0.VF[r].UL[w] = 0xC0000000u + u32(r) * 0x100u + u32(w);
    }
    VU0.VF[0].UL[0] = VU0.VF[0].UL[1] = VU0.VF[0].UL[2] = 0;
    VU0.VF[0].UL[3] = 0x3f800000u;
}

class EeRecLoadStore : public EeRecTest
{
protected:
    // ExpectSameOnBoth runs the interpreter first: the second init keeps the memory it left,
    // then both runs start from the same memory.
    void ExpectSameWithMemory(u32 pc, const std::function<void()>& setRegs, const char* why, u64 limit = 2000)
    {
        std::vector<u8> afterInterpreter;
        int inits = 0;
        ExpectSameOnBoth(
            pc,
            [&] {
                if (inits++) afterInterpreter = readWindows();
                fillWindows();
                fillCopRegisters();
                if (setRegs) setRegs();
            },
            why, limit);
        const std::vector<u8> afterRecompiler = readWindows();
        SCOPED_TRACE(why);
        for (size_t i = 0; i < afterRecompiler.size(); ++i)
            EXPECT_EQ(afterInterpreter[i], afterRecompiler[i]) << "window byte " << i;
    }
};

TEST_F(EeRecLoadStore, EveryWidthAtTheAddressesOfEachKindMatchesTheInterpreter)
{
    struct Address {
        u32 at;
        const char* why;
    };
    const Address addresses[] = {
        {ramWindow + 0x10, "RAM"},
        {0x80000000 | (ramWindow + 0x10), "RAM through the cached segment"},
        {0xA0000000 | (ramWindow + 0x10), "RAM through the uncached segment"},
        {0x20000000 | (ramWindow + 0x10), "RAM through the uncached mirror"},
        {spadWindow + 0x20, "scratchpad"},
        {0x10008010, "a DMA channel's address register, through its handler"},
        {ramWindow + 0x11, "odd"},
        {ramWindow + 0x12, "halfword aligned only"},
        {ramWindow + 0x13, "a word's last byte"},
        {ramWindow + 0x14, "word aligned only"},
        {ramWindow + 0x17, "a doubleword's last byte"},
        {ramWindow + 0x1c, "LQ/SQ round down to the quadword"},
        {spadWindow + 0x3f00, "the scratchpad's last page"},
        {0x40000000, "a page of the mapped segment"},
        {0xFFFFFFF0, "the last quadword of the address space"},
        {0xFFFFFFF8, "the last doubleword"},
        {0xFFFFFFFC, "the last word"},
        {0xFFFFFFFE, "the last halfword"},
        {0xFFFFFFFF, "the last byte"},
    };
    // The unaligned forms take any address; LQ, SQ, LQC2 and SQC2 round down on both engines.
    const Op ops[] = {LB,   LH,   LW,   LBU,  LHU, LWU, LD,  LQ,  SB,  SH,  SW,  SD, SQ,
                      LWC1, SWC1, LQC2, SQC2, LWL, LWR, SWL, SWR, LDL, LDR, SDL, SDR};
    const u32 alignOf[] = {1, 2, 4, 1, 2, 4, 8, 16, 1, 2, 4, 8, 16, 4, 4, 16, 16, 1, 1, 1, 1, 1, 1, 1, 1};
    static_assert(std::size(ops) == std::size(alignOf));
    struct Shape {
        int rt, base;
        const char* why;
    };
    const Shape shapes[] = {
        {9, 8, "rt other than the base"},
        {11, 8, "rt all ones: every byte a merge keeps shows"},
        {0, 8, "r0 destination still accesses and stays zero"},
        {8, 8, "base equal to the destination reads the old base"},
    };
    for (const Address& a : addresses) {
        for (size_t i = 0; i < std::size(ops); ++i) {
            const Op op = ops[i];
            // Misaligned accesses are not checked by translated code (the interpreter raises
            // an address error).
            if (alignOf[i] < 16 && (a.at & (alignOf[i] - 1))) continue;
            for (const Shape& s : shapes) {
                for (const bool known : {true, false}) {
                    // The base split so that the offset is negative; the instruction after the
                    // access must not run when it raised an exception. A base from LUI and ORI
                    // is known when translating; one set before the run is not.
                    const u32 baseValue = a.at + 0x20;
                    const u32 setBase[2] = {known ? EeWord::lui(8, baseValue >> 16) : EeWord::nop,
                                            known ? EeWord::ori(8, 8, baseValue & 0xffff) : EeWord::nop};
                    Place(programAt, {setBase[0], setBase[1], mem(op, s.rt, s.base, -0x20),
                                      EeWord::addiu(10, 0, 1), EeWord::opBreak});
                    const std::string why = std::string(a.why) + ", op " + std::to_string(op) + ", " + s.why +
                                            (known ? ", known address" : ", run-time address");
                    ExpectSameWithMemory(
                        programAt,
                        [known, baseValue] {
                            cpuRegs.gpr[9]._u64[0] = 0x123456789ABCDEF0ull;
                            cpuRegs.gpr[9]._u64[1] = 0xA5A5A5A5A5A5A5A5ull; // loads keep the upper half
                            cpuRegs.gpr[11]._u64[0] = ~0ull;
                            cpuRegs.gpr[11]._u64[1] = 0x5A5A5A5A5A5A5A5Aull;
                            if (!known) cpuRegs.gpr[8]._u64[0] = s64(s32(baseValue));
                        },
                        why.c_str());
                    if (HasFailure()) return;
                }
            }
        }
    }
}

TEST_F(EeRecLoadStore, KnownByteAndLoopedAccessesMatchTheInterpreter)
{
    // LB and LBU of 0x80 (the window's first byte): -128 and 128.
    Place(programAt,
          {EeWord::lui(8, ramWindow >> 16), mem(LB, 9, 8, 0), mem(LBU, 10, 8, 0), EeWord::opBreak});
    ExpectSameWithMemory(programAt, nullptr, "LB and LBU of 0x80");
    EXPECT_EQ(cpuRegs.gpr[9]._u64[0], ~u64(127));
    EXPECT_EQ(cpuRegs.gpr[10]._u64[0], 128u);
    // A loop summing words and storing the running sum: the block goes on after each access.
    Place(programAt, {EeWord::lui(8, ramWindow >> 16), EeWord::addiu(11, 0, 8), mem(LW, 9, 8, 0),
                      EeWord::daddu(12, 12, 9), mem(SW, 12, 8, 32), EeWord::addiu(11, 11, -1),
                      EeWord::bne(11, 0, -5), EeWord::addiu(8, 8, 4), EeWord::opBreak});
    ExpectSameWithMemory(programAt, nullptr, "a loop of loads and stores");
}

TEST_F(EeRecLoadStore, SeededProgramsOfLoadsAndStoresMatchTheInterpreter)
{
    const Op ops[] = {LB, LH, LW, LBU, LHU, LWU, LD, LQ, SB, SH, SW, SD, SQ};
    const u32 alignOf[] = {1, 2, 4, 1, 2, 4, 8, 16, 1, 2, 4, 8, 16};
    for (u32 seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        // r8 the RAM window, r13 the scratchpad window; accesses with aligned offsets into
        // them, mixed with additions of what was loaded.
        std::vector<u32> words = {EeWord::lui(8, ramWindow >> 16), EeWord::lui(13, spadWindow >> 16),
                                  EeWord::ori(13, 13, spadWindow & 0xffff)};
        for (int k = 0; k < 24; ++k) {
            const int i = int(rng() % 13);
            const int rt = 1 + int(rng() % 7);
            const s32 offset = s32((rng() % windowBytes) & ~(alignOf[i] - 1));
            const int base = rng() % 2 ? 8 : 13;
            words.push_back(mem(ops[i], rt, base, offset));
            if (rng() % 3 == 0) words.push_back(EeWord::daddu(1 + int(rng() % 7), rt, 1 + int(rng() % 7)));
        }
        words.push_back(EeWord::opBreak);
        Place(programAt, words);
        ExpectSameWithMemory(
            programAt,
            [seed] {
                std::mt19937 values(seed ^ 0x9e3779b9);
                for (int r = 1; r < 8; ++r) {
                    cpuRegs.gpr[r]._u64[0] = (u64(values()) << 32) | values();
                    cpuRegs.gpr[r]._u64[1] = (u64(values()) << 32) | values();
                }
            },
            ("seed " + std::to_string(seed)).c_str());
        if (HasFailure()) return;
    }
}
} // namespace
