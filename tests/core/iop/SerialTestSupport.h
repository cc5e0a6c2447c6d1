// Shared pieces of the serial-port tests: a scripted pad behind the PAD entries, the card-image
// files' memory-card component as the plugin manager holds it, opened with a new card file in a
// temporary memory-cards folder for port 0, and packets sent through SIO2's FIFO registers as a
// driver sends them.
#pragma once

#include <string>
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
    // The bytes of port 0's card file, mapped: what the test writes there is in the file, and what
    // the machine writes to the card is read back from the file. Null for other slots.
    u8* Card(u32 port, u32 slot);

    McdComponentApi* cards = nullptr;
    std::string cardFolder;
    std::string cardPath;

private:
    u8 (*m_startPoll)(int);
    u8 (*m_poll)(u8);
    s32 (*m_setSlot)(u8, u8);
    const struct McdFileHooks* m_hooks = nullptr;
    u8* m_cardBytes = nullptr;
    size_t m_cardLength = 0;
};
