// The sequences the EE and IOP recompilers share, against GNU as and the bytes worked out by hand.
#include <gtest/gtest.h>

#include "EmitterTestSupport.h"
#include "x86/shared/RecSequences.h"

namespace
{

// Checks the code emitters shared by the recompilers in two ways: the rows compare their bytes
// with what GNU as makes of the same instructions given as text, and one sequence is also compared
// with bytes written out by hand. Each row pairs assembler text with a lambda that emits the same
// code.
std::string format(const char* fmt, const char* a)
{
    char text[160];
    std::snprintf(text, sizeof(text), fmt, a);
    return text;
}

TEST(RecSequences, MatchTheAssembler)
{
    const void* address = reinterpret_cast<const void*>(0x1000);
    std::vector<GasCase> rows;
    const char* const kinds[] = {"and", "or", "xor", "or"};
    for (int kind = 0; kind < 4; ++kind) {
        const char* n = kinds[kind];
        rows.push_back({format("%s eax, 0x1234", n), [kind] { emitLogicImmReg(kind, 0x1234); }});
        rows.push_back({format("%s eax, 5", n), [kind] { emitLogicImmReg(kind, 5); }});
        rows.push_back({format("%s dword ptr [0x1000], 5", n), [=] { emitLogicImmMem(kind, address, 5); }});
        rows.push_back({format("%s ecx, dword ptr [0x1000]", n), [=] { emitLogicRegMem(kind, address); }});
        rows.push_back({format("%s dword ptr [0x1000], ecx", n), [=] { emitLogicMemReg(kind, address); }});
    }
    // Kinds outside 0 to 3 are paired with empty text, so all four emitters must add no bytes.
    for (int kind : {-1, 4, 7}) {
        rows.push_back({"", [=] {
                            emitLogicImmReg(kind, 1);
                            emitLogicImmMem(kind, address, 1);
                            emitLogicRegMem(kind, address);
                            emitLogicMemReg(kind, address);
                        }});
    }
    // LAHF puts the sign flag in bit 15 of AX; the shift by 15 spreads it and CWDE widens it, so
    // 0xFFFFFFFF or 0 is stored.
    rows.push_back({"lahf\nsar ax, 15\ncwde\nmov dword ptr [0x2000], eax",
                    [] { emitStoreSignMask(reinterpret_cast<const void*>(0x2000)); }});
    expectMatchesGnuAs(rows);
}

TEST(RecSequences, StoreSignMaskGivesItsBytes)
{
    expectHandBytes({
        {"store sign mask",
         [] { emitStoreSignMask(reinterpret_cast<const void*>(0x2000)); },
         {0x9F, 0x66, 0xC1, 0xF8, 0x0F, 0x98, 0xA3, 0x00, 0x20, 0x00, 0x00}},
    });
}

} // namespace
