// Shared pieces of the serial-port tests: a scripted pad behind the PAD entries, the in-memory
// memory-card component as the plugin manager would hold it, and packets sent through SIO2's
// FIFO registers as a driver sends them.
#pragma once

#include <vector>

#include "IopTestSupport.h"

#include "SystemBase/McdComponent.h"

// Each port (1, 2) and slot (1-4) holds a pad or nothing. PADstartPoll answers 0xff and PADpoll
// hands out the selected pad's script, 0xff once it is used up; an empty slot answers 0.
struct ScriptedPad {
    bool present[2][4];
    std::vector<u8> script[2][4];
    int slot[2]; // 0-based, as PADsetSlot chose
    int port;    // 0-based, as PADstartPoll chose
    size_t next;
    std::vector<u8> polled; // the bytes PADpoll was handed
    int startPolls;
};
extern ScriptedPad scriptedPad;

class SerialTest : public IopGuestTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // One command through SIO2: reset, one command word for port, the bytes through the FIFO
    // register, transfer done, and the answers read back through the FIFO register.
    std::vector<u8> Exchange(u32 port, const std::vector<u8>& bytes);
    u8* Card(u32 port, u32 slot);

    McdComponentApi* cards = nullptr;

private:
    u8 (*m_startPoll)(int);
    u8 (*m_poll)(u8);
    s32 (*m_setSlot)(u8, u8);
};
