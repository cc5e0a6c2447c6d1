#include "SerialTestSupport.h"

#include "SystemBase/PluginEntries.h"
#include "core/iop/IopMemory.h"
#include "core/iop/Sio.h"
#include "SystemBase/McdMemoryCards.h"

ScriptedPad scriptedPad;

namespace
{
u8 startPoll(int port)
{
    scriptedPad.port = port - 1;
    scriptedPad.next = 0;
    scriptedPad.startPolls++;
    return 0xff;
}

u8 poll(u8 value)
{
    scriptedPad.polled.push_back(value);
    const int p = scriptedPad.port;
    const int s = scriptedPad.slot[p];
    if (!scriptedPad.present[p][s]) return 0;
    const std::vector<u8>& script = scriptedPad.script[p][s];
    return scriptedPad.next < script.size() ? script[scriptedPad.next++] : 0xff;
}

s32 setSlot(u8 port, u8 slot)
{
    if (port < 1 || port > 2 || slot < 1 || slot > 4) return 0;
    scriptedPad.slot[port - 1] = slot - 1;
    return scriptedPad.present[port - 1][slot - 1] ? 1 : 0;
}
} // namespace

void SerialTest::SetUp()
{
    IopGuestTest::SetUp();
    m_startPoll = PADstartPoll;
    m_poll = PADpoll;
    m_setSlot = PADsetSlot;
    PADstartPoll = startPoll;
    PADpoll = poll;
    PADsetSlot = setSlot;
    scriptedPad = ScriptedPad();
    scriptedPad.present[0][0] = true;
    scriptedPad.script[0][0] = {0x41, 0x5a, 0xff, 0xff}; // a digital pad, nothing pressed
    cards = McdMemoryCards::library.New(8);
    McdMemoryCards::Insert(cards, 0, 0);
    sioMcdComponent = cards;
    sioReset();
    sio2 = Sio2State();
}

void SerialTest::TearDown()
{
    sioMcdComponent = nullptr;
    McdMemoryCards::library.Delete(cards);
    PADstartPoll = m_startPoll;
    PADpoll = m_poll;
    PADsetSlot = m_setSlot;
}

std::vector<u8> SerialTest::Exchange(u32 port, const std::vector<u8>& bytes)
{
    iopWrite32(0x1f808268, 0x3bc);
    iopWrite32(0x1f808200, (static_cast<u32>(bytes.size()) << 8) | port);
    iopWrite32(0x1f808204, 0);
    for (u8 b : bytes)
        iopWrite8(0x1f808260, b);
    iopWrite32(0x1f808268, 0x3bd);
    std::vector<u8> answers;
    for (size_t i = 0; i < bytes.size(); i++)
        answers.push_back(iopRead8(0x1f808264));
    return answers;
}

u8* SerialTest::Card(u32 port, u32 slot)
{
    return McdMemoryCards::Bytes(cards, port, slot);
}
