// The savestate frame over the real guest memories: a whole machine saved and loaded back, the
// stream's layout byte by byte, truncated and corrupted streams, the BIOS check, the units' own
// checks of their sections, and the names a state goes by.
#include "PluginTestSupport.h"

#include <memory>

#include <cstring>

#include "MachineTestSupport.h"
#include "System/SaveState.h"
#include "SystemBase/StateBuffer.h"
#include "core/base/EeHwRegImage.h"
#include "core/base/EeRegisters.h"
#include "core/cdvd/BootInfo.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/iop/IopCore.h"
#include "core/iop/IopHw.h"
#include "core/iop/IopMemory.h"
#include "core/ipu/IpuDma.h"
#include "core/memory/EeMemory.h"
#include "core/spr/SprDma.h"
#include "core/vu/VuCore.h"
#include "tests/core/StateStreams.h"

namespace
{

// The sum of the nine sizes in the table below, from 33554432 for main RAM down to the four VU
// memories. The layout test checks it against the table, and other tests use it as the offset of
// the BIOS tag.
const int memoryGroupBytes = 35840000;
const int tag = StateBuffer::tagLength;

struct Block {
    const char* name;
    // A function rather than a stored pointer, so that the address is looked up at each use and
    // not when this table is initialised.
    u8* (*place)();
    int size;
};
// The nine memory images in stream order.
const Block blocks[] = {
    {"EE main RAM", [] { return eeMemory; }, 0x2000000},
    {"scratchpad", [] { return eeMemory + 0x2000000; }, 0x4000},
    {"EE hardware registers", [] { return eeHwRegs; }, 0x10000},
    {"IOP main RAM", [] { return iopMemory; }, 0x200000},
    {"IOP hardware registers", [] { return iopHwRegs; }, 0x10000},
    {"VU0 micro memory", [] { return VU0.microMem; }, 0x1000},
    {"VU0 data memory", [] { return VU0.dataMem; }, 0x1000},
    {"VU1 micro memory", [] { return VU1.microMem; }, 0x4000},
    {"VU1 data memory", [] { return VU1.dataMem; }, 0x4000},
};

// Multiplying by 7 makes neighbouring bytes differ, and adding i >> 8 makes each run of 256 bytes
// differ from the one before. With seed 1, bytes 0 and 1 are 1 and 8, and byte 256 is 2 instead of
// 1 again. Data restored at a wrong offset is therefore likely to show.
void fillPattern(void* place, size_t size, u8 seed)
{
    u8* p = static_cast<u8*>(place);
    for (size_t i = 0; i < size; ++i)
        p[i] = u8(seed + i * 7 + (i >> 8));
}

// Compares the full tag width, zero padding included, so a name does not match a longer one that
// begins with it: "IPU" and "IPUdma" already differ at the fourth byte. Returns the first match at
// or after from, or -1 when no whole tag fits before end.
int findTag(const SafeArray<u8>& bytes, int end, const char* name, int from)
{
    char wanted[tag] = {};
    std::strncpy(wanted, name, tag - 1);
    for (int i = from; i + tag <= end; ++i)
        if (std::memcmp(bytes.GetPtr(i), wanted, tag) == 0) return i;
    return -1;
}

// Each test runs with the spies loaded, because a state carries a section for every plugin. The
// BIOS and boot disc globals are shared by the whole process, so SetUp keeps their values and
// TearDown puts them back. The machine is released before the base class closes and unloads the
// plugins.
class SaveState : public PluginManagerTest
{
protected:
    void SetUp() override
    {
        PluginManagerTest::SetUp();
        LoadSpies();
        machine.reset(new ZeroBiosMachine);
        sstateInstallFrame();
        savedChecksum = biosChecksum;
        savedDescription = biosDescription;
        savedSerial = bootDiscSerial;
        savedCrc = bootElfCrc;
        biosChecksum = 0x1234abcd;
        biosDescription = L"Test BIOS v01.60(07/02/2002) Europe";
        std::memset(eeTlb, 0, sizeof(eeTlb));
    }
    void TearDown() override
    {
        biosChecksum = savedChecksum;
        biosDescription = savedDescription;
        bootDiscSerial = savedSerial;
        bootElfCrc = savedCrc;
        // Undoes the refused values one of the tests puts here, even if that test stops early.
        ipu1DmaStatus = Ipu1DmaStatus();
        machine.reset();
        PluginManagerTest::TearDown();
    }

    // Memories, registers and the units' records with a pattern of their own each.
    void FillMachine()
    {
        // The blocks get seeds 1 to 9 and the records below get others from 20 up, so two areas
        // swapped by a load would not compare equal.
        u8 seed = 1;
        for (const Block& b : blocks)
            fillPattern(b.place(), b.size, seed++);
        fillPattern(&cpuRegs, sizeof(cpuRegs), 20);
        fillPattern(&iopRegs, sizeof(iopRegs), 21);
        fillPattern(&eeFloatRegs, sizeof(eeFloatRegs), 22);
        sprDmaState.spr0Finished = true;
        sprDmaState.spr1Finished = false;
        sprDmaState.mfifoTransferred = 0x89abcdef;
        // The drive's block, with the values it checks on a load kept in their ranges.
        fillPattern(&cdvdState, sizeof(cdvdState), 24);
        cdvdState.speed = 4;
        cdvdState.blockSize = 2064;
        cdvdState.readMode = 3;
        cdvdState.paramPos = 5;
        cdvdState.resultCount = 10;
        cdvdState.resultPos = 3;
        cdvdState.action = 0;
        cdvdState.reading = 0;
        // These bytes lie beyond the 0x200000 that the IOP main RAM block covers, so the loop over
        // the blocks does not reach them.
        fillPattern(iopMemory + 0x210000, 0x100, 25);
    }
    // Run between a save and a load, so that a value matching afterwards must have come out of the
    // stream and not simply have survived.
    void ClearMachine()
    {
        for (const Block& b : blocks)
            std::memset(b.place(), 0, b.size);
        std::memset(&cpuRegs, 0, sizeof(cpuRegs));
        std::memset(&iopRegs, 0, sizeof(iopRegs));
        std::memset(&eeFloatRegs, 0, sizeof(eeFloatRegs));
        sprDmaState = SprDmaState();
        cdvdResetState();
        std::memset(iopMemory + 0x210000, 0, 0x100);
    }

    // Saves the machine; returns the saver's end position.
    int Save(SafeArray<u8>& bytes)
    {
        StateBufferSaver saver(bytes);
        saver.SerializeAll();
        return saver.GetPosition();
    }

    // The first bytes of a saved state, as a buffer of exactly that size.
    void Cut(const SafeArray<u8>& from, int size, SafeArray<u8>& to)
    {
        // The allocation must be exact: spare bytes after the cut would let the loader read on
        // past the point where the stream is meant to end.
        to.ExactAlloc(size);
        if (size) std::memcpy(to.GetPtr(), from.GetPtr(), size);
    }

    std::unique_ptr<ZeroBiosMachine> machine;
    u32 savedChecksum;
    wxString savedDescription;
    wxString savedSerial;
    u32 savedCrc;
};

// Two checks work together. The memories and some records are compared directly with copies taken
// before the clear, and then the loaded machine is saved again and both streams compared, which
// also covers sections that have no check of their own.
TEST_F(SaveState, AWholeMachineRoundTripsAndTheLoaderEndsWhereTheSaverDid)
{
    FillMachine();
    // Copies, since ClearMachine overwrites the memories that the table points to.
    std::vector<std::vector<u8>> images;
    for (const Block& b : blocks)
        images.emplace_back(b.place(), b.place() + b.size);
    const EeCpuRegisters ee = cpuRegs;
    const CdvdState cdvd = cdvdState;

    SafeArray<u8> first(L"Savestate");
    const int written = Save(first);
    EXPECT_EQ(first.GetLength(), written) << "the saver grows its buffer exactly";
    EXPECT_EQ(StateBufferSaver::growthChunk, first.ChunkSize);

    ClearMachine();
    StateBufferLoader loader(first);
    loader.SerializeAll();
    EXPECT_EQ(written, loader.GetPosition());
    for (size_t i = 0; i < images.size(); ++i)
        EXPECT_EQ(0, std::memcmp(images[i].data(), blocks[i].place(), blocks[i].size)) << blocks[i].name;
    EXPECT_EQ(0, std::memcmp(&ee, &cpuRegs, sizeof(cpuRegs)));
    EXPECT_TRUE(sprDmaState.spr0Finished);
    EXPECT_FALSE(sprDmaState.spr1Finished);
    EXPECT_EQ(0x89abcdefu, sprDmaState.mfifoTransferred);
    EXPECT_EQ(0, std::memcmp(&cdvd, &cdvdState, sizeof(cdvd)));

    // Everything else the sections hold comes back as it was saved.
    SafeArray<u8> second(L"Savestate");
    ASSERT_EQ(written, Save(second));
    EXPECT_EQ(0, std::memcmp(first.GetPtr(), second.GetPtr(), written));
}

// Walks the stream with one running offset: the memory images without tags, the BIOS section, then
// the tagged sections. A change of order or size anywhere in this layout makes existing states
// unreadable, and this is where it shows.
TEST_F(SaveState, TheStreamLaysOutTheGroupsAndSectionsAtTheirFixedOffsets)
{
    FillMachine();
    SafeArray<u8> bytes(L"Savestate");
    const int end = Save(bytes);

    int at = 0;
    for (const Block& b : blocks) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(0, std::memcmp(bytes.GetPtr(at), b.place(), b.size));
        at += b.size;
    }
    ASSERT_EQ(memoryGroupBytes, at);

    EXPECT_STREQ("BIOS", reinterpret_cast<const char*>(bytes.GetPtr(at)));
    u32 checksum;
    std::memcpy(&checksum, bytes.GetPtr(at + tag), 4);
    EXPECT_EQ(0x1234abcdu, checksum);
    // The initialiser fills the rest of the array with zeros, so the comparison covers the padding
    // as well as the text.
    char description[256] = "Test BIOS v01.60(07/02/2002) Europe";
    EXPECT_EQ(0, std::memcmp(description, bytes.GetPtr(at + tag + 4), 256)) << "zero-filled to 256 bytes";
    at += tag + 4 + 256;

    // Each tag with the bytes the stream holds before the next one; -1 where the unit's own
    // section decides its size, so that only the order is checked.
    struct Section {
        const char* tag;
        int contents;
    };
    const Section sections[] = {
        {"cpuRegs", 984 + 792 + 264 + 2304},
        {"Cycles", 7 * 4},
        {"EE-Subsystems", -1},
        {"vuMicroRegs", -1},
        {"VIF0dma", -1},
        {"VIF1dma", -1},
        {"SIFdma", 560 + 560},
        {"IPU", -1},
        {"IPUdma", 4 + 20},
        {"Gif Unit", -1},
        {"GIFdma", -1},
        {"SPRdma", 1 + 1 + 4},
        {"IOP-Subsystems", 256},
        {"iopCounters", -1},
        {"sio", -1},
        {"sio2", 8628},
        {"cdrom", 39348},
        {"cdvd", 65756},
        {"deci2", 4 + 4 + 256},
        {"Plugin:GS", 4 + 8},
        {"Plugin:PAD", 4 + 8},
        {"Plugin:SPU2", 4 + 8},
        {"Plugin:CDVD", 4 + 8},
        {"Plugin:USB", 4 + 8},
        {"Plugin:FW", 4 + 8},
        {"Plugin:DEV9", 4 + 8},
    };
    // True at first because the BIOS section has a known size, which puts the first tag exactly at
    // the current offset.
    bool exact = true;
    for (const Section& s : sections) {
        SCOPED_TRACE(s.tag);
        const int found = findTag(bytes, end, s.tag, at);
        ASSERT_GE(found, at);
        // After a section of known size the next tag must follow at once. The cpuRegs tag is at
        // 35840292, so its contents start at 35840324 and, being 4344 bytes long, put the Cycles
        // tag at 35844668. After a size of -1 the tag may be anywhere further on.
        if (exact) EXPECT_EQ(at, found);
        at = found + tag;
        exact = s.contents >= 0;
        if (exact) at += s.contents;
    }
    // The last section has a known size, so this also proves that nothing follows it.
    EXPECT_EQ(end, at);
    s32 size;
    // The last plugin section ends the stream with a four-byte size word and eight bytes of state,
    // which places the word 12 bytes before the end.
    std::memcpy(&size, bytes.GetPtr(end - 12), 4);
    EXPECT_EQ(8, size) << "each plugin section: its size word, then the state";
}

// Cuts one good state at different depths. Every cut must end in a load error with the position
// still inside the buffer, and the second half checks that the failing read left its target
// untouched.
TEST_F(SaveState, ATruncatedStreamThrowsAndTheFailingReadCopiesNothing)
{
    FillMachine();
    SafeArray<u8> bytes(L"Savestate");
    const int end = Save(bytes);
    const int bios = memoryGroupBytes;
    const int cpuRegsAt = bios + tag + 4 + 256;
    const int cyclesAt = cpuRegsAt + tag + 4344;
    // Searched for rather than calculated, because several sections between Cycles and the plugins
    // have sizes this test does not fix.
    const int spu2At = findTag(bytes, end, "Plugin:SPU2", cyclesAt);
    ASSERT_GT(spu2At, 0);

    struct Case {
        const char* why;
        int size;
        const char* tagNamed; // null: the cut falls inside a block
    };
    // The cuts differ in what the loader is reading when data runs out. At bios + 10 only 10 of
    // the tag's 32 bytes are there, at cyclesAt the tag is absent altogether, and the last cut
    // keeps the plugin's size word but only 3 of its 8 state bytes. Only a cut that hits a tag has
    // a name to expect in the message.
    const Case cases[] = {
        {"inside the memory group", 1000, nullptr},
        {"inside the BIOS tag", bios + 10, "BIOS"},
        {"inside cpuRegs", cpuRegsAt + tag + 100, nullptr},
        {"between two sections", cyclesAt, "Cycles"},
        {"inside a plugin section", spu2At + tag + 4 + 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ClearMachine();
        SafeArray<u8> cut(L"Savestate");
        Cut(bytes, c.size, cut);
        StateBufferLoader loader(cut);
        try {
            loader.SerializeAll();
            ADD_FAILURE() << "no error";
        } catch (Exception::SaveStateLoadError& ex) {
            if (c.tagNamed)
                EXPECT_NE(
                    wxString::npos,
                    ex.DiagnosticText().find(
                        wxString(L"Savestate data corruption detected while reading tag: ") + c.tagNamed));
        }
        EXPECT_LE(loader.GetPosition(), c.size);
    }

    // The failing reads: the first memory block, cpuRegs' EE registers, the SPU2 plugin's state.
    ClearMachine();
    {
        SafeArray<u8> cut(L"Savestate");
        Cut(bytes, 1000, cut);
        StateBufferLoader loader(cut);
        EXPECT_THROW(loader.SerializeAll(), Exception::SaveStateLoadError);
        // The pattern has 1 at offset 0 and 85 at offset 999, so zeros here show that the 1000
        // available bytes were not copied as a partial block.
        EXPECT_EQ(0, eeMemory[0]);
        EXPECT_EQ(0, eeMemory[999]);
        EXPECT_EQ(0, loader.GetPosition());
    }
    {
        SafeArray<u8> cut(L"Savestate");
        Cut(bytes, cpuRegsAt + tag + 100, cut);
        StateBufferLoader loader(cut);
        EXPECT_THROW(loader.SerializeAll(), Exception::SaveStateLoadError);
        EXPECT_EQ(0u, cpuRegs.pc);
        // The tag was read in full and the registers were not, so the position stays where the
        // failed read began.
        EXPECT_EQ(cpuRegsAt + tag, loader.GetPosition());
    }
}

// One changed letter turns the tag into "bIOS", which shows that tags are compared with regard to
// case and that the message gives the name the loader expected, not the one it found.
TEST_F(SaveState, AFirstTagAfterTheMemoryImagesThatIsNotBiosNamesBios)
{
    SafeArray<u8> bytes(L"Savestate");
    Save(bytes);
    bytes[memoryGroupBytes] = 'b';
    StateBufferLoader loader(bytes);
    try {
        loader.SerializeAll();
        FAIL() << "no error";
    } catch (Exception::SaveStateLoadError& ex) {
        EXPECT_NE(wxString::npos,
                  ex.DiagnosticText().find(L"Savestate data corruption detected while reading tag: BIOS"));
    }
}

TEST_F(SaveState, AStateOfAnotherBiosWarnsWithBothChecksumsAndLoadsOn)
{
    biosChecksum = 0x11111111;
    biosDescription = wxString(L'A', 300); // the stored field: 256 bytes without a zero
    FillMachine();
    SafeArray<u8> bytes(L"Savestate");
    const int end = Save(bytes);

    biosChecksum = 0x22222222;
    biosDescription = L"Current BIOS";
    ClearMachine();
    // Drops what was written to the console so far, so that the search below sees only the lines
    // of this load.
    ConsoleRecorder::Get().Clear();
    StateBufferLoader loader(bytes);
    loader.SerializeAll();
    EXPECT_EQ(end, loader.GetPosition()) << "the load goes on";
    // FillMachine set this flag and ClearMachine cleared it. Its section comes after the BIOS
    // section, so seeing it set proves that loading went on past the mismatch.
    EXPECT_TRUE(sprDmaState.spr0Finished);

    const std::vector<std::wstring> lines = Lines();
    const std::wstring warning = L"\tWarning: BIOS Version Mismatch, savestate may be unstable!";
    size_t i = 0;
    while (i < lines.size() && lines[i] != warning)
        ++i;
    // When the warning is not found, i equals the number of lines and this stops the test.
    // Together with the next check it makes the accesses at i - 1 and i + 1 valid.
    ASSERT_LT(i + 1, lines.size());
    ASSERT_GT(i, 0u);
    EXPECT_EQ(L"", lines[i - 1]) << "a blank line first";
    // Of the 300 letters only the 256 that fit the field come back. They fill it without a closing
    // zero, so the loader has to limit the text by the field's size.
    EXPECT_EQ(L"\t\tCurrent BIOS:   Current BIOS (crc=0x22222222)\n\t\tSavestate BIOS: " +
                  std::wstring(256, L'A') + L" (crc=0x11111111)\n\t\t",
              lines[i + 1]);
}

// Each case starts from a default record and spoils a single field, so a refusal can be traced to
// that field. Saving accepts the bad value as it is, and it is the load that must fail and name
// the section.
TEST_F(SaveState, ARawRecordItsUnitRefusesFailsTheLoadNamingItsSection)
{
    struct Case {
        void (*spoil)();
        const wchar_t* section;
    };
    const Case cases[] = {
        {[] { ipu1DmaStatus.transferMode = 3; }, L"IPUdma"},
        {[] { ipu1DmaStatus.inTransfer = 2; }, L"IPUdma"},
        {[] { ipu1DmaStatus.finished = 0xff; }, L"IPUdma"},
        {[] { ipu1DmaStatus.tagId = 8; }, L"IPUdma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        ipu1DmaStatus = Ipu1DmaStatus();
        c.spoil();
        SafeArray<u8> bytes(L"Savestate");
        Save(bytes);
        // Puts a good record back, so that the refused value can come only from the stream.
        ipu1DmaStatus = Ipu1DmaStatus();
        StateBufferLoader loader(bytes);
        try {
            loader.SerializeAll();
            ADD_FAILURE() << "no error";
        } catch (Exception::SaveStateLoadError& ex) {
            EXPECT_NE(wxString::npos, ex.DiagnosticText().find(wxString(L"section ") + c.section));
        }
    }
    // The counterpart to the cases above: an unspoiled record must load, or a unit that refused
    // everything would pass them.
    ipu1DmaStatus = Ipu1DmaStatus();
    SafeArray<u8> bytes(L"Savestate");
    Save(bytes);
    StateBufferLoader loader(bytes);
    EXPECT_NO_THROW(loader.SerializeAll()) << "a record the channel can be in loads";
}

// Follows one small buffer through its sizes: 5 bytes written, 100 reserved to make 105, then 5
// more written into the reserved room, which leaves the position at 10 and the length at 105. The
// loader then reads the same pieces back in the same order.
TEST_F(SaveState, TheSaverGrowsExactlyAndTheLoaderNeverReadsPastTheEnd)
{
    SafeArray<u8> bytes(L"Savestate");
    StateBufferSaver saver(bytes);
    EXPECT_EQ(stateBufferVersion, saver.GetVersion());
    u8 five[5] = {1, 2, 3, 4, 5};
    saver.SerializeBytes(five, 5);
    saver.SerializeBytes(five, 0);
    EXPECT_EQ(5, bytes.GetLength());
    saver.Reserve(100);
    EXPECT_EQ(105, bytes.GetLength());
    saver.SerializeBytes(five, 5);
    EXPECT_EQ(105, bytes.GetLength()) << "room made before is used first";

    // A 31-character name fits with its zero as the 32nd byte.
    const char* longest = "abcdefghijklmnopqrstuvwxyz01234";
    saver.SectionTag(longest);
    // The tag starts at offset 10, after the two runs of five bytes, and its 32 bytes end at 42,
    // where the loader must stand after reading it.
    EXPECT_EQ(0, std::memcmp(bytes.GetPtr(10), longest, 31));
    EXPECT_EQ(0, bytes[10 + 31]);

    StateBufferLoader loader(bytes);
    u8 got[5] = {};
    loader.SerializeBytes(got, 5);
    loader.SerializeBytes(got, 5);
    loader.SectionTag(longest);
    EXPECT_EQ(42, loader.GetPosition());
    u8 untouched[200];
    std::memset(untouched, 0xcc, sizeof(untouched));
    // At position 42 of 105 only 63 bytes remain, so a request for 200 must fail as a whole.
    EXPECT_THROW(loader.SerializeBytes(untouched, 200), Exception::SaveStateLoadError);
    EXPECT_EQ(0xcc, untouched[0]) << "a read past the end copies nothing";
    EXPECT_EQ(42, loader.GetPosition());
    // Adding this size to position 42 exceeds the range of a 32-bit signed integer. A bounds check
    // that let the sum wrap to a negative number would accept the read, so the size has to be held
    // against what remains.
    EXPECT_THROW(loader.SerializeBytes(untouched, 0x7fffffff), Exception::SaveStateLoadError);
}

// The name is the serial, or "BIOS" when there is none, then the CRC as eight upper-case hex
// digits and the slot as two digits. Characters unfit for a file name become underscores: slashes,
// backslashes, colons, control characters and leading dots. Dots further in are kept, so
// "../../etc/x" becomes "___.._etc_x" and stays a single name inside the folder.
TEST_F(SaveState, SlotFileNamesComeFromTheSerialTheCrcAndTheSlot)
{
    sstateFolderHook = [] { return wxString(L"/tmp/ludra-sstates"); };
    struct Case {
        const wchar_t* serial;
        u32 crc;
        int slot;
        const wchar_t* file;
    };
    const Case cases[] = {
        {L"SLES-51234", 0x1a2b3c4d, 3, L"SLES-51234 (1A2B3C4D).03.p2s"},
        {L"", 0xdeadbeef, 0, L"BIOS (DEADBEEF).00.p2s"},
        {L"SLUS_123.45", 0x0000abcd, 9, L"SLUS_123.45 (0000ABCD).09.p2s"},
        {L"../../etc/x", 1, 1, L"___.._etc_x (00000001).01.p2s"},
        {L"a\\b:c\x01", 2, 2, L"a_b_c_ (00000002).02.p2s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        bootDiscSerial = c.serial;
        bootElfCrc = c.crc;
        EXPECT_EQ(wxString(L"/tmp/ludra-sstates/") + c.file, sstateSlotFileName(c.slot));
    }
    // The hook is global and would otherwise still give this folder to later tests.
    sstateFolderHook = nullptr;
}

// A serial wins even when a CRC is set. The CRC stands in as eight lower-case hex digits, unlike
// the upper case of the slot file names, and a CRC of zero counts as none, which leaves the id
// empty.
TEST_F(SaveState, TheGameIdIsTheSerialElseTheCrcElseEmpty)
{
    struct Case {
        const wchar_t* serial;
        u32 crc;
        const wchar_t* id;
    };
    const Case cases[] = {
        {L"SCES-50360", 0x12345678, L"SCES-50360"},
        {L"", 0x00ABCDEF, L"00abcdef"},
        {L"", 0, L""},
    };
    for (const Case& c : cases) {
        bootDiscSerial = c.serial;
        bootElfCrc = c.crc;
        EXPECT_EQ(wxString(c.id), sysGameIdText());
    }
}

} // namespace
