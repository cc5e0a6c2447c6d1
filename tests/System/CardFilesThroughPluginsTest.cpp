// The card files' component as the plugin manager drives it: Init makes the instance, Open makes
// and opens the configured card, what the machine saves is in the file, Close lets it go.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "PluginTestSupport.h"
#include "gui/FileMcd.h"

namespace
{
std::string cardFile;

wxString slotPath(int index)
{
    return index == 0 ? wxString::FromUTF8(cardFile.c_str()) : wxString(L"/nonexistent/card.ps2");
}
bool slotEnabled(int index)
{
    return index == 0;
}
bool noCompression()
{
    return false;
}
void slotProblem(const wxString& text, int index)
{
    ADD_FAILURE() << "slot " << index << ": " << text;
}
const McdFileHooks testCardHooks = {slotPath, slotEnabled, noCompression, slotProblem};

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(PluginManagerTest, TheCardFilesComponentMakesOpensAndReleasesTheConfiguredCard)
{
    char folder[] = "/tmp/ludra-cards-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    cardFile = std::string(folder) + "/Mcd001.ps2";
    const McdFileHooks* savedHooks = mcdFileHooks;
    mcdFileHooks = &testCardHooks;
    mcdComponentLibrary = &fileMcdLibrary;
    LoadSpies();

    manager->Init();
    McdComponentApi* card = mcdComponentInstance;
    ASSERT_NE(nullptr, card);
    EXPECT_TRUE(fileBytes(cardFile).empty()) << "no card before the machine opens";

    manager->Open();
    const std::string blank = fileBytes(cardFile);
    EXPECT_EQ(8650752u, blank.size()) << "a new card: 1,024 erase blocks of 8,448 bytes";
    EXPECT_EQ(std::string::npos, blank.find_first_not_of('\xff')) << "erased";
    EXPECT_TRUE(card->IsPresent(card, 0, 0));
    EXPECT_FALSE(card->IsPresent(card, 1, 0)) << "switched off";

    const u8 data[2] = {0x12, 0x00};
    EXPECT_TRUE(card->Save(card, 0, 0, data, 528 * 3, 2));
    const std::string saved = fileBytes(cardFile);
    EXPECT_EQ('\x12', saved[528 * 3]);
    EXPECT_EQ('\x00', saved[528 * 3 + 1]);

    manager->Close();
    EXPECT_FALSE(card->IsPresent(card, 0, 0)) << "the file is let go while the machine is held";
    EXPECT_EQ(saved, fileBytes(cardFile));

    manager->Shutdown();
    mcdFileHooks = savedHooks;
    std::system(("rm -rf " + std::string(folder)).c_str());
}
} // namespace
