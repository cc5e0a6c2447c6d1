/*
 * Drives the IPU from tests by two paths: direct calls on its FIFOs, and guest loads and stores
 * that go through the EE's memory access functions. A typical run turns a bit string into
 * quadwords, queues them, writes a command register and reads the results back. The fixture's
 * reset has to come first, because the IPU state is global and would carry over from the test
 * before.
 */
#include "IpuTestSupport.h"

#include <cstring>

#include "core/ipu/IpuState.h"
#include "core/memory/Vtlb.h"

void IpuMachine::SetUp()
{
    HwRegisterMachine::SetUp();
    ipuResetAll();
    std::memset(ipuThreshold, 0, sizeof(ipuThreshold));
    std::memset(ipuVqClut, 0, sizeof(ipuVqClut));
    ipuCodedBlockPattern = 0;
}

std::vector<u8> streamBits(const std::string& text, size_t pad)
{
    std::vector<u8> bytes;
    size_t bit = 0;
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        if (bit % 8 == 0) bytes.push_back(0);
        // The first bit of a byte lands in bit 7: "011" sets bits 6 and 5 and gives 0x60.
        if (c == '1') bytes.back() |= 0x80 >> (bit % 8);
        ++bit;
    }
    bytes.resize((bytes.size() + 15) / 16 * 16 + 16 * pad, 0);
    return bytes;
}

int ipuQueue(const std::vector<u8>& bytes, size_t firstQuadword, size_t count)
{
    // The default count is the largest size_t and is cut to what remains. firstQuadword must not
    // exceed the quadwords present, as the subtraction is unsigned.
    const size_t available = bytes.size() / 16 - firstQuadword;
    return ipuInFifoWrite(static_cast<u32>(std::min(count, available)), bytes.data() + 16 * firstQuadword);
}

u32 ipuGuestRead32(u32 address)
{
    return eeRead32(0xa0000000 | address);
}
u64 ipuGuestRead64(u32 address)
{
    u64 v = 0;
    eeRead64(0xa0000000 | address, &v);
    return v;
}
void ipuGuestWrite32(u32 address, u32 value)
{
    eeWrite32(0xa0000000 | address, value);
}
void ipuGuestWrite64(u32 address, u64 value)
{
    eeWrite64(0xa0000000 | address, &value);
}
void ipuGuestPushIn(const u8* quadword)
{
    u128 q;
    std::memcpy(&q, quadword, 16);
    eeWrite128(0xb0007010, &q);
}
std::vector<u8> ipuGuestPopOut()
{
    u128 q;
    eeRead128(0xb0007000, &q);
    std::vector<u8> out(16);
    std::memcpy(out.data(), &q, 16);
    return out;
}

std::vector<u8> ipuDrainOutput()
{
    const u32 n = (ipuCtrlImage() >> 4) & 0xf;
    std::vector<u8> out(16 * n);
    ipuOutFifoRead(n, out.data());
    return out;
}
u32 ipuCtrlImage()
{
    return eeHwReg(IpuReg::Ctrl);
}
u32 ipuInterrupts()
{
    return (eeHwReg(eeHwAddrIntcStat) >> 8) & 1;
}
void ipuClearInterrupt()
{
    eeHwReg(eeHwAddrIntcStat) &= ~0x100u;
}
