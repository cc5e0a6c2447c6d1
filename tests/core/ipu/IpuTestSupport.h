// What the IPU tests share: a machine with the register pages and the IPU reset, a bit writer
// that turns a string of '0' and '1' into stream quadwords, and guest accesses of the IPU's
// registers and FIFO ports.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/memory/map/HwRegisterMachine.h"

#include "Utilities/Dependencies.h"

class IpuMachine : public HwRegisterMachine
{
protected:
    void SetUp() override;
};

// The bits of text (spaces and '|' ignored) as stream bytes, most significant bit first, zero
// padded to whole quadwords; pad adds that many zero quadwords more.
std::vector<u8> streamBits(const std::string& text, size_t pad = 0);
// Puts quadwords straight into the input FIFO, as the toIPU channel would; returns how many
// went in.
int ipuQueue(const std::vector<u8>& bytes, size_t firstQuadword = 0, size_t count = ~size_t(0));

// Guest accesses through the EE's register pages (uncached addresses).
u32 ipuGuestRead32(u32 address);
u64 ipuGuestRead64(u32 address);
void ipuGuestWrite32(u32 address, u32 value);
void ipuGuestWrite64(u32 address, u64 value);
// 128-bit store to IPUin_FIFO, load from IPUout_FIFO.
void ipuGuestPushIn(const u8* quadword);
std::vector<u8> ipuGuestPopOut();

// Quadwords taken from the output FIFO straight, all of them.
std::vector<u8> ipuDrainOutput();
u32 ipuCtrlImage();
u32 ipuInterrupts(); // INTC_STAT bit 8 raised since the last clear
void ipuClearInterrupt();
