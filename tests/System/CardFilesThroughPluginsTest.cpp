// The card files' component as the plugin manager drives it: Init makes the instance, Open makes
// and opens the configured card, what the machine saves is in the file, Close lets it go; and a
// guest's card commands through SIO2 on a card file that the manager opened.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MachineTestSupport.h"
#include "PluginTestSupport.h"
#include "core/iop/Sio.h"
#include "gui/FileMcd.h"
#include "tests/core/iop/OneCardFileHooks.h"
#include "tests/core/iop/Sio2Packet.h"

namespace
{

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(PluginManagerTest, TheCardFilesComponentMakesOpensAndReleasesTheConfiguredCard)
{
    char folder[] = "/tmp/ludra-cards-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    oneCardFile::path = std::string(folder) + "/Mcd001.ps2";
    const McdFileHooks* savedHooks = mcdFileHooks;
    mcdFileHooks = &oneCardFile::hooks;
    mcdComponentLibrary = &fileMcdLibrary;
    LoadSpies();

    manager->Init();
    McdComponentApi* card = mcdComponentInstance;
    ASSERT_NE(nullptr, card);
    EXPECT_TRUE(fileBytes(oneCardFile::path).empty()) << "no card before the machine opens";

    manager->Open();
    const std::string blank = fileBytes(oneCardFile::path);
    EXPECT_EQ(8650752u, blank.size()) << "a new card: 1,024 erase blocks of 8,448 bytes";
    EXPECT_EQ(std::string::npos, blank.find_first_not_of('\xff')) << "erased";
    EXPECT_TRUE(card->IsPresent(card, 0, 0));
    EXPECT_FALSE(card->IsPresent(card, 1, 0)) << "switched off";

    const u8 data[2] = {0x12, 0x00};
    EXPECT_TRUE(card->Save(card, 0, 0, data, 528 * 3, 2));
    const std::string saved = fileBytes(oneCardFile::path);
    EXPECT_EQ('\x12', saved[528 * 3]);
    EXPECT_EQ('\x00', saved[528 * 3 + 1]);

    manager->Close();
    EXPECT_FALSE(card->IsPresent(card, 0, 0)) << "the file is let go while the machine is held";
    EXPECT_EQ(saved, fileBytes(oneCardFile::path));

    manager->Shutdown();
    mcdFileHooks = savedHooks;
    std::system(("rm -rf " + std::string(folder)).c_str());
}

std::vector<u8> join(std::vector<u8> a, const std::vector<u8>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

u8 xorOf(const std::vector<u8>& bytes)
{
    u8 x = 0;
    for (u8 b : bytes)
        x ^= b;
    return x;
}

// 0x81 0x21 and the sector's four bytes, lowest first.
std::vector<u8> selectSector(u32 sector)
{
    std::vector<u8> bytes = {0x81, 0x21};
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<u8>(sector >> shift));
    return join(bytes, {0, 0, 0});
}

TEST_F(PluginManagerTest, AGuestErasesWritesAndReadsAPageOfTheCardFileTheManagerOpened)
{
    // A card of 64 erase blocks (1,024 pages of 528 bytes) that holds zeros, so that what the
    // erase and the write change stands out.
    const u32 pages = 64 * 16;
    char folder[] = "/tmp/ludra-cards-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    oneCardFile::path = std::string(folder) + "/Mcd001.ps2";
    {
        std::ofstream out(oneCardFile::path, std::ios::binary);
        out << std::string(pages * 528, '\0');
    }
    const McdFileHooks* savedHooks = mcdFileHooks;
    mcdFileHooks = &oneCardFile::hooks;
    mcdComponentLibrary = &fileMcdLibrary;
    LoadSpies();
    ZeroBiosMachine machine;
    manager->Init();
    manager->Open();

    // The size query: 512-byte sectors, 16 per erase block, 0x400 sectors, then 0x08 XOR the
    // eight size bytes (0x08 ^ 0x02 ^ 0x10 ^ 0x04 = 0x1e) and the terminator 0x55.
    EXPECT_EQ(
        sio2Exchange(0, join({0x81, 0x26}, std::vector<u8>(11, 0))),
        (std::vector<u8>{0xff, 0xff, 0x2b, 0x00, 0x02, 0x10, 0x00, 0x00, 0x04, 0x00, 0x00, 0x1e, 0x55}));
    EXPECT_EQ(0x1100u, sio2.recv1) << "the card answers";

    // Page 37 lies in the erase block of pages 32-47.
    const u32 page = 37;
    sio2Exchange(0, selectSector(page));
    const std::vector<u8> erase = sio2Exchange(0, join({0x81, 0x82}, std::vector<u8>(132, 0)));
    EXPECT_EQ(0x2bu, erase[2]);
    EXPECT_EQ(0x55u, erase[3]);

    // The page as the guest writes it: 512 data bytes in four packets of 128, then the 16 bytes
    // of error-correction data, each packet with the XOR of its bytes; then 0x81 commits.
    std::vector<u8> written;
    for (u32 i = 0; i < 512; i++)
        written.push_back(static_cast<u8>(i * 7 + 3));
    for (u32 i = 0; i < 16; i++)
        written.push_back(static_cast<u8>(0xe0 + i));
    std::vector<std::vector<u8>> packets;
    for (size_t at = 0; at < written.size(); at += 128)
        packets.emplace_back(written.begin() + at,
                             written.begin() + std::min<size_t>(at + 128, written.size()));
    sio2Exchange(0, selectSector(page));
    for (const std::vector<u8>& chunk : packets) {
        const std::vector<u8> answers = sio2Exchange(
            0, join(join({0x81, 0x42, static_cast<u8>(chunk.size())}, chunk), {xorOf(chunk), 0, 0}));
        ASSERT_EQ(chunk.size() + 6, answers.size());
        EXPECT_EQ(std::vector<u8>(answers.begin() + 3, answers.begin() + 3 + chunk.size()), chunk)
            << "echoed";
        EXPECT_EQ(xorOf(chunk), answers[chunk.size() + 4]) << "a checksum that matched";
        EXPECT_EQ(0x55u, answers[chunk.size() + 5]);
    }
    sio2Exchange(0, {0x81, 0x81, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(0x1600u, sio2.recv1) << "a write committed";

    // Read back in the same packets: 0x2b, the bytes, their XOR, the terminator.
    sio2Exchange(0, selectSector(page));
    for (const std::vector<u8>& chunk : packets) {
        const std::vector<u8> answers = sio2Exchange(
            0, join({0x81, 0x43, static_cast<u8>(chunk.size())}, std::vector<u8>(chunk.size() + 3, 0)));
        ASSERT_EQ(chunk.size() + 6, answers.size());
        EXPECT_EQ(0x2bu, answers[3]);
        EXPECT_EQ(std::vector<u8>(answers.begin() + 4, answers.begin() + 4 + chunk.size()), chunk);
        EXPECT_EQ(xorOf(chunk), answers[chunk.size() + 4]);
        EXPECT_EQ(0x55u, answers[chunk.size() + 5]);
    }
    sio2Exchange(0, {0x81, 0x81, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(0x1700u, sio2.recv1) << "a read committed";

    manager->Close();
    const std::string bytes = fileBytes(oneCardFile::path);
    ASSERT_EQ(pages * 528u, bytes.size()) << "a card file never changes length";
    EXPECT_EQ(std::string(32 * 528, '\0'), bytes.substr(0, 32 * 528)) << "pages before the erased block";
    EXPECT_EQ(std::string(5 * 528, '\xff'), bytes.substr(32 * 528, 5 * 528)) << "erased pages 32-36";
    EXPECT_EQ(std::string(written.begin(), written.end()), bytes.substr(page * 528, 528))
        << "page 37: its 512 data bytes, then its 16 bytes of error-correction data";
    EXPECT_EQ(std::string(10 * 528, '\xff'), bytes.substr(38 * 528, 10 * 528)) << "erased pages 38-47";
    EXPECT_EQ(std::string((pages - 48) * 528, '\0'), bytes.substr(48 * 528)) << "pages after the block";

    manager->Shutdown();
    mcdFileHooks = savedHooks;
    std::system(("rm -rf " + std::string(folder)).c_str());
}
} // namespace
