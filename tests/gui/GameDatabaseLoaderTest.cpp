// The game database's loader thread under the application object: it waits for the resource
// mutex like every other caller, and its thread object is deleted by the idle queue after it
// ended.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <unistd.h>

#include "GuiTestApp.h"
#include "Utilities/LogSource.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/core/TestWatchdog.h"

namespace
{

class GameDatabaseLoaderTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ConsoleRecorder::Get().Install();
        char folder[] = "/tmp/ludra-gamedb-XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        dir = folder;
    }
    void TearDown() override
    {
        std::remove((dir + "/GameIndex.dbf").c_str());
        rmdir(dir.c_str());
        koThreadLogSource.SetEnabled(false);
    }
    static int Count(const std::vector<std::wstring>& lines, const std::wstring& prefix)
    {
        int n = 0;
        for (const std::wstring& line : lines)
            n += line.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    std::string dir;
    TestWatchdog watchdog{60, "game database loader test"};
};

TEST_F(GameDatabaseLoaderTest, LoadsInTheBackgroundWhileOpenGameDbWaitsAndIsDeletedByTheIdleQueue)
{
    {
        std::ofstream f(dir + "/GameIndex.dbf");
        f << "Serial = SLES-1\nName = One\nSerial = SLES-2\nName = Two\n";
    }
    LudraApp& app = ludraApp();
    app.CloseGameDb();
    app.gameDbFileName = wxString::FromUTF8((dir + "/GameIndex.dbf").c_str());
    koThreadLogSource.SetEnabled(true);
    ConsoleRecorder::Get().Clear();

    GameDatabaseLoader* loader = new GameDatabaseLoader;
    {
        // The loader waits for the resource mutex like every other caller.
        Threading::ScopedMutexLock lock(app.ResourceMutex());
        loader->Start();
        usleep(20000);
        EXPECT_FALSE(app.GetResources().gameDb);
    }
    GameDbTextFile* db = openAppGameDb();
    ASSERT_TRUE(db);
    EXPECT_EQ(2, db->GameCount());
    app.DispatchEvent(AppNotice_Exiting); // waits for the loader to end
    EXPECT_FALSE(loader->IsRunning());
    EXPECT_EQ(db, openAppGameDb()) << "later calls return the same database";

    // The loader scheduled its own deletion as it left.
    std::vector<std::wstring> lines;
    pumpEventsUntil([&] {
        for (const std::wstring& line : ConsoleRecorder::Get().Lines())
            lines.push_back(line);
        return Count(lines, L"(thread:GameDatabaseLoader) Thread object deleted successfully") == 1;
    });
    EXPECT_EQ(1, Count(lines, L"(GameDB) 2 games on record")) << "loaded once";
    EXPECT_EQ(1, Count(lines, L"(thread:GameDatabaseLoader) Scheduling for deletion..."));

    ConsoleRecorder::Get().Clear();
    app.CloseGameDb();
    EXPECT_EQ((std::vector<std::wstring>{L"(GameDB) Unloading..."}), ConsoleRecorder::Get().Lines());
    app.gameDbFileName = L"GameIndex.dbf";
}

} // namespace
