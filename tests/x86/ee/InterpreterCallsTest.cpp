// Which rows of the EE instruction tables reach their interpreter routine from translated code:
// each row's word compiled alone in a block (not run), its code searched for a call of the
// row's routine, directly or through the guard. Only the rows listed here may do so, for the
// reason beside each; every other row has a translation of its own.
#include <map>
#include <string>

#include "EeRecTestSupport.h"

#include "core/ee/EeOpcodes.h"
#include "tests/common/emitter/ScopedHostWithout.h"
#include "x86/ee/EeRecompiler.h"
#include "x86/ee/RecRoutines.h"
#include "x86emitter/HostCpu.h"

namespace
{
using namespace EeWord;

const u32 base = 0x00180000;

struct Allowed {
    const char* name;
    const char* why;
    bool onlyWithoutSse41 = false;
};
const Allowed allowedRows[] = {
    {"TGE", "a trap raises its exception on the interpreter routine and ends the block"},
    {"TGEU", "trap"},
    {"TLT", "trap"},
    {"TLTU", "trap"},
    {"TEQ", "trap"},
    {"TNE", "trap"},
    {"TGEI", "trap"},
    {"TGEIU", "trap"},
    {"TLTI", "trap"},
    {"TLTIU", "trap"},
    {"TEQI", "trap"},
    {"TNEI", "trap"},
    {"SYSCALL", "raises its exception from the block"},
    {"BREAK", "raises its exception from the block"},
    {"EI", "may let an interrupt in: ends the block with the event test due"},
    {"ERET", "returns to EPC or ErrorEPC: ends the block"},
    {"TLBR", "the TLB instructions change the memory map from the middle of the block"},
    {"TLBWI", "TLB"},
    {"TLBWR", "TLB"},
    {"TLBP", "TLB"},
    {"LDL", "the unaligned doubleword forms run on the interpreter, the block going on"},
    {"LDR", "unaligned doubleword"},
    {"SDL", "unaligned doubleword"},
    {"SDR", "unaligned doubleword"},
    {"PDIVW", "the MMI divides always run on the interpreter"},
    {"PDIVUW", "MMI divide"},
    {"PDIVBW", "MMI divide"},
    {"PMFHL", "its SLW format (bits 6-10 = 2) runs on the interpreter"},
    {"PMULTW", "the signed word multiplies need SSE4.1's PMULDQ", true},
    {"PMADDW", "signed word multiply-add", true},
    {"PMSUBW", "signed word multiply-subtract", true},
};

const Allowed* allowedRow(const char* name)
{
    for (const Allowed& a : allowedRows)
        if (std::string(a.name) == name) return &a;
    return nullptr;
}

const EeOpcodeInfo* rowOf(u32 word)
{
    cpuRegs.code = word;
    return eeGetCurrentOpcode();
}

// A word of every leaf row, with non-zero register fields where they do not select the row.
std::map<const EeOpcodeInfo*, u32> everyRow()
{
    std::map<const EeOpcodeInfo*, u32> rows;
    const u32 operandBits[] = {5u << 11 | 3u << 6, 5u << 11, 0};
    for (u32 op = 0; op < 64; ++op)
        for (u32 rs = 0; rs < 32; ++rs)
            for (u32 rt = 0; rt < 32; ++rt)
                for (u32 low = 0; low < (op == 28 ? 64u * 32 : 64u); ++low) {
                    // MMI: bits 6-10 select in MMI0-MMI3.
                    const u32 w = op << 26 | rs << 21 | rt << 16 | (low & 0x3f) | (low >> 6) << 6;
                    const EeOpcodeInfo* row = rowOf(w);
                    auto found = rows.find(row);
                    if (found != rows.end() && ((found->second >> 16) & 31) != 0) continue;
                    for (u32 bits : operandBits) {
                        if (rowOf(w | bits) != row) continue;
                        if (found == rows.end() || ((w >> 16) & 31) != 0) rows[row] = w | bits;
                        break;
                    }
                }
    return rows;
}

bool callsTo(const u8* from, const u8* to, const void* routine)
{
    const u32 target = static_cast<u32>(reinterpret_cast<uptr>(routine));
    for (const u8* p = from; p + 5 <= to; ++p) {
        u32 operand;
        std::memcpy(&operand, p + 1, 4);
        if (*p == 0xE8 && static_cast<u32>(reinterpret_cast<uptr>(p + 5)) + operand == target) return true;
        // MOV ecx, routine: the guarded call's argument.
        if (*p == 0xB9 && operand == target) return true;
    }
    return false;
}

class EeRecInterpreterCalls : public EeRecTest
{
protected:
    // Compiles word alone at base; whether its code calls routine.
    bool TranslationCalls(u32 word, const void* routine)
    {
        Place(base, {word, opBreak});
        Start(base);
        const u8* from = recNextBlockCode;
        eeRecCompileBlock(base);
        const u8* to = recNextBlockCode;
        EXPECT_LT(from, to) << "a block was written";
        return callsTo(from, to, routine);
    }
};

TEST_F(EeRecInterpreterCalls, OnlyTheListedRowsReachTheirInterpreterRoutine)
{
    const std::map<const EeOpcodeInfo*, u32> rows = everyRow();
    EXPECT_GT(rows.size(), 300u);
    for (const bool sse41 : {true, false}) {
        SCOPED_TRACE(sse41 ? "on the full host" : "without SSE4.1");
        ScopedHostWithout host(sse41 ? 0 : x86Feature_SSE41);
        eeRecompilerCpu.ResetState();
        int calling = 0;
        for (const auto& [row, word] : rows) {
            SCOPED_TRACE(testing::Message() << row->name << " 0x" << std::hex << word);
            EXPECT_NE(row->recompile, recInterpretFallback) << "a row without a translation of its own";
            const Allowed* allowed = allowedRow(row->name);
            const bool expected =
                allowed && !(allowed->onlyWithoutSse41 && sse41) && std::string(row->name) != "PMFHL";
            const bool calls = TranslationCalls(word, reinterpret_cast<const void*>(row->interpret));
            EXPECT_EQ(calls, expected) << (allowed ? allowed->why : "not a row that runs on the interpreter");
            calling += calls;
        }
        // Every listed row but PMFHL is found in the tables, and calls.
        EXPECT_EQ(calling, sse41 ? 27 : 30);
        // PMFHL by its format: LW, UW, SLW, LH, SH.
        for (u32 format = 0; format < 5; ++format) {
            SCOPED_TRACE(testing::Message() << "PMFHL format " << format);
            const u32 pmfhl = 0x70000030 | 5u << 11 | format << 6;
            ASSERT_STREQ(rowOf(pmfhl)->name, "PMFHL");
            EXPECT_EQ(TranslationCalls(pmfhl, reinterpret_cast<const void*>(rowOf(pmfhl)->interpret)),
                      format == 2);
        }
    }
}

} // namespace
