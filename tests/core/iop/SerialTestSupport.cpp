/*
 * Drives the serial hardware from scripts and a temporary card file, so that the tests need no
 * real pad. SetUp saves the current PAD entries and card file hooks, installs its own, has the
 * card component create and open the file, and maps that file into memory. setSlot and startPoll
 * record their choice in the global scriptedPad, and poll reads the script so chosen. The entries
 * and hooks are global pointers, so TearDown has to put them back for later tests.
 */
#include "SerialTestSupport.h"

#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SystemBase/PluginEntries.h"
#include "core/iop/IopMemory.h"
#include "core/iop/Sio.h"
#include "gui/FileMcd.h"
#include "tests/core/iop/OneCardFileHooks.h"
#include "tests/core/iop/Sio2Packet.h"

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
    // The entry counts ports and slots from 1, scriptedPad from 0. A number out of range answers 0
    // and leaves the earlier choice in place; an empty slot also answers 0 but is still selected.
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
    char folder[] = "/tmp/ludra-cards-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    cardFolder = folder;
    cardPath = cardFolder + "/Mcd001.ps2";
    oneCardFile::path = cardPath;
    m_hooks = mcdFileHooks;
    mcdFileHooks = &oneCardFile::hooks;
    cards = fileMcdLibrary.New(8);
    ASSERT_NE(nullptr, cards);
    // As every resume does: the missing card is made, then opened.
    cards->Open(cards, 0);
    // The file exists only after Open above. MAP_SHARED carries the test's writes into the file
    // the component uses, and the mapping stays valid after fd is closed.
    const int fd = open(cardPath.c_str(), O_RDWR);
    struct stat info;
    ASSERT_EQ(0, fstat(fd, &info));
    m_cardLength = static_cast<size_t>(info.st_size);
    void* mapped = mmap(nullptr, m_cardLength, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(MAP_FAILED, mapped);
    m_cardBytes = static_cast<u8*>(mapped);
    sioMcdComponent = cards;
    sioReset();
    sio2 = Sio2State();
}

void SerialTest::TearDown()
{
    // Cleared before Delete, so that the SIO never holds a pointer to a deleted component.
    sioMcdComponent = nullptr;
    if (cards) fileMcdLibrary.Delete(cards);
    cards = nullptr;
    mcdFileHooks = m_hooks;
    if (m_cardBytes) munmap(m_cardBytes, m_cardLength);
    m_cardBytes = nullptr;
    if (!cardFolder.empty()) std::system(("rm -rf " + cardFolder).c_str());
    PADstartPoll = m_startPoll;
    PADpoll = m_poll;
    PADsetSlot = m_setSlot;
}

std::vector<u8> SerialTest::Exchange(u32 port, const std::vector<u8>& bytes)
{
    return sio2Exchange(port, bytes);
}

u8* SerialTest::Card(u32 port, u32 slot)
{
    return port == 0 && slot == 0 ? m_cardBytes : nullptr;
}
