/*
 * Brings both VIF units to a known state and feeds an UNPACK to one of them as the command loop
 * would. SetUp points the VUs at buffers inside the fixture, with a filled guard area on either
 * side, and TearDown restores the old pointers. RunShape ties the rest together: Begin loads the
 * registers and runs the setup phase, then Block hands over data for as long as the unit stays in
 * phase 1.
 */
#include "UnpackTestSupport.h"

#include <cstring>

#include "core/vu/VuCore.h"
#include "x86/unpack/VifUnpackSSE.h"
#include "x86emitter/HostCpu.h"

void UnpackFixture::SetUp()
{
    x86Host.Identify();
    vifUnpackSseGenerateAll();
    m_savedMem[0] = VU0.dataMem;
    m_savedMem[1] = VU1.dataMem;
    std::memset(m_vu0, 0xEE, sizeof(m_vu0));
    std::memset(m_vu1, 0xEE, sizeof(m_vu1));
    VU0.dataMem = Data(0);
    VU1.dataMem = Data(1);
    for (int unit = 0; unit < 2; ++unit) {
        vifState(unit) = VifState();
        vifRegs(unit) = VifRegisterBlock();
        vifUnpackCache(unit).partialBytes = 0;
    }
}

void UnpackFixture::TearDown()
{
    VU0.dataMem = m_savedMem[0];
    VU1.dataMem = m_savedMem[1];
}

bool UnpackFixture::GuardsIntact(int unit) const
{
    const u8* area = unit ? m_vu1 : m_vu0;
    const u32 bytes = DataBytes(unit);
    for (u32 i = 0; i < guardBytes; ++i)
        if (area[i] != 0xEE || area[guardBytes + bytes + i] != 0xEE) return false;
    return true;
}

u32 UnpackFixture::Code(const UnpackOracle::Shape& s, bool flg)
{
    const u32 cmd = 0x60 | (s.masked ? 0x10 : 0) | s.vnvl;
    // NUM has 8 bits, so 256 vectors are encoded as 0. ADDR is not cut and must fit its field.
    return cmd << 24 | (s.num & 0xff) << 16 | (flg ? 0x8000 : 0) | (s.usn ? 0x4000 : 0) | s.addr;
}

void UnpackFixture::Begin(const UnpackOracle::Shape& s, bool flg)
{
    VifState& vif = vifState(s.unit);
    VifRegisterBlock& regs = vifRegs(s.unit);
    regs.cycle = s.cl | s.wl << 8;
    regs.mode = s.mode;
    regs.mask = s.mask;
    std::memcpy(vif.row, s.row, 16);
    std::memcpy(vif.col, s.col, 16);
    // The command loop stores the VIFcode and its command byte before the handler runs.
    regs.code = Code(s, flg);
    vif.curCmd = regs.code >> 24;
    vif.phase = 0;
    vifUnpackBegin(s.unit);
}

u32 UnpackFixture::Block(int unit, const u32* words, u32 count)
{
    VifState& vif = vifState(unit);
    vif.chunkWords = count;
    return vifUnpackRun(unit, words);
}

u32 UnpackFixture::RunShape(const UnpackOracle::Shape& s, const u8* src, std::vector<u32> blocks)
{
    Begin(s);
    VifState& vif = vifState(s.unit);
    const u32* words = reinterpret_cast<const u32*>(src);
    u32 taken = 0;
    size_t b = 0;
    while (vif.phase == 1) {
        // Past the end of the list the last size repeats, so the list must not be empty.
        const u32 size = blocks[std::min(b, blocks.size() - 1)];
        ++b;
        const u32 got = Block(s.unit, words + taken, size);
        taken += got;
        // A unit that takes nothing would be offered the same words forever.
        if (got == 0) break;
    }
    return taken;
}
