// A settings dialog's picture and page icons: the suggested name, the captured window saved as
// PNG (checked by file(1)) without harming an old file on failure, and the icon spacing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <dirent.h>
#include <unistd.h>

#include "../GuiTestApp.h"
#include "gui/dialogs/DialogScreenshot.h"
#include "gui/dialogs/DialogWithHelpers.h"

namespace
{

// Table rows check the two pure helpers, and a real dialog checks capturing and saving. The
// fixture makes a fresh folder under /tmp and puts plain text at the target path, so a successful
// save shows as a changed file type and a failed one as unchanged text. Both saving tests then
// count the folder's entries, which reveals a second file left beside the target.
TEST(DialogScreenshot, TheSuggestedName)
{
    // The first row has the application name lowered and the slash of EE/IOP turned into a dash,
    // as a slash would split the name into folders. The second row keeps the space of GS Window.
    const struct {
        const wchar_t* app;
        const wchar_t* dialog;
        const wchar_t* page;
        const wchar_t* name;
    } cases[] = {
        {L"LUDRA", L"CoreSettings", L"EE/IOP", L"ludra_CoreSettings_EE-IOP.png"},
        {L"ludra", L"CoreSettings", L"GS Window", L"ludra_CoreSettings_GS Window.png"},
        // Without a list book the dialog's name ends the name.
        {L"LUDRA", L"McdConfig", L"", L"ludra_McdConfig.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, dialogScreenshotName(c.app, c.dialog, c.page));
}

TEST(DialogScreenshot, IconSpacing)
{
    // The vertical values are the icon size plus 32: 32 gives 64 and 48 gives 80.
    const struct {
        int width;
        size_t pages;
        int iconSize;
        unsigned horizontal, vertical;
    } cases[] = {
        {580, 6, 32, 92, 64},  // 580 / 6 = 96, less 4
        {600, 3, 48, 196, 80}, // 600 / 3 = 200, less 4
    };
    for (const auto& c : cases) {
        IconSpacing spacing{0, 0};
        ASSERT_TRUE(listbookIconSpacing(c.width, c.pages, c.iconSize, spacing));
        EXPECT_EQ(c.horizontal, spacing.horizontal);
        EXPECT_EQ(c.vertical, spacing.vertical);
    }
    // Starting from 7 rather than 0 tells an output left alone from one set to zero.
    IconSpacing untouched{7, 7};
    EXPECT_FALSE(listbookIconSpacing(580, 0, 32, untouched)) << "no pages, nothing to set";
    EXPECT_EQ(7u, untouched.horizontal);
}

// With -b the path is left out of the answer, so the description starts at position 0, where the
// caller looks for it. The result is empty when the pipe cannot be opened.
std::string fileType(const std::string& path)
{
    std::string out;
    if (FILE* pipe = popen(("file -b '" + path + "'").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

size_t filesIn(const std::string& folder)
{
    size_t count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        // The entries . and .. are skipped, but a hidden name such as .shot counts.
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.' || (entry->d_name[1] && entry->d_name[1] != '.')) ++count;
        closedir(dir);
    }
    return count;
}

class ScreenshotFiles : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        char pattern[] = "/tmp/ludra-shots-XXXXXX";
        // mkdtemp writes the final name into the array, so the folder is read from it only
        // afterwards.
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder = pattern;
        path = folder + "/shot.png";
        std::ofstream(path) << "the old picture";
    }
    void TearDown() override { std::system(("rm -rf " + folder).c_str()); }
    std::string Contents()
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string folder, path;
};

TEST_F(ScreenshotFiles, TheCapturedDialogReplacesTheFileAsAPng)
{
    wxDialogWithHelpers* dialog = new wxDialogWithHelpers(nullptr, L"shot");
    dialog->SetMinWidth(300);
    dialog->SetMinHeight(120);
    dialog->AddOkCancel();
    dialog->Show();
    // Pending events are handled first, so the window is laid out and shown when it is captured.
    wxTheApp->Yield();
    const wxBitmap bitmap = captureWindowBitmap(*dialog);
    ASSERT_TRUE(bitmap.IsOk());
    EXPECT_EQ(dialog->GetSize(), bitmap.GetSize());
    ASSERT_TRUE(savePngReplacing(bitmap, wxString::FromUTF8(path)));
    const std::string expected =
        "PNG image data, " + std::to_string(bitmap.GetWidth()) + " x " + std::to_string(bitmap.GetHeight());
    EXPECT_EQ(0u, fileType(path).find(expected)) << fileType(path);
    EXPECT_EQ(1u, filesIn(folder)) << "no temporary left";
    dialog->Destroy();
}

TEST_F(ScreenshotFiles, AFailedWriteLeavesTheOldFile)
{
    // Silences wxWidgets' log messages while the save fails on purpose; the invalid bitmap is what
    // makes it fail.
    wxLogNull quiet;
    EXPECT_FALSE(savePngReplacing(wxBitmap(), wxString::FromUTF8(path)));
    EXPECT_EQ("the old picture", Contents());
    EXPECT_EQ(1u, filesIn(folder)) << "the temporary is removed";
}

} // namespace
