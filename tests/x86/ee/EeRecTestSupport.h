// Hand-encoded R5900 words placed in guest RAM and run on the recompiler and on the interpreter
// from the same state, with what the comparisons need captured after each run.
#pragma once

#include <functional>
#include <vector>

#include "tests/core/ee/EeMachineState.h"
#include "tests/core/ee/EeTestSupport.h"

#include "SystemBase/CoreConfig.h"
#include "core/base/EeRegisters.h"
#include "x86emitter/x86emitter.h"

namespace EeWord
{
inline u32 imm(u32 op, int rs, int rt, u32 value)
{
    return (op << 26) | (u32(rs) << 21) | (u32(rt) << 16) | (value & 0xffff);
}
inline u32 special(int rs, int rt, int rd, int sa, u32 fn)
{
    return (u32(rs) << 21) | (u32(rt) << 16) | (u32(rd) << 11) | (u32(sa) << 6) | fn;
}
inline u32 addiu(int rt, int rs, s32 v) { return imm(9, rs, rt, u32(v)); }
inline u32 ori(int rt, int rs, u32 v) { return imm(13, rs, rt, v); }
inline u32 lui(int rt, u32 v) { return imm(15, 0, rt, v); }
inline u32 lw(int rt, int base, s32 offset) { return imm(35, base, rt, u32(offset)); }
inline u32 sw(int rt, int base, s32 offset) { return imm(43, base, rt, u32(offset)); }
inline u32 beq(int rs, int rt, s32 words) { return imm(4, rs, rt, u32(words)); }
inline u32 bne(int rs, int rt, s32 words) { return imm(5, rs, rt, u32(words)); }
inline u32 j(u32 target) { return (2u << 26) | ((target >> 2) & 0x3ffffff); }
inline u32 jal(u32 target) { return (3u << 26) | ((target >> 2) & 0x3ffffff); }
inline u32 jr(int rs) { return special(rs, 0, 0, 0, 8); }
inline u32 jalr(int rd, int rs) { return special(rs, 0, rd, 0, 9); }
inline u32 daddu(int rd, int rs, int rt) { return special(rs, rt, rd, 0, 0x2d); }
inline u32 mfsa(int rd) { return special(0, 0, rd, 0, 0x28); }
inline u32 mtsah(int rs, u32 v) { return imm(1, rs, 25, v); }
inline u32 mtsab(int rs, u32 v) { return imm(1, rs, 24, v); }
inline const u32 opSyscall = 0x0000000c;
inline const u32 opBreak = 0x0000000d;
inline const u32 nop = 0;
inline const u32 opEret = 0x42000018;
} // namespace EeWord

struct EeRunCapture {
    u128 gpr[32];
    u32 fpr[32];
    u128 vf[32]; // VU0's, which LQC2 and SQC2 reach
    u64 hi, lo;
    u32 sa, pc, epc, cause, status;
    EeRunResult result;
};

class EeRecTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the words into guest memory from address on.
    static void Place(u32 address, const std::vector<u32>& words);
    // Clears the register file (Status as the runner sets it) and sets pc.
    static void Start(u32 pc);
    // Runs from the current state on one engine up to the BREAK entry or the limit.
    static EeRunCapture Run(bool recompiler, u64 limit = 2000);
    // Start(pc), init, run on the interpreter; the same again on the recompiler on blocks as the
    // program ships them (from a fresh code cache, where the interpreter stopped at a break), and
    // with every block start watched; the whole machine compared after each, but for Count and
    // the fields named in setAside.
    void ExpectSameOnBoth(u32 pc, const std::function<void()>& init, const char* why, u64 limit = 2000,
                          const std::vector<RandomGuestDifference>& setAside = {});
    // The same; true when it added no failure.
    bool SameOnBoth(u32 pc, const std::function<void()>& init, const char* why, u64 limit = 2000,
                    const std::vector<RandomGuestDifference>& setAside = {});
    // Off for suites of programs without loads and stores, run by the thousand: the comparisons
    // then leave RAM and the scratchpad out.
    bool compareMemory = true;
    // Off for tables run by the thousand, whose rows the random programs cover on blocks as
    // shipped: each such run costs two resets of the code cache.
    bool shippedRuns = true;
    // Block runs keep what earlier runs compiled: the fixture compiles the watch into every block.

    // The bytes an emitter writes into a scratch buffer (not run), with the allocator's tables
    // as they are.
    template <typename F> static std::vector<u8> Emitted(F emit)
    {
        static u8 buffer[4096];
        u8* const saved = xEmitCursor;
        xEmitCursor = buffer;
        emit();
        std::vector<u8> bytes(buffer, xEmitCursor);
        xEmitCursor = saved;
        return bytes;
    }

    RecordingConsole console;
    CoreConfig savedConfig;
};
