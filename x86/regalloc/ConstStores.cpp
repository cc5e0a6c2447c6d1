// Known constants go to cpuRegs only when a register's memory copy must be current.
#include "x86/regalloc/RegAllocInternal.h"

using namespace regAllocDetail;

u32 eeConstMask;
u32 eeConstStoredMask;
alignas(16) u128 eeConstValues[32];

namespace
{

bool isUnstoredConst(int reg)
{
    const u32 bit = 1u << reg;
    return (eeConstMask & bit) && !(eeConstStoredMask & bit);
}

xMemOperand gprWord(int reg, int word)
{
    return memAt(&cpuRegs.gpr[reg]._u32[word]);
}

} // namespace

void storeConstGPR(int reg)
{
    // The range test comes before the shift in isUnstoredConst, so HI and LO (codes 32 and 33),
    // which the MMX code also passes here, return without a store.
    if (reg < 0 || reg >= 32 || !isUnstoredConst(reg)) return;
    xMovMemImm(xMem32(gprWord(reg, 0)), static_cast<s32>(eeConstValues[reg]._u32[0]));
    xMovMemImm(xMem32(gprWord(reg, 1)), static_cast<s32>(eeConstValues[reg]._u32[1]));
    eeConstStoredMask |= 1u << reg;
}

// Zeros and all-ones words share one value in eax, which is shorter than an immediate per
// word once two words or more are stored from it.
void storeAllConstGPRs()
{
    bool stored[32][2] = {};
    int zeroWords = 0;
    for (int reg = 1; reg < 32; ++reg) {
        if (!isUnstoredConst(reg)) continue;
        for (int word = 0; word < 2; ++word) {
            if (eeConstValues[reg]._u32[word] != 0) continue;
            if (zeroWords++ == 0) xAluRegReg(xXOR, eax, eax);
            xMovMemReg(gprWord(reg, word), eax);
            stored[reg][word] = true;
        }
    }

    // Kept so that the all-ones pass can be taken back by moving the emit cursor.
    u8* const onesStart = xEmitCursor;
    int onesWords = 0;
    int lastReg = 0, lastWord = 0;
    for (int reg = 1; reg < 32; ++reg) {
        if (!isUnstoredConst(reg)) continue;
        for (int word = 0; word < 2; ++word) {
            if (eeConstValues[reg]._u32[word] != 0xffffffff) continue;
            if (onesWords++ == 0) {
                // After a zero word was stored eax already holds 0, so NOT alone yields
                // 0xffffffff.
                if (zeroWords == 0) xAluRegReg(xXOR, eax, eax);
                xUnaryReg(xNOT, eax);
            }
            xMovMemReg(gprWord(reg, word), eax);
            stored[reg][word] = true;
            lastReg = reg;
            lastWord = word;
        }
    }
    // A lone all-ones word without any zero word is not worth XOR, NOT and a store: that code is
    // dropped and the word unmarked, so the loop below stores it as an immediate.
    if (onesWords == 1 && zeroWords == 0) {
        xEmitCursor = onesStart;
        stored[lastReg][lastWord] = false;
    }

    // The stored bits are set only in this loop, since both passes above must still see the
    // registers as unstored. For the value 0x1234 the upper word has already gone out from eax and
    // the low word follows as an immediate.
    for (int reg = 1; reg < 32 && eeConstStoredMask != eeConstMask; ++reg) {
        if (!isUnstoredConst(reg)) continue;
        for (int word = 0; word < 2; ++word) {
            if (!stored[reg][word])
                xMovMemImm(xMem32(gprWord(reg, word)), static_cast<s32>(eeConstValues[reg]._u32[word]));
        }
        eeConstStoredMask |= 1u << reg;
    }
}
