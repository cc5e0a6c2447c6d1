// The loads and stores against the interpreter from the same state: registers (the FPU's and
// VU0's VF registers among them) and the bytes around the address compared after both runs.
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "EeRecTestSupport.h"

#include "Utilities/VirtualMemory.h"
#include "core/base/EeHwRegImage.h"
#include "core/base/EeRegisters.h"
#include "core/memory/Vtlb.h"
#include "core/vu/VuCore.h"
#include "x86/ee/EeRecompiler.h"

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
    // Each run from the same windows and coprocessor registers; the comparison covers the
    // windows with the rest of RAM and the scratchpad.
    void ExpectSameWithMemory(u32 pc, const std::function<void()>& setRegs, const char* why, u64 limit = 2000)
    {
        ExpectSameOnBoth(
            pc,
            [&] {
                fillWindows();
                fillCopRegisters();
                if (setRegs) setRegs();
            },
            why, limit);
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

namespace
{
u32 mfc0(int rt, int rd)
{
    return 0x40000000u | (u32(rt) << 16) | (u32(rd) << 11);
}
u32 andi(int rt, int rs, u32 v)
{
    return EeWord::imm(12, rs, rt, v);
}

const u32 unmappedPage = 0x1a000000; // the kuseg page of no TLB entry

class EeRecTlbMiss : public EeRecLoadStore
{
protected:
    void SetUp() override
    {
        EeRecLoadStore::SetUp();
        PlaceRefillVector(0xffff);
    }

    // The refill vector copies what the miss set into registers and stops at a BREAK, whose
    // exception (EXL already set) leaves EPC as the miss set it. Cause's BD bit (bit 31) is never
    // copied: a delay slot's miss sets it on the interpreter and not here, by design.
    static void PlaceRefillVector(u32 causeMask)
    {
        Place(0x80000000, {mfc0(20, 13), andi(20, 20, causeMask), mfc0(21, 8), mfc0(22, 4), mfc0(23, 10),
                           EeWord::opBreak});
    }
};

TEST_F(EeRecTlbMiss, AMissEntersTheRefillVectorWithTheFaultingInstructionsState)
{
    struct Case {
        u32 address;
        Op op;
        bool known;
        const char* why;
    };
    const Case cases[] = {
        {unmappedPage + 0x10, LW, false, "LW"},
        {unmappedPage + 0x10, SW, false, "SW, storing the pending constant"},
        {unmappedPage + 0x1c, LQ, false, "LQ"},
        {unmappedPage + 0x13, LWL, false, "LWL"},
        {unmappedPage + 0x12, SWR, false, "SWR"},
        {unmappedPage + 0x10, LD, false, "LD"},
        {unmappedPage + 0x10, SDL, false, "SDL through its interpreter routine"},
        {unmappedPage + 0x10, LWC1, false, "LWC1"},
        {unmappedPage + 0x10, SQC2, false, "SQC2"},
        {unmappedPage + 0x10, LW, true, "LW at a known address"},
        {unmappedPage + 0x10, SD, true, "SD at a known address"},
    };
    for (const Case& c : cases) {
        // The read of SWL and SWR misses as a load here and as a store on the interpreter (by
        // design): the codes 2 and 3 differ in bit 2 alone.
        PlaceRefillVector(c.op == SWL || c.op == SWR ? 0xfffb : 0xffff);
        // r9 a constant not yet stored when the access runs; the ADDIU after it must not run.
        const u32 base = c.address - 0x10;
        const u32 setBase[2] = {c.known ? EeWord::lui(8, base >> 16) : EeWord::nop,
                                c.known ? EeWord::ori(8, 8, base & 0xffff) : EeWord::nop};
        Place(programAt, {setBase[0], setBase[1], EeWord::addiu(9, 0, 77), mem(c.op, 9, 8, 0x10),
                          EeWord::addiu(11, 0, 1), EeWord::opBreak});
        ExpectSameWithMemory(
            programAt,
            [&c, base] {
                if (!c.known) cpuRegs.gpr[8]._u64[0] = s64(s32(base));
            },
            c.why);
        SCOPED_TRACE(c.why);
        EXPECT_EQ(cpuRegs.cop0.n.EPC, programAt + 12) << "the faulting instruction";
        const u32 accessed = c.op == LQ || c.op == SQC2   ? c.address & ~15u
                             : c.op == LWL || c.op == SWR ? c.address & ~3u
                             : c.op == SDL                ? c.address & ~7u
                                                          : c.address;
        EXPECT_EQ(cpuRegs.gpr[21]._u32[0], accessed) << "BadVAddr";
        EXPECT_EQ(cpuRegs.gpr[9]._u64[0], 77u);
        EXPECT_EQ(cpuRegs.gpr[11]._u64[0], 0u);
        if (HasFailure()) return;
    }
}

TEST_F(EeRecTlbMiss, AMissInATakenBranchsSlotReturnsToTheBranch)
{
    // The slot's access misses: the branch must not carry pc away from the vector.
    Place(programAt, {EeWord::addiu(9, 0, 77), EeWord::beq(0, 0, 3), mem(LW, 10, 8, 0),
                      EeWord::addiu(11, 0, 1), EeWord::opBreak, EeWord::addiu(12, 0, 1), EeWord::opBreak});
    ExpectSameWithMemory(
        programAt, [] { cpuRegs.gpr[8]._u64[0] = unmappedPage; }, "LW in the slot");
    EXPECT_EQ(cpuRegs.cop0.n.EPC, programAt + 4) << "the branch";
    EXPECT_EQ(cpuRegs.gpr[12]._u64[0], 0u) << "the branch target did not run";
    EXPECT_EQ(cpuRegs.gpr[20]._u32[0] & 0x7c, 2u << 2) << "a TLB load miss";
}
} // namespace

namespace
{
// A handler page that records each call; its reads give a pattern of the address.
struct HandlerCall {
    int bits;
    bool write;
    u32 address;
    u64 value;
    bool operator==(const HandlerCall& o) const
    {
        return bits == o.bits && write == o.write && address == o.address && value == o.value;
    }
};
std::vector<HandlerCall> handlerCalls;

u64 pattern(u32 address)
{
    return 0x8877665544332211ull ^ (u64(address) * 0x0101010101010101ull);
}
template <int Bits> u32 VTLB_CALL recordRead(u32 address)
{
    handlerCalls.push_back({Bits, false, address, 0});
    return u32(pattern(address)) & (Bits == 32 ? ~0u : (1u << Bits) - 1);
}
void VTLB_CALL recordRead64(u32 address, u64* dest)
{
    handlerCalls.push_back({64, false, address, 0});
    *dest = pattern(address);
}
void VTLB_CALL recordRead128(u32 address, u128* dest)
{
    handlerCalls.push_back({128, false, address, 0});
    dest->_u64[0] = pattern(address);
    dest->_u64[1] = ~pattern(address);
}
template <int Bits> void VTLB_CALL recordWrite(u32 address, u32 value)
{
    handlerCalls.push_back({Bits, true, address, value});
}
void VTLB_CALL recordWrite64(u32 address, const u64* src)
{
    handlerCalls.push_back({64, true, address, *src});
}
void VTLB_CALL recordWrite128(u32 address, const u128* src)
{
    handlerCalls.push_back({128, true, address, src->_u64[0] ^ src->_u64[1]});
}

const u32 recordingPage = 0x1b000000;

class EeRecHandlerPage : public EeRecLoadStore
{
protected:
    void SetUp() override
    {
        EeRecLoadStore::SetUp();
        recordingId = vtlbRegisterHandler(recordRead<8>, recordRead<16>, recordRead<32>, recordRead64,
                                          recordRead128, recordWrite<8>, recordWrite<16>, recordWrite<32>,
                                          recordWrite64, recordWrite128);
        vtlbMapHandler(recordingPage, recordingId, vtlbPageSize);
        vtlbMapVirtual(recordingPage, recordingPage, vtlbPageSize);
        // The last page of the address space too, with the virtual address handed to the handler:
        // there the sum of address and entry carries out of 32 bits into the first host page.
        savedTopEntry = vtlbVirtualMap[0xFFFFF];
        vtlbVirtualMap[0xFFFFF] = (0xFFFFF000u | u32(recordingId) | vtlbHandlerMark) - 0xFFFFF000u;
    }
    void TearDown() override
    {
        vtlbVirtualMap[0xFFFFF] = savedTopEntry;
        EeRecLoadStore::TearDown();
    }

    // The calls of one run on each engine, compared; returns the interpreter's.
    std::vector<HandlerCall> SameCallsOnBoth(const std::vector<u32>& program, u32 base, bool known,
                                             const char* why)
    {
        std::vector<u32> words;
        if (known) words = {EeWord::lui(8, base >> 16), EeWord::ori(8, 8, base & 0xffff)};
        words.insert(words.end(), program.begin(), program.end());
        words.push_back(EeWord::opBreak);
        Place(programAt, words);
        std::vector<HandlerCall> interpreterCalls;
        int inits = 0;
        ExpectSameWithMemory(
            programAt,
            [&] {
                if (inits++) interpreterCalls = handlerCalls;
                handlerCalls.clear();
                cpuRegs.gpr[8]._u64[0] = known ? 0 : s64(s32(base));
                cpuRegs.gpr[9]._u64[0] = 0xFEDCBA9876543210ull;
            },
            why);
        EXPECT_EQ(interpreterCalls, handlerCalls) << why;
        return interpreterCalls;
    }

    int recordingId = -1;
    u32 savedTopEntry = 0;
};

TEST_F(EeRecHandlerPage, EveryAccessReachesTheHandlerWithTheInterpretersAddressAndValue)
{
    struct Case {
        Op op;
        u32 address;
        std::vector<HandlerCall> calls; // worked from the instruction
    };
    const u32 p = recordingPage;
    const u32 r9 = 0x76543210u;
    const Case cases[] = {
        {LB, p + 0x21, {{8, false, p + 0x21, 0}}},
        {LBU, p + 0x21, {{8, false, p + 0x21, 0}}},
        {LH, p + 0x22, {{16, false, p + 0x22, 0}}},
        {LHU, p + 0x22, {{16, false, p + 0x22, 0}}},
        {LW, p + 0x24, {{32, false, p + 0x24, 0}}},
        {LWU, p + 0x24, {{32, false, p + 0x24, 0}}},
        {LD, p + 0x28, {{64, false, p + 0x28, 0}}},
        {LQ, p + 0x2c, {{128, false, p + 0x20, 0}}},
        {SB, p + 0x21, {{8, true, p + 0x21, 0x10}}},
        {SH, p + 0x22, {{16, true, p + 0x22, 0x3210}}},
        {SW, p + 0x24, {{32, true, p + 0x24, r9}}},
        {SD, p + 0x28, {{64, true, p + 0x28, 0xFEDCBA9876543210ull}}},
        {LWC1, p + 0x24, {{32, false, p + 0x24, 0}}},
        {LQC2, p + 0x24, {{128, false, p + 0x20, 0}}},
        {LWL, p + 0x26, {{32, false, p + 0x24, 0}}},
        {LWR, p + 0x25, {{32, false, p + 0x24, 0}}},
        // A read of the aligned word, then the write of the merged one.
        {SWL,
         p + 0x24,
         {{32, false, p + 0x24, 0}, {32, true, p + 0x24, (u32(pattern(p + 0x24)) & ~0xFFu) | 0x76}}},
        {SWR, p + 0x24, {{32, false, p + 0x24, 0}, {32, true, p + 0x24, r9}}},
        {LB, 0xFFFFFFFF, {{8, false, 0xFFFFFFFF, 0}}},
        {LBU, 0xFFFFFFFF, {{8, false, 0xFFFFFFFF, 0}}},
        {SB, 0xFFFFFFFF, {{8, true, 0xFFFFFFFF, 0x10}}},
        {LH, 0xFFFFFFFE, {{16, false, 0xFFFFFFFE, 0}}},
        {SH, 0xFFFFFFFE, {{16, true, 0xFFFFFFFE, 0x3210}}},
        {LW, 0xFFFFFFFC, {{32, false, 0xFFFFFFFC, 0}}},
        {SW, 0xFFFFFFFC, {{32, true, 0xFFFFFFFC, r9}}},
        {LWL, 0xFFFFFFFF, {{32, false, 0xFFFFFFFC, 0}}},
        {SWR, 0xFFFFFFFC, {{32, false, 0xFFFFFFFC, 0}, {32, true, 0xFFFFFFFC, r9}}},
        {LWC1, 0xFFFFFFFC, {{32, false, 0xFFFFFFFC, 0}}},
        {SWC1, 0xFFFFFFFC, {{32, true, 0xFFFFFFFC, 0x3f800000u + 9 * 0x01010101u}}},
        {LD, 0xFFFFFFF8, {{64, false, 0xFFFFFFF8, 0}}},
        {SD, 0xFFFFFFF8, {{64, true, 0xFFFFFFF8, 0xFEDCBA9876543210ull}}},
        {LQ, 0xFFFFFFF0, {{128, false, 0xFFFFFFF0, 0}}},
        {LQC2, 0xFFFFFFF0, {{128, false, 0xFFFFFFF0, 0}}},
    };
    for (const Case& c : cases) {
        for (const bool known : {true, false}) {
            for (const int rt : {9, 0}) {
                if (rt == 0 && (c.op == SWL || c.op == SWR || c.op == SB || c.op == SH || c.op == SW ||
                                c.op == SD || c.op == SWC1))
                    continue; // a store's value is rt's
                const std::string why = "op " + std::to_string(c.op) + " at " + std::to_string(c.address) +
                                        (known ? ", known" : ", run-time") + (rt ? "" : ", into r0");
                const u32 base = c.address - 0x10;
                const std::vector<HandlerCall> calls = SameCallsOnBoth(
                    {mem(c.op, rt, 8, 0x10), EeWord::addiu(10, 0, 1)}, base, known, why.c_str());
                // A handler of the upper half receives the address less the mark, as on any page there.
                std::vector<HandlerCall> expected = c.calls;
                for (HandlerCall& e : expected)
                    if (e.address >= 0x80000000u) e.address -= vtlbHandlerMark;
                EXPECT_EQ(expected, calls) << why;
                EXPECT_EQ(cpuRegs.gpr[10]._u64[0], 1u) << why << ": the block went on";
                if (HasFailure()) return;
            }
        }
    }
}

TEST_F(EeRecHandlerPage, AKnownReadOfIntcStatReadsTheImageUnlessTheSpeedHackIsOn)
{
    // The INTC page's 32-bit read routine swapped for the recording one.
    const int id = vtlbPeekHandlerId(0x1000F000);
    ASSERT_GE(id, 0);
    void*& slot = vtlbHandlers[vtlbWidth32][vtlbDirRead][id];
    void* const saved = slot;
    slot = reinterpret_cast<void*>(recordRead<32>);
    for (const bool hack : {false, true}) {
        coreConfig.Speedhacks.IntcStat = hack;
        eeRecompilerCpu.ResetState();
        Place(programAt,
              {EeWord::lui(8, 0x1001), mem(LWC1, 3, 8, -0x1000), mem(LW, 4, 8, -0x1000), EeWord::opBreak});
        handlerCalls.clear();
        *eeHwRegWord(0x1000F000) = 0x4321;
        Start(programAt);
        Run(true);
        const std::vector<HandlerCall> expected =
            hack ? std::vector<HandlerCall>{{32, false, 0x1000F000, 0}, {32, false, 0x1000F000, 0}}
                 : std::vector<HandlerCall>{};
        EXPECT_EQ(expected, handlerCalls) << "IntcStat " << hack;
        const u32 value = hack ? u32(pattern(0x1000F000)) : 0x4321;
        EXPECT_EQ(eeFloatRegs.fpr[3], value) << "IntcStat " << hack;
        EXPECT_EQ(cpuRegs.gpr[4]._u32[0], value) << "IntcStat " << hack;
    }
    slot = saved;
}
} // namespace

namespace
{
const u32 calleeAt = 0x00104000; // a page of its own

class EeRecStoresIntoCode : public EeRecLoadStore
{
};

TEST_F(EeRecStoresIntoCode, TranslatedStoresIntoTranslatedCodeTakeEffect)
{
    const u32 addOne = EeWord::addiu(2, 2, 1);
    const u32 addSixteen = EeWord::addiu(2, 2, 16);
    struct Case {
        std::vector<u32> program;
        std::vector<u32> callee;
        u64 expected; // r2, worked by hand
        const char* why;
    };
    const Case cases[] = {
        // Call, replace the callee's word, call again: 1 + 16.
        {{EeWord::jal(calleeAt), EeWord::nop, EeWord::lui(5, addSixteen >> 16),
          EeWord::ori(5, 5, addSixteen & 0xffff), EeWord::lui(6, calleeAt >> 16),
          EeWord::ori(6, 6, calleeAt & 0xffff), EeWord::sw(5, 6, 0), EeWord::jal(calleeAt), EeWord::nop,
          EeWord::opBreak},
         {addOne, EeWord::jr(31), EeWord::nop},
         17,
         "a store into a callee's translated page; the next call runs the new word"},
        // Four passes, each calling the callee and then raising its immediate by one:
        // 1 + 2 + 3 + 4.
        {{EeWord::addiu(7, 0, 4), EeWord::lui(6, calleeAt >> 16), EeWord::ori(6, 6, calleeAt & 0xffff),
          EeWord::lw(5, 6, 0), EeWord::jal(calleeAt), EeWord::nop, EeWord::addiu(5, 5, 1),
          EeWord::sw(5, 6, 0), EeWord::addiu(7, 7, -1), EeWord::bne(7, 0, -7), EeWord::nop, EeWord::opBreak},
         {addOne, EeWord::jr(31), EeWord::nop},
         10,
         "a loop that patches its callee each pass"},
        // The loop's first word replaced from inside the loop: the first pass ran the old word,
        // the next passes enter the block anew and run the new one: 1 + 16 + 16.
        {{EeWord::lui(5, addSixteen >> 16), EeWord::ori(5, 5, addSixteen & 0xffff),
          EeWord::lui(6, calleeAt >> 16), EeWord::ori(6, 6, calleeAt & 0xffff), EeWord::addiu(7, 0, 3),
          EeWord::j(calleeAt), EeWord::nop},
         {addOne, EeWord::sw(5, 6, 0), EeWord::addiu(7, 7, -1), EeWord::bne(7, 0, -4), EeWord::nop,
          EeWord::opBreak},
         33,
         "a store into the running block takes effect at its next entry"},
    };
    for (const Case& c : cases) {
        // Both runs compile afresh from the words as placed.
        const auto place = [&c] {
            Place(programAt, c.program);
            Place(calleeAt, c.callee);
        };
        place();
        // The callee translated and its page protected before the store runs.
        ExpectSameWithMemory(programAt, place, c.why);
        EXPECT_EQ(cpuRegs.gpr[2]._u64[0], c.expected) << c.why;
    }
}
} // namespace

namespace
{
// A direct page whose host address is the last page below 0x80000000: the lookup's sign test
// must take every byte of it as a host address.
void* const lastHostPage = reinterpret_cast<void*>(0x7FFFF000);
const u32 lastPagePhysical = 0x1c000000;

class EeRecLastHostPage : public EeRecLoadStore
{
protected:
    void SetUp() override
    {
        EeRecLoadStore::SetUp();
        reserved = hostReservePages(lastHostPage, vtlbPageSize);
        ASSERT_EQ(reserved, lastHostPage) << "the host page below 0x80000000 is taken";
        ASSERT_EQ(0, hostCommitPages(lastHostPage, vtlbPageSize, PageAccess::ReadWrite));
        vtlbMapBlock(lastPagePhysical, vtlbPageSize, lastHostPage);
        vtlbMapVirtual(lastPagePhysical, lastPagePhysical, vtlbPageSize);
    }
    void TearDown() override
    {
        vtlbMapToUnmapped(lastPagePhysical, vtlbPageSize);
        if (reserved) hostReleasePages(reserved, vtlbPageSize);
        EeRecLoadStore::TearDown();
    }

    static std::vector<u8> LastBytes()
    {
        const u8* const end = static_cast<const u8*>(lastHostPage) + vtlbPageSize;
        return std::vector<u8>(end - 16, end);
    }

    void* reserved = nullptr;
};

TEST_F(EeRecLastHostPage, TheLastBytesBelowTheSignBitAreAccessedDirectly)
{
    const u32 top = lastPagePhysical + vtlbPageSize;
    const struct {
        Op op;
        u32 address;
    } cases[] = {
        {LB, top - 1}, {LBU, top - 1},  {SB, top - 1},   {LH, top - 2},    {SH, top - 2},    {LW, top - 4},
        {SW, top - 4}, {LWC1, top - 4}, {SWC1, top - 4}, {LWL, top - 1},   {SWR, top - 4},   {LD, top - 8},
        {SD, top - 8}, {LQ, top - 16},  {SQ, top - 16},  {LQC2, top - 16}, {SQC2, top - 16},
    };
    for (const auto& c : cases) {
        for (const bool known : {true, false}) {
            const u32 base = c.address - 0x10;
            const u32 setBase[2] = {known ? EeWord::lui(8, base >> 16) : EeWord::nop,
                                    known ? EeWord::ori(8, 8, base & 0xffff) : EeWord::nop};
            Place(programAt, {setBase[0], setBase[1], mem(c.op, 9, 8, 0x10), EeWord::opBreak});
            const std::string why = "op " + std::to_string(c.op) + (known ? ", known" : ", run-time");
            std::vector<u8> afterInterpreter;
            int inits = 0;
            ExpectSameWithMemory(
                programAt,
                [&] {
                    if (inits++) afterInterpreter = LastBytes();
                    for (u32 i = 0; i < vtlbPageSize; ++i)
                        static_cast<u8*>(lastHostPage)[i] = u8(0xC3 ^ i);
                    cpuRegs.gpr[8]._u64[0] = known ? 0 : s64(s32(base));
                    cpuRegs.gpr[9]._u64[0] = 0x0123456789ABCDEFull;
                },
                why.c_str());
            EXPECT_EQ(afterInterpreter, LastBytes()) << why;
            // A load read the page, a store wrote it: nothing went to a handler.
            if (c.op == LB || c.op == LBU) EXPECT_EQ(cpuRegs.gpr[9]._u8[0], u8(0xC3 ^ 0xFFF)) << why;
            if (c.op == SB) EXPECT_EQ(LastBytes()[15], 0xEF) << why;
            if (HasFailure()) return;
        }
    }
}
} // namespace
