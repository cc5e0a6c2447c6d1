// Every SIMD descriptor with register and memory operands against GNU as, the generic and
// fixed encoders, and the encoding rules' own edge-case bytes.
#include <thread>

#include <gtest/gtest.h>

#include "EmitterTestSupport.h"

using namespace xSimd;

namespace
{

// Builds lists of assembler text paired with emitting lambdas and lets GNU as confirm the SIMD
// encodings. Tables of mnemonics and descriptors are expanded in loops, so one row yields several
// operand shapes; moves, fixed encoders and irregular instructions are listed by hand. Some cases
// are checked against exact bytes instead. The lambdas in the lists run after the loops that built
// them, so they hold copies of the loop values. The last test covers the data kinds that the
// emitter keeps per register and thread.
struct NamedOp {
    const char* gas; // the assembler's mnemonic
    // Shift members such as PSRA.W are stored here as plain xSimdOp, which is enough when the
    // count comes from a register or memory.
    xSimdOp op;
};

// Two-operand XMM instructions, register or 128-bit memory source.
const NamedOp xmmOps[] = {
    {"paddb", PADDB},
    {"paddw", PADDW},
    {"paddd", PADDD},
    {"paddq", PADDQ},
    {"paddsb", PADDSB},
    {"paddsw", PADDSW},
    {"paddusb", PADDUSB},
    {"paddusw", PADDUSW},
    {"psubb", PSUBB},
    {"psubw", PSUBW},
    {"psubd", PSUBD},
    {"psubq", PSUBQ},
    {"psubsb", PSUBSB},
    {"psubsw", PSUBSW},
    {"psubusb", PSUBUSB},
    {"psubusw", PSUBUSW},
    {"pmullw", PMULLW},
    {"pmulhw", PMULHW},
    {"pmulhuw", PMULHUW},
    {"pmuludq", PMULUDQ},
    {"pmaddwd", PMADDWD},
    {"pmulhrsw", PMULHRSW},
    {"pmulld", PMULLD},
    {"pmuldq", PMULDQ},
    {"pabsb", PABSB},
    {"pabsw", PABSW},
    {"pabsd", PABSD},
    {"psignb", PSIGNB},
    {"psignw", PSIGNW},
    {"psignd", PSIGND},
    {"pcmpeqb", PCMPEQB},
    {"pcmpeqw", PCMPEQW},
    {"pcmpeqd", PCMPEQD},
    {"pcmpgtb", PCMPGTB},
    {"pcmpgtw", PCMPGTW},
    {"pcmpgtd", PCMPGTD},
    {"pminub", PMINUB},
    {"pminsw", PMINSW},
    {"pminsb", PMINSB},
    {"pminsd", PMINSD},
    {"pminuw", PMINUW},
    {"pminud", PMINUD},
    {"pmaxub", PMAXUB},
    {"pmaxsw", PMAXSW},
    {"pmaxsb", PMAXSB},
    {"pmaxsd", PMAXSD},
    {"pmaxuw", PMAXUW},
    {"pmaxud", PMAXUD},
    {"pshufb", PSHUFB},
    {"punpcklbw", PUNPCKLBW},
    {"punpcklwd", PUNPCKLWD},
    {"punpckldq", PUNPCKLDQ},
    {"punpcklqdq", PUNPCKLQDQ},
    {"punpckhbw", PUNPCKHBW},
    {"punpckhwd", PUNPCKHWD},
    {"punpckhdq", PUNPCKHDQ},
    {"punpckhqdq", PUNPCKHQDQ},
    {"packsswb", PACKSSWB},
    {"packssdw", PACKSSDW},
    {"packuswb", PACKUSWB},
    {"packusdw", PACKUSDW},
    {"pand", PAND},
    {"pandn", PANDN},
    {"por", POR},
    {"pxor", PXOR},
    {"ptest", PTEST},
    {"psraw", PSRA.W},
    {"psrad", PSRA.D},
    {"psrlw", PSRL.W},
    {"psrld", PSRL.D},
    {"psrlq", PSRL.Q},
    {"psllw", PSLL.W},
    {"pslld", PSLL.D},
    {"psllq", PSLL.Q},
    {"pmovsxbw", PMOVSXBW},
    {"pmovsxbd", PMOVSXBD},
    {"pmovsxbq", PMOVSXBQ},
    {"pmovsxwd", PMOVSXWD},
    {"pmovsxwq", PMOVSXWQ},
    {"pmovsxdq", PMOVSXDQ},
    {"pmovzxbw", PMOVZXBW},
    {"pmovzxbd", PMOVZXBD},
    {"pmovzxbq", PMOVZXBQ},
    {"pmovzxwd", PMOVZXWD},
    {"pmovzxwq", PMOVZXWQ},
    {"pmovzxdq", PMOVZXDQ},
    {"addps", ADD.PS},
    {"addpd", ADD.PD},
    {"addss", ADD.SS},
    {"addsd", ADD.SD},
    {"subps", SUB.PS},
    {"subpd", SUB.PD},
    {"subss", SUB.SS},
    {"subsd", SUB.SD},
    {"mulps", MUL.PS},
    {"mulpd", MUL.PD},
    {"mulss", MUL.SS},
    {"mulsd", MUL.SD},
    {"divps", DIV.PS},
    {"divpd", DIV.PD},
    {"divss", DIV.SS},
    {"divsd", DIV.SD},
    {"minps", MIN.PS},
    {"minpd", MIN.PD},
    {"minss", MIN.SS},
    {"minsd", MIN.SD},
    {"maxps", MAX.PS},
    {"maxpd", MAX.PD},
    {"maxss", MAX.SS},
    {"maxsd", MAX.SD},
    {"sqrtps", SQRTPS},
    {"sqrtss", SQRTSS},
    {"sqrtsd", SQRTSD},
    {"rsqrtps", RSQRTPS},
    {"rsqrtss", RSQRTSS},
    {"rcpps", RCPPS},
    {"rcpss", RCPSS},
    {"haddps", HADDPS},
    {"haddpd", HADDPD},
    {"andps", AND.PS},
    {"andpd", AND.PD},
    {"orps", OR.PS},
    {"orpd", OR.PD},
    {"xorps", XOR.PS},
    {"xorpd", XOR.PD},
    {"andnps", ANDNPS},
    {"andnpd", ANDNPD},
    {"comiss", COMISS},
    {"comisd", COMISD},
    {"ucomiss", UCOMISS},
    {"ucomisd", UCOMISD},
    {"unpcklps", UNPCKLPS},
    {"unpcklpd", UNPCKLPD},
    {"unpckhps", UNPCKHPS},
    {"unpckhpd", UNPCKHPD},
    {"movsldup", MOVSLDUP},
    {"movshdup", MOVSHDUP},
};

// Instructions with an immediate byte.
const NamedOp immOps[] = {
    {"pshufd", PSHUFD},     {"pshuflw", PSHUFLW}, {"pshufhw", PSHUFHW}, {"roundps", ROUNDPS},
    {"roundpd", ROUNDPD},   {"roundss", ROUNDSS}, {"roundsd", ROUNDSD}, {"dpps", DPPS},
    {"dppd", DPPD},         {"blendps", BLENDPS}, {"blendpd", BLENDPD}, {"shufps", SHUFPS},
    {"cmpps", CMP.PS},      {"cmppd", CMP.PD},    {"cmpss", CMP.SS},    {"cmpsd", CMP.SD},
    {"insertps", INSERTPS},
};

// The MMX forms: the same descriptors without their 0x66 prefix.
const NamedOp mmxOps[] = {
    {"paddb", PADDB},         {"paddw", PADDW},         {"paddd", PADDD},
    {"paddq", PADDQ},         {"paddsb", PADDSB},       {"paddsw", PADDSW},
    {"paddusb", PADDUSB},     {"paddusw", PADDUSW},     {"psubb", PSUBB},
    {"psubw", PSUBW},         {"psubd", PSUBD},         {"psubq", PSUBQ},
    {"psubsb", PSUBSB},       {"psubsw", PSUBSW},       {"psubusb", PSUBUSB},
    {"psubusw", PSUBUSW},     {"pmullw", PMULLW},       {"pmulhw", PMULHW},
    {"pmulhuw", PMULHUW},     {"pmuludq", PMULUDQ},     {"pmaddwd", PMADDWD},
    {"pmulhrsw", PMULHRSW},   {"pabsb", PABSB},         {"pabsw", PABSW},
    {"pabsd", PABSD},         {"psignb", PSIGNB},       {"psignw", PSIGNW},
    {"psignd", PSIGND},       {"pcmpeqb", PCMPEQB},     {"pcmpeqw", PCMPEQW},
    {"pcmpeqd", PCMPEQD},     {"pcmpgtb", PCMPGTB},     {"pcmpgtw", PCMPGTW},
    {"pcmpgtd", PCMPGTD},     {"pminub", PMINUB},       {"pminsw", PMINSW},
    {"pmaxub", PMAXUB},       {"pmaxsw", PMAXSW},       {"pshufb", PSHUFB},
    {"punpcklbw", PUNPCKLBW}, {"punpcklwd", PUNPCKLWD}, {"punpckldq", PUNPCKLDQ},
    {"punpckhbw", PUNPCKHBW}, {"punpckhwd", PUNPCKHWD}, {"punpckhdq", PUNPCKHDQ},
    {"packsswb", PACKSSWB},   {"packssdw", PACKSSDW},   {"packuswb", PACKUSWB},
    {"pand", PAND},           {"pandn", PANDN},         {"por", POR},
    {"pxor", PXOR},           {"psraw", PSRA.W},        {"psrad", PSRA.D},
    {"psrlw", PSRL.W},        {"psrld", PSRL.D},        {"psrlq", PSRL.Q},
    {"psllw", PSLL.W},        {"pslld", PSLL.D},        {"psllq", PSLL.Q},
};

// Keeps the shift descriptor as xSimdShiftOp, the type passed to the encoders with an immediate
// count; the same value also goes to the ordinary encoders for a count in a register or memory.
struct NamedShift {
    const char* gas;
    xSimdShiftOp op;
};
// The arithmetic right shift has no quadword row: MMX and SSE have no such instruction.
const NamedShift shifts[] = {{"psraw", PSRA.W}, {"psrad", PSRA.D}, {"psrlw", PSRL.W}, {"psrld", PSRL.D},
                             {"psrlq", PSRL.Q}, {"psllw", PSLL.W}, {"pslld", PSLL.D}, {"psllq", PSLL.Q}};

// The format must hold exactly one %s. snprintf cuts text beyond 127 characters without a report,
// a length the short templates here stay well below.
std::string text(const char* fmt, const char* mnemonic)
{
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), fmt, mnemonic);
    return buffer;
}

TEST(EmitterSimd, DescriptorsMatchTheAssembler)
{
    std::vector<GasCase> rows;
    for (const NamedOp& named : xmmOps) {
        // Captured by value in the lambdas, which run after the loop has ended; the mnemonic is
        // used at once by text.
        const xSimdOp op = named.op;
        // Two different registers expose swapped fields: 1 and 2 give ModRM 0xCA, the reverse
        // order 0xD1. The next row takes the outermost numbers, 7 and 0.
        rows.push_back({text("%s xmm1, xmm2", named.gas), [op] { xSimdRegReg(op, xmm1, xmm2); }});
        rows.push_back({text("%s xmm7, xmm0", named.gas), [op] { xSimdRegReg(op, xmm7, xmm0); }});
        // The three memory rows take different paths through the address encoding: SIB with one
        // displacement byte, an absolute address with four, and ebp, which needs a zero byte.
        rows.push_back({text("%s xmm3, [eax+ecx*4+16]", named.gas),
                        [op] { xSimdRegMem(op, xmm3, xMemOperand(eax, ecx, 4, 16)); }});
        rows.push_back({text("%s xmm0, [0x1000]", named.gas),
                        [op] { xSimdRegMem(op, xmm0, xMemOperand(uptr(0x1000))); }});
        rows.push_back(
            {text("%s xmm6, [ebp]", named.gas), [op] { xSimdRegMem(op, xmm6, xMemOperand(ebp)); }});
    }
    for (const NamedOp& named : immOps) {
        const xSimdOp op = named.op;
        rows.push_back({text("%s xmm1, xmm2, 3", named.gas), [op] { xSimdRegRegImm(op, xmm1, xmm2, 3); }});
        // The immediate must come last: [esp+8] adds a SIB and a displacement byte after ModRM,
        // and only then follows the 7. Written earlier, it would be read as part of the address.
        rows.push_back({text("%s xmm5, [esp+8], 7", named.gas),
                        [op] { xSimdRegMemImm(op, xmm5, xMemOperand(esp + 8), 7); }});
    }
    for (const NamedOp& named : mmxOps) {
        const xSimdOp op = named.op;
        // Register numbers are encoded the same for MMX and XMM; only the 0x66 prefix separates
        // them. PADDD is 66 0F FE CA for xmm1, xmm2 and 0F FE CA for mm1, mm2.
        rows.push_back({text("%s mm1, mm2", named.gas), [op] { xSimdRegRegNoPrefix(op, mm1, mm2); }});
        rows.push_back({text("%s mm7, mm0", named.gas), [op] { xSimdRegRegNoPrefix(op, mm7, mm0); }});
    }
    // PSHUFW exists for MMX alone, so its descriptor goes through the ordinary encoder and still
    // gives no 0x66. The immediate holds four two-bit word numbers: 0x1B is 00 01 10 11, which
    // reverses the words.
    rows.push_back({"pshufw mm1, mm2, 0x1b", [] { xSimdRegRegImm(PSHUFW, mm1, mm2, 0x1B); }});
    rows.push_back({"pshufw mm3, [eax], 0x4e", [] { xSimdRegMemImm(PSHUFW, mm3, xMemOperand(eax), 0x4E); }});
    // These blends read their mask from xmm0 implicitly. The assembler text names it, but the
    // encoder gets two operands and writes no third.
    rows.push_back({"blendvps xmm1, xmm2, xmm0", [] { xSimdRegReg(BLENDVPS, xmm1, xmm2); }});
    rows.push_back({"blendvpd xmm3, [ecx], xmm0", [] { xSimdRegMem(BLENDVPD, xmm3, xMemOperand(ecx)); }});
    rows.push_back({"pextrw eax, xmm1, 3", [] { xSimdRegRegImm(PEXTRW, eax, xmm1, 3); }});
    rows.push_back({"pinsrw xmm1, edx, 2", [] { xSimdRegRegImm(PINSRW, xmm1, edx, 2); }});
    // EXTRACTPS has its XMM source in the reg field and the destination in rm, so the XMM register
    // is passed first although the assembler writes it second. Swapped arguments in the register
    // form below would encode a different pair of registers.
    rows.push_back(
        {"extractps dword ptr [ecx+8], xmm3, 2", [] { xSimdRegMemImm(EXTRACTPS, xmm3, ecx + 8, 2); }});
    rows.push_back({"extractps eax, xmm6, 3", [] { xSimdRegRegImm(EXTRACTPS, xmm6, eax, 3); }});
    rows.push_back({"movmskps eax, xmm1", [] { xSimdRegReg(MOVMSKPS, eax, xmm1); }});
    rows.push_back({"movmskps edi, xmm7", [] { xSimdRegReg(MOVMSKPS, edi, xmm7); }});
    expectMatchesGnuAs(rows);
}

TEST(EmitterSimd, ShiftsMatchTheAssembler)
{
    std::vector<GasCase> rows;
    for (const NamedShift& named : shifts) {
        const xSimdShiftOp op = named.op;
        // An immediate count uses another opcode than a register count; the ModRM reg field then
        // selects the shift and rm names the register. The count 31 is written as given, even for
        // the word shifts, where it exceeds the element width.
        rows.push_back({text("%s xmm3, 31", named.gas), [op] { xSimdShiftImmXMM(op, xmm3, 31); }});
        rows.push_back({text("%s xmm0, 1", named.gas), [op] { xSimdShiftImmXMM(op, xmm0, 1); }});
        rows.push_back({text("%s mm3, 31", named.gas), [op] { xSimdShiftImmMMX(op, mm3, 31); }});
        rows.push_back({text("%s mm6, 4", named.gas), [op] { xSimdShiftImmMMX(op, mm6, 4); }});
        // With the count in a register or memory, a shift is an ordinary two-operand instruction
        // and uses the general encoders.
        rows.push_back({text("%s xmm4, xmm5", named.gas), [op] { xSimdRegReg(op, xmm4, xmm5); }});
        rows.push_back(
            {text("%s xmm4, [eax]", named.gas), [op] { xSimdRegMem(op, xmm4, xMemOperand(eax)); }});
        rows.push_back({text("%s mm4, mm5", named.gas), [op] { xSimdRegRegNoPrefix(op, mm4, mm5); }});
    }
    // Byte shifts take the whole group, not a .W, .D or .Q member, and count bytes: 8 moves the
    // register by 64 bits. They exist for XMM registers only, so there is no MMX row.
    rows.push_back({"psrldq xmm2, 8", [] { xSimdByteShiftImm(PSRL, xmm2, 8); }});
    rows.push_back({"pslldq xmm5, 3", [] { xSimdByteShiftImm(PSLL, xmm5, 3); }});
    expectMatchesGnuAs(rows);
}

TEST(EmitterSimd, MovesMatchTheAssembler)
{
    // The expected text is often not the mnemonic asked for. MOVUPS and MOVDQA between registers
    // become movaps, as alignment plays no part there; a register moved to itself gives no code,
    // hence the empty text. For memory, MOVDQA is written as movaps and MOVDQU as movups. At
    // 0x1000 the low four bits are zero, so the aligned form is taken; 0x1004 leaves 4 and MOVUPS
    // stays unaligned, while MOVAPS stays movaps even there. The register forms of MOVLPS and
    // MOVHPS are movhlps and movlhps, with the same opcodes.
    expectMatchesGnuAs({
        {"movaps xmm1, xmm2", [] { xMovapsRegReg(MOVAPS, xmm1, xmm2); }},
        {"movaps xmm1, xmm2", [] { xMovapsRegReg(MOVUPS, xmm1, xmm2); }},
        {"movaps xmm7, xmm0", [] { xMovapsRegReg(MOVDQA, xmm7, xmm0); }},
        {"", [] { xMovapsRegReg(MOVAPS, xmm4, xmm4); }},
        {"movaps xmm1, [eax+16]", [] { xMovPackedLoad(MOVAPS, xmm1, eax + 16); }},
        {"movups xmm1, [eax+16]", [] { xMovPackedLoad(MOVUPS, xmm1, eax + 16); }},
        {"movaps xmm2, [ecx]", [] { xMovPackedLoad(MOVDQA, xmm2, xMemOperand(ecx)); }},
        {"movups xmm2, [ecx]", [] { xMovPackedLoad(MOVDQU, xmm2, xMemOperand(ecx)); }},
        // An absolute 16-byte-aligned address takes the aligned form even for MOVUPS (the
        // emitter's rule, not what the assembler writes for "movups").
        {"movaps xmm0, [0x1000]", [] { xMovPackedLoad(MOVUPS, xmm0, xMemOperand(uptr(0x1000))); }},
        {"movups xmm0, [0x1004]", [] { xMovPackedLoad(MOVUPS, xmm0, xMemOperand(uptr(0x1004))); }},
        {"movaps xmm0, [0x1004]", [] { xMovPackedLoad(MOVAPS, xmm0, xMemOperand(uptr(0x1004))); }},
        {"movaps [ebx], xmm3", [] { xMovPackedStore(MOVAPS, xMemOperand(ebx), xmm3); }},
        {"movups [ebx], xmm3", [] { xMovPackedStore(MOVUPS, xMemOperand(ebx), xmm3); }},
        {"movaps [0x2000], xmm3", [] { xMovPackedStore(MOVDQU, xMemOperand(uptr(0x2000)), xmm3); }},
        {"movups [0x2008], xmm3", [] { xMovPackedStore(MOVDQU, xMemOperand(uptr(0x2008)), xmm3); }},
        {"movlps xmm1, [eax]", [] { xSimdRegMemLoad(MOVLPS, xmm1, xMemOperand(eax)); }},
        {"movhps xmm2, [eax+8]", [] { xSimdRegMemLoad(MOVHPS, xmm2, eax + 8); }},
        {"movlps [eax], xmm1", [] { xSimdMemRegStore(MOVLPS, xMemOperand(eax), xmm1); }},
        {"movhps [esp+8], xmm6", [] { xSimdMemRegStore(MOVHPS, esp + 8, xmm6); }},
        {"movhlps xmm1, xmm2", [] { xSimdRegRegOpcodeOnly(MOVLPS, xmm1, xmm2); }},
        {"movlhps xmm3, xmm4", [] { xSimdRegRegOpcodeOnly(MOVHPS, xmm3, xmm4); }},
        {"movss xmm1, xmm2", [] { xMovssRegReg(xmm1, xmm2); }},
        {"movss xmm1, [eax]", [] { xMovssRegMem(xmm1, xMemOperand(eax)); }},
        {"movss [ecx+4], xmm5", [] { xMovssMemReg(ecx + 4, xmm5); }},
        {"movsd xmm1, xmm2", [] { xMovsdRegReg(xmm1, xmm2); }},
        {"movd xmm1, [eax]", [] { xMovdXmmMem(xmm1, xMemOperand(eax)); }},
        {"movd xmm2, ecx", [] { xMovdXmmReg(xmm2, ecx); }},
        {"movd [eax], xmm1", [] { xMovdMemXmm(xMemOperand(eax), xmm1); }},
        {"movd edx, xmm3", [] { xMovdRegXmm(edx, xmm3); }},
        {"movd mm1, [eax]", [] { xMovdMmxMem(mm1, xMemOperand(eax)); }},
        {"movd [eax+4], mm2", [] { xMovdMemMmx(eax + 4, mm2); }},
        {"movq xmm1, [eax]", [] { xMovqXmmMem(xmm1, xMemOperand(eax)); }},
        {"movq [0x1000], xmm4", [] { xMovqMemXmm(xMemOperand(uptr(0x1000)), xmm4); }},
        {"movq mm1, [eax]", [] { xMovqMmxMem(mm1, xMemOperand(eax)); }},
        {"movq [eax], mm7", [] { xMovqMemMmx(xMemOperand(eax), mm7); }},
        {"movq mm1, mm2", [] { xMovqMmxMmx(mm1, mm2); }},
        {"movq2dq xmm2, mm1", [] { xMovq2dq(xmm2, mm1); }},
        {"movdq2q mm2, xmm1", [] { xMovdq2q(mm2, xmm1); }},
        {"emms", [] { xEmms(); }},
    });
}

TEST(EmitterSimd, FixedEncodersMatchTheAssembler)
{
    // xSimd66RegRegImm0 takes the XMM register first for extracts and inserts alike, because it is
    // the reg field in both, and writes 0 as the element number. The xOp functions take plain
    // register numbers. 0x4E in the swap row is 01 00 11 10, which picks words 2, 3, 0, 1.
    std::vector<GasCase> rows = {
        {"pextrw eax, xmm1, 3", [] { xPextrwRegXmm(eax, xmm1, 3); }},
        {"pinsrw xmm1, eax, 2", [] { xPinsrwXmmReg(xmm1, eax, 2); }},
        {"pextrd eax, xmm1, 0", [] { xSimd66RegRegImm0(PEXTRD, xmm1, eax); }},
        {"pextrb ecx, xmm2, 0", [] { xSimd66RegRegImm0(PEXTRB, xmm2, ecx); }},
        {"pinsrd xmm3, edx, 0", [] { xSimd66RegRegImm0(PINSRD, xmm3, edx); }},
        {"pinsrb xmm1, eax, 0", [] { xSimd66RegRegImm0(PINSRB, xmm1, eax); }},
        {"cmpss xmm1, xmm2, 0", [] { xCmpeqssRegReg(xmm1, xmm2); }},
        {"cmpps xmm1, [eax], 1", [] { xCmppsRegMemPred(xCmpLT, xmm1, xMemOperand(eax)); }},
        {"pshufw mm1, mm2, 0x4e", [] { xPshufwSwapHalves(mm1, mm2); }},
        {"shufps xmm1, xmm2, 0xc6", [] { xShufpsRegReg(xmm1, xmm2, 0xC6); }},
        {"shufps xmm3, [ebx+16], 0x44", [] { xShufpsRegMem(xmm3, ebx + 16, 0x44); }},
        {"addsd xmm1, xmm2", [] { xOpADDSD(1, 2); }},
        {"subsd xmm7, xmm0", [] { xOpSUBSD(7, 0); }},
        {"minss xmm3, xmm4", [] { xOpMINSS(3, 4); }},
        {"maxss xmm5, xmm6", [] { xOpMAXSS(5, 6); }},
        {"pmovsxbd xmm1, [eax]", [] { xPmovxBdRegMem(PMOVSX, xmm1, xMemOperand(eax)); }},
        {"pmovzxbd xmm2, [ecx+4]", [] { xPmovxBdRegMem(PMOVZX, xmm2, ecx + 4); }},
        {"pmovsxwd xmm3, [0x1000]", [] { xPmovxWdRegMem(PMOVSX, xmm3, xMemOperand(uptr(0x1000))); }},
        {"pmovzxwd xmm4, [esp]", [] { xPmovxWdRegMem(PMOVZX, xmm4, xMemOperand(esp)); }},
        {"pmovsxdq xmm1, xmm2", [] { xPmovsxdqRegReg(xmm1, xmm2); }},
    };
    // The order is that of the immediate values 0 to 7, so the index serves both as name and as
    // predicate: index 1 is cmpltps, the same as cmpps with 1. Reordering the names would break
    // the match.
    const char* const predicates[] = {"eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord"};
    for (int pred = 0; pred < 8; ++pred) {
        const xCmpPredicate p = static_cast<xCmpPredicate>(pred);
        rows.push_back(
            {text("cmp%sps xmm6, xmm7", predicates[pred]), [p] { xCmppsRegRegPred(p, xmm6, xmm7); }});
    }
    expectMatchesGnuAs(rows);
}

// The function-pointer forms are meant to be picked by index from small tables.
TEST(EmitterSimd, FunctionPointerFormsPairUp)
{
    // The entries must share one signature. Index 1 here is the subtraction, opcode 5C; in the
    // next table index 0 is the maximum, 5F. ModRM 0xCA is destination 1 and source 2.
    void (*const addSub[2])(int, int) = {xOpADDSD, xOpSUBSD};
    void (*const maxMin[2])(int, int) = {xOpMAXSS, xOpMINSS};
    EXPECT_EQ(Bytes({0xF2, 0x0F, 0x5C, 0xCA}), emitBytes([&] { addSub[1](1, 2); }));
    EXPECT_EQ(Bytes({0xF3, 0x0F, 0x5F, 0xCA}), emitBytes([&] { maxMin[0](1, 2); }));
}

TEST(EmitterSimd, EdgeCasesGiveThePartsBytes)
{
    // In the immediate shifts ModRM carries a digit instead of a second register: 0xE3 is 3 << 6 |
    // 4 << 3 | 3, digit 4 with register 3, and PSRLDQ's 0xDA is digit 3 with register 2. An
    // address held in a register is unknown when the code is emitted, so MOVUPS through eax cannot
    // take the aligned form; 0x1008 leaves 8 in the low four bits and stays unaligned too.
    expectHandBytes({
        {"PADDD xmm1, xmm2", [] { xSimdRegReg(PADDD, xmm1, xmm2); }, {0x66, 0x0F, 0xFE, 0xCA}},
        {"PADDD mm1, mm2: the MMX form", [] { xSimdRegRegNoPrefix(PADDD, mm1, mm2); }, {0x0F, 0xFE, 0xCA}},
        {"PSHUFB xmm0, xmm7", [] { xSimdRegReg(PSHUFB, xmm0, xmm7); }, {0x66, 0x0F, 0x38, 0x00, 0xC7}},
        {"ROUNDPS xmm1, xmm1, 3",
         [] { xSimdRegRegImm(ROUNDPS, xmm1, xmm1, 3); },
         {0x66, 0x0F, 0x3A, 0x08, 0xC9, 0x03}},
        {"PSRAD xmm3, 31", [] { xSimdShiftImmXMM(PSRA.D, xmm3, 31); }, {0x66, 0x0F, 0x72, 0xE3, 0x1F}},
        {"PSRAD mm3, 31", [] { xSimdShiftImmMMX(PSRA.D, mm3, 31); }, {0x0F, 0x72, 0xE3, 0x1F}},
        {"PSRLDQ xmm2, 8", [] { xSimdByteShiftImm(PSRL, xmm2, 8); }, {0x66, 0x0F, 0x73, 0xDA, 0x08}},
        {"MOVAPS xmm4, xmm4 writes nothing", [] { xMovapsRegReg(MOVAPS, xmm4, xmm4); }, {}},
        {"MOVUPS from an aligned absolute address is aligned",
         [] { xMovPackedLoad(MOVUPS, xmm0, xMemOperand(uptr(0x1000))); },
         {0x0F, 0x28, 0x05, 0x00, 0x10, 0x00, 0x00}},
        {"MOVUPS through a register stays unaligned",
         [] { xMovPackedLoad(MOVUPS, xmm0, xMemOperand(eax)); },
         {0x0F, 0x10, 0x00}},
        {"MOVUPS from an unaligned absolute address",
         [] { xMovPackedLoad(MOVUPS, xmm0, xMemOperand(uptr(0x1008))); },
         {0x0F, 0x10, 0x05, 0x08, 0x10, 0x00, 0x00}},
        {"MOVLPS [eax], xmm1", [] { xSimdMemRegStore(MOVLPS, xMemOperand(eax), xmm1); }, {0x0F, 0x13, 0x08}},
    });
}

TEST(EmitterSimd, DataKindsArePerThread)
{
    // Sets all eight entries of this thread to the kind that is not the starting one, so a new
    // thread that took over these values would be noticed.
    for (int i = 0; i < 8; ++i)
        xXmmDataType[i] = xXmmFloat;
    int seen[8] = {};
    // The kinds are copied into seen inside the thread, since reading xXmmDataType after the join
    // gives the entries of the calling thread.
    std::thread other([&] {
        for (int i = 0; i < 8; ++i)
            seen[i] = xXmmDataType[i];
        xXmmDataType[3] = xXmmFloat;
    });
    other.join();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(xXmmInteger, seen[i]) << "a new thread starts with integer kinds";
        EXPECT_EQ(xXmmFloat, xXmmDataType[i]);
        // Put back because the entries outlive the test and later tests may run on this thread.
        xXmmDataType[i] = xXmmInteger;
    }
}

} // namespace
