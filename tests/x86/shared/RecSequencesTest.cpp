// The sequences the EE and IOP recompilers share, against GNU as and the bytes worked out by hand.
#include <gtest/gtest.h>

#include "EmitterTestSupport.h"
#include "x86/shared/RecSequences.h"

namespace
{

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
        rows.push_back({format("%s eax, 0x1234", n), [kind] { _emitLogicImmReg(kind, 0x1234); }});
        rows.push_back({format("%s eax, 5", n), [kind] { _emitLogicImmReg(kind, 5); }});
        rows.push_back({format("%s dword ptr [0x1000], 5", n), [=] { _emitLogicImmMem(kind, address, 5); }});
        rows.push_back({format("%s ecx, dword ptr [0x1000]", n), [=] { _emitLogicRegMem(kind, address); }});
        rows.push_back({format("%s dword ptr [0x1000], ecx", n), [=] { _emitLogicMemReg(kind, address); }});
    }
    for (int kind : {-1, 4, 7}) {
        rows.push_back({"", [=] {
                            _emitLogicImmReg(kind, 1);
                            _emitLogicImmMem(kind, address, 1);
                            _emitLogicRegMem(kind, address);
                            _emitLogicMemReg(kind, address);
                        }});
    }
    rows.push_back({"lahf\nsar ax, 15\ncwde\nmov dword ptr [0x2000], eax",
                    [] { _emitStoreSignMask(reinterpret_cast<const void*>(0x2000)); }});
    expectMatchesGnuAs(rows);
}

TEST(RecSequences, StoreSignMaskGivesItsBytes)
{
    expectHandBytes({
        {"store sign mask",
         [] { _emitStoreSignMask(reinterpret_cast<const void*>(0x2000)); },
         {0x9F, 0x66, 0xC1, 0xF8, 0x0F, 0x98, 0xA3, 0x00, 0x20, 0x00, 0x00}},
    });
}

} // namespace
