// Stores of GPRs whose values are known at translation time: the exact sequences, then
// their effect on cpuRegs.
#include "RegAllocTestSupport.h"

namespace
{

// Checks how GPR constants known at translation time get into cpuRegs, first as exact bytes
// compared with assembler text and then by running the code. A StoreAllCase row fills
// eeConstValues and eeConstMask, and storeAllConstGPRs then stores the words. The setup is
// repeated for the second pass, because storing marks the constants in eeConstStoredMask and a
// marked constant is not stored again. The last test does the same for storeConstGPR and one
// register.
struct ConstSet {
    int reg;
    u64 value;
};

struct StoreAllCase {
    const char* why;
    std::vector<ConstSet> constants;
    std::function<std::string()> expected;
};

unsigned lo(int reg)
{
    return addr(&cpuRegs.gpr[reg]._u32[0]);
}
unsigned hi(int reg)
{
    return addr(&cpuRegs.gpr[reg]._u32[1]);
}

TEST_F(RegAllocTest, StoreAllConstGPRsPasses)
{
    const StoreAllCase cases[] = {
        {"zeros share eax, then all ones from it",
         {{2, 0}, {3, ~0ull}},
         [] {
             return gas("xor eax, eax\nmov dword ptr [%u], eax\nmov dword ptr [%u], eax\nnot eax\n"
                        "mov dword ptr [%u], eax\nmov dword ptr [%u], eax",
                        lo(2), hi(2), lo(3), hi(3));
         }},
        {"a single all-ones word is stored as an immediate",
         {{3, 0x00000005FFFFFFFFull}},
         [] { return gas("mov dword ptr [%u], 0xffffffff\nmov dword ptr [%u], 5", lo(3), hi(3)); }},
        {"all ones without zeros: XOR, NOT once",
         {{4, ~0ull}},
         [] {
             return gas("xor eax, eax\nnot eax\nmov dword ptr [%u], eax\nmov dword ptr [%u], eax", lo(4),
                        hi(4));
         }},
        {"one all-ones word after zeros keeps the NOT",
         {{5, 0x12345678FFFFFFFFull}, {6, 0}},
         [] {
             // GPR 6 comes before GPR 5 here: zero words go first while eax is 0, then NOT turns
             // eax into all ones, and 0x12345678 follows as an immediate.
             return gas("xor eax, eax\nmov dword ptr [%u], eax\nmov dword ptr [%u], eax\nnot eax\n"
                        "mov dword ptr [%u], eax\nmov dword ptr [%u], 0x12345678",
                        lo(6), hi(6), lo(5), hi(5));
         }},
        {"the other words by immediates, in register order",
         {{9, 0x0000000100000002ull}, {7, 0x300000000ull}},
         [] {
             return gas("xor eax, eax\nmov dword ptr [%u], eax\nmov dword ptr [%u], 3\n"
                        "mov dword ptr [%u], 2\nmov dword ptr [%u], 1",
                        lo(7), hi(7), lo(9), hi(9));
         }},
    };
    for (const StoreAllCase& row : cases) {
        auto setup = [&] {
            SetUp();
            // Bit 0 marks GPR 0 as known and already stored, so no store of it appears in the
            // expected text.
            eeConstMask = eeConstStoredMask = 1;
            for (const ConstSet& c : row.constants) {
                eeConstMask |= 1u << c.reg;
                eeConstValues[c.reg]._u64[0] = c.value;
            }
        };
        expectMatchesGnuAs({{row.expected(), [&] {
                                 setup();
                                 storeAllConstGPRs();
                             }}});

        setup();
        // The pattern differs from the constants in the table, so a missing store shows up. GPR 1
        // is in no row and has to keep it.
        for (int r = 1; r < 32; ++r)
            cpuRegs.gpr[r]._u64[0] = 0xDEADBEEFDEADBEEFull;
        runGenerated([] { storeAllConstGPRs(); });
        for (const ConstSet& c : row.constants)
            EXPECT_EQ(cpuRegs.gpr[c.reg]._u64[0], c.value) << row.why;
        EXPECT_EQ(eeConstStoredMask, eeConstMask) << row.why;
        EXPECT_EQ(cpuRegs.gpr[1]._u64[0], 0xDEADBEEFDEADBEEFull) << row.why << ": nothing else written";
    }
}

TEST_F(RegAllocTest, StoreConstGPREmitsNothingWithoutAnUnstoredConstant)
{
    struct Row {
        const char* why;
        int reg;
        u32 mask, stored;
    };
    // A 32-bit mask has no bit for 32 or 33, so these numbers must be turned away before any
    // shift. With every mask bit set, the mask cannot be what stops the store.
    const Row rows[] = {
        {"not a known constant", 5, 1u << 6, 0},
        {"already stored", 5, 1u << 5, 1u << 5},
        {"numbered 32 (HI)", 32, ~0u, 0},
        {"numbered 33 (LO)", 33, ~0u, 0},
    };
    for (const Row& row : rows) {
        eeConstMask = row.mask;
        eeConstStoredMask = row.stored;
        EXPECT_TRUE(emitBytes([&] { storeConstGPR(row.reg); }).empty()) << row.why;
        EXPECT_EQ(eeConstStoredMask, row.stored) << row.why;
    }

    eeConstMask = 1u << 5;
    eeConstStoredMask = 0;
    eeConstValues[5]._u64[0] = 0xFFFFFFFE00000001ull;
    expectMatchesGnuAs({{gas("mov dword ptr [%u], 1\nmov dword ptr [%u], 0xfffffffe", lo(5), hi(5)), [] {
                             // Cleared inside the lambda because storeConstGPR sets the bit, and
                             // with the bit set it emits nothing.
                             eeConstStoredMask = 0;
                             storeConstGPR(5);
                         }}});
    EXPECT_EQ(eeConstStoredMask, 1u << 5);
}

} // namespace
