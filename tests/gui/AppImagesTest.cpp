// The program's images: the PNG files of gui/images/ as the program carries them, the settings
// icons and the logo with and without a theme folder, and the icon bundle. The expected pixels
// are the files themselves, decoded by the toolkit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <wx/imagjpeg.h>
#include <wx/imagpng.h>

#include "GuiTestApp.h"
#include "TempSettings.h"
#include "gui/AppConfig.h"
#include "gui/AppImages.h"
#include "gui/EmbeddedPngs.h"
#include "gui/LudraApp.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"

namespace
{

// Indexed by ConfigIconId in the theme test. The order agrees with the ids except for entries 2
// and 3, Gamefixes and Speedhacks, which have to be swapped there.
const char* const configIconNames[] = {
    "ConfigIcon_Paths",      "ConfigIcon_Plugins", "ConfigIcon_Gamefixes", "ConfigIcon_Speedhacks",
    "ConfigIcon_MemoryCard", "ConfigIcon_Video",   "ConfigIcon_Cpu",       "ConfigIcon_Appearance"};

// Needs the PNG handler that SetUp registers. A failed load is not reported here; it leaves an
// invalid image that then fails the comparison with a real one.
wxImage fileImage(const char* name)
{
    wxImage image;
    image.LoadFile(wxString(LUDRA_IMAGE_DIR "/") + name + L".png", wxBITMAP_TYPE_PNG);
    return image;
}

// The file's image at the size, resampled smoothly by the toolkit.
wxImage expectedIcon(const char* name, int size)
{
    // The filter has to be the one used for the icon list, because the results are compared pixel
    // by pixel without a tolerance.
    return fileImage(name).Scale(size, size, wxIMAGE_QUALITY_HIGH);
}

// Exact equality of size, colours and transparency, with no tolerance. It therefore suits PNG
// sources, but not JPEG ones.
bool samePixels(const wxImage& a, const wxImage& b)
{
    // The sizes are settled first, because the loops run over a's size and read b at the same
    // coordinates.
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x) {
            if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) ||
                a.GetBlue(x, y) != b.GetBlue(x, y))
                return false;
            // Having an alpha channel is part of the comparison: an opaque image without one
            // differs from the same colours with alpha 255. The values are read only when both
            // images have the channel.
            if (a.HasAlpha() != b.HasAlpha() || (a.HasAlpha() && a.GetAlpha(x, y) != b.GetAlpha(x, y)))
                return false;
        }
    return true;
}

class AppImagesTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // The program's start-up registers these; themes may hold any of them.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        // The handlers are held by wxImage for the whole process, so each is added only if it is
        // absent; SetUp runs again for every test.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
        // Makes the temporary folder the program folder, so that themes are looked up in its
        // "themes" subfolder, where the tests write them.
        programFolderOverride = wxDirName(wxFromUtf8(settings.root));
        themes = settings.root + "/themes";
    }
    void TearDown() override
    {
        // The override is global and would otherwise point the next user at a folder belonging to
        // a finished test.
        programFolderOverride = wxDirName();
        // The recorder is installed by only one test; resetting the writer here covers that test
        // however it ends.
        ConsoleWriter::Install(DebuggerConsoleWriter);
    }
    // Writes a square image of one colour, creating its folder if needed. It returns void because
    // ASSERT_TRUE requires that. A failure leaves this function only, and the calling test goes
    // on.
    void Solid(const std::string& path, int size, unsigned char r, unsigned char g, unsigned char b,
               wxBitmapType type)
    {
        // Everything before the last slash is the folder: "<themes>/Mine/BackgroundLogo.png"
        // creates "<themes>/Mine". With -p an existing folder is no error, so several images can
        // go into one theme.
        std::system(("mkdir -p \"" + path.substr(0, path.rfind('/')) + "\"").c_str());
        wxImage image(size, size);
        image.SetRGB(wxRect(0, 0, size, size), r, g, b);
        ASSERT_TRUE(image.SaveFile(wxFromUtf8(path), type)) << path;
    }
    // The indices are -1 until GetConfigIcons has filled the list, so a test asks for the list
    // before it calls this.
    wxImage Icon(AppImages& images, ConfigIconId id)
    {
        return images.GetConfigIcons().GetBitmap(images.iconIndex[id]).ConvertToImage();
    }

    TempSettingsFolders settings;
    std::string themes;
};

TEST_F(AppImagesTest, TheProgramCarriesTheDrawingsAtTheirSizes)
{
    const struct {
        const char* name;
        int width, height;
    } table[] = {
        {"AppIcon32", 32, 32},
        {"AppIcon64", 64, 64},
        {"AppIcon16", 16, 16},
        {"BackgroundLogo", 380, 180},
        {"ConfigIcon_Paths", 128, 128},
        {"ConfigIcon_Plugins", 128, 128},
        {"ConfigIcon_Gamefixes", 128, 128},
        {"ConfigIcon_Speedhacks", 106, 106},
        {"ConfigIcon_MemoryCard", 128, 128},
        {"ConfigIcon_Video", 256, 256},
        {"ConfigIcon_Cpu", 256, 256},
        {"ConfigIcon_Appearance", 128, 128},
        // The settings dialogs' screenshot button.
        {"ButtonIcon_Camera", 24, 18},
    };
    // Ties the table to the number of embedded images: adding or removing one without changing the
    // table fails here, even if all the listed ones are right.
    EXPECT_EQ(static_cast<int>(sizeof table / sizeof table[0]), embeddedPngCount) << "no other image";
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        EmbeddedImage* image = builtInImage(row.name);
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(image, builtInImage(row.name)) << "one object per image for the run";
        // Its own size: an icon list made earlier in the run leaves its wanted size set.
        image->SetWantedSize(-1, -1);
        const wxImage& decoded = image->Get();
        EXPECT_EQ(row.width, decoded.GetWidth());
        EXPECT_EQ(row.height, decoded.GetHeight());
        // Compares the embedded copy with the file on disk, so a PNG that was changed without
        // renewing the embedded data is noticed.
        EXPECT_TRUE(samePixels(fileImage(row.name), decoded));
        // Resized copies; the image itself stays as it is.
        EXPECT_TRUE(
            samePixels(fileImage(row.name).Scale(20, 10, wxIMAGE_QUALITY_HIGH), image->GetRescaled(20, 10)));
        // The two methods differ in their filter: GetRescaled matches the high quality scaling and
        // GetScaled the normal one. The target of 20 by 10 also shows that the proportions are not
        // kept.
        EXPECT_TRUE(
            samePixels(fileImage(row.name).Scale(20, 10, wxIMAGE_QUALITY_NORMAL), image->GetScaled(20, 10)));
        // Asked again after both resizes, to show that they worked on copies and left the image at
        // its own size.
        EXPECT_EQ(row.width, image->Get().GetWidth());
    }
    EXPECT_EQ(nullptr, builtInImage("NoSuchImage"));

    // The logo is drawn, not one flat colour.
    const wxImage& logo = builtInImage("BackgroundLogo")->Get();
    // Compares a point well inside the picture with one near the corner; an image filled with a
    // single colour would have the same red value at both.
    EXPECT_NE(logo.GetRed(40, 80), logo.GetRed(2, 2));
}

TEST_F(AppImagesTest, ThemesReplaceIconsAndLogoAndDefaultUsesTheBuiltInOnes)
{
    // A folder full of theme files that "default" must not read.
    for (const char* name : configIconNames)
        Solid(themes + "/default/" + name + ".png", 40, 255, 0, 0, wxBITMAP_TYPE_PNG);
    // A width of 40 cannot be mistaken for the built-in 380, so reading this file by accident
    // would show in the logo check.
    Solid(themes + "/default/BackgroundLogo.png", 40, 255, 0, 0, wxBITMAP_TYPE_PNG);
    // "Mine": a Cpu icon that only the JPEG form holds (the PNG does not load), and a logo.
    std::ofstream(themes + "/Mine/ConfigIcon_Cpu.png") << "not an image";
    // Larger than both tested icon sizes and of an unusual colour, so the test sees that it was
    // scaled and that it came from the theme.
    Solid(themes + "/Mine/ConfigIcon_Cpu.jpg", 200, 30, 160, 90, wxBITMAP_TYPE_JPEG);
    Solid(themes + "/Mine/BackgroundLogo.png", 50, 10, 20, 200, wxBITMAP_TYPE_PNG);

    const struct Case {
        const char* why;
        const wchar_t* theme;
        int size;       // Listbook_ImageSize
        bool cpuThemed; // else every icon is the built-in one
        int logoWidth;  // 380: the built-in logo
    } cases[] = {
        {"default: the built-in images", L"default", 32, false, 380},
        {"a theme with the Cpu icon and the logo", L"Mine", 32, true, 50},
        {"another icon size: the theme's image is scaled to it too", L"Mine", 48, true, 50},
        {"a theme that does not exist: the built-in images", L"Absent", 32, false, 380},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Theme and size are set before the AppImages object is made, and each case makes its own:
        // an object builds its icon list once and would keep the images of an earlier case.
        uiConfig().DeskTheme = c.theme;
        uiConfig().Listbook_ImageSize = c.size;
        AppImages images;
        // The list's size follows the setting and not the files, which range from 106 to 256
        // pixels.
        EXPECT_EQ(c.size, images.GetConfigIcons().GetSize().GetWidth());
        EXPECT_EQ(8, images.GetConfigIcons().GetImageCount());
        for (int id = ConfigIcon_Paths; id <= ConfigIcon_Appearance; ++id) {
            SCOPED_TRACE(id);
            const wxImage icon = Icon(images, static_cast<ConfigIconId>(id));
            ASSERT_EQ(c.size, icon.GetWidth());
            ASSERT_EQ(c.size, icon.GetHeight());
            if (c.cpuThemed && id == ConfigIcon_Cpu) {
                // A JPEG is close to its colour, not exact.
                EXPECT_NEAR(30, icon.GetRed(c.size / 2, c.size / 2), 8);
                EXPECT_NEAR(160, icon.GetGreen(c.size / 2, c.size / 2), 8);
                EXPECT_NEAR(90, icon.GetBlue(c.size / 2, c.size / 2), 8);
                continue;
            }
            // ConfigIconId order (Paths, Plugins, Speedhacks, Gamefixes, ...) is not the file table's.
            const char* name = id == ConfigIcon_Speedhacks  ? "ConfigIcon_Speedhacks"
                               : id == ConfigIcon_Gamefixes ? "ConfigIcon_Gamefixes"
                                                            : configIconNames[id];
            EXPECT_TRUE(samePixels(expectedIcon(name, c.size), icon)) << name;
        }
        // The logo keeps the size of its file. With icons of 48 pixels the theme's logo is still
        // 50 wide.
        EXPECT_EQ(c.logoWidth, images.GetBackgroundLogo().GetWidth());
    }
}

TEST_F(AppImagesTest, TheIconListIsFilledInItsOrderAndTheIndicesSayWhichIsWhose)
{
    AppImages images;
    for (int id = 0; id < ConfigIcon_Count; ++id)
        EXPECT_EQ(-1, images.iconIndex[id]) << "unfilled before the list is asked for";
    // Called for its effect: building the list is what fills iconIndex.
    images.GetConfigIcons();
    // Filled as Paths, Plugins, Gamefixes, Speedhacks, MemoryCard, Video, Cpu, Appearance.
    const int expected[ConfigIcon_Count] = {0, 1, 3, 2, 4, 5, 6, 7, -1, -1, -1, -1, -1};
    // The position in the table is the id and the value is the place in the list. Id 2,
    // Speedhacks, is at 3 and id 3, Gamefixes, at 2. The ids after Appearance have no icon here
    // and keep their -1.
    for (int id = 0; id < ConfigIcon_Count; ++id)
        EXPECT_EQ(expected[id], images.iconIndex[id]) << id;
    // Equal addresses mean that the second call returned the same list and did not build another.
    EXPECT_EQ(&images.GetConfigIcons(), &images.GetConfigIcons()) << "built once";

    // The icon bundle: 32, 64 and 16 pixels, the drawings themselves.
    const wxIconBundle& bundle = images.GetIconBundle();
    // Has to stop the test on a mismatch, since the loop below reads the icons by index. Their
    // order, 32, 64, 16, is checked along with the pixels.
    ASSERT_EQ(3u, bundle.GetIconCount());
    const struct {
        int size;
        const char* name;
    } icons[] = {{32, "AppIcon32"}, {64, "AppIcon64"}, {16, "AppIcon16"}};
    for (size_t i = 0; i < 3; ++i) {
        const wxIcon icon = bundle.GetIconByIndex(i);
        EXPECT_EQ(icons[i].size, icon.GetWidth());
        wxBitmap bitmap;
        // A wxIcon offers no conversion to wxImage, so the pixels are reached by way of a bitmap.
        bitmap.CopyFromIcon(icon);
        EXPECT_TRUE(samePixels(fileImage(icons[i].name), bitmap.ConvertToImage())) << icons[i].name;
    }
}

TEST_F(AppImagesTest, AZippedThemeIsNotReadAndTheBuiltInLogoIsShown)
{
    // The file contains just the word "zip" and is no archive. Its name beside the missing folder
    // "Foo" is enough to bring up the message.
    std::system(("mkdir -p \"" + themes + "\" && echo zip > \"" + themes + "/Foo.zip\"").c_str());
    uiConfig().DeskTheme = L"Foo";
    // Installed before the logo is asked for, because that request is what looks for the theme and
    // writes the message.
    ConsoleRecorder::Get().Install();
    AppImages images;
    const wxBitmap& logo = images.GetBackgroundLogo();
    std::vector<std::wstring> errors;
    // Only complete lines are kept; records of other kinds would upset the comparison with the
    // single expected message.
    for (const ConsoleRecord& r : ConsoleRecorder::Get().Take())
        if (r.kind == ConsoleRecord::Line) errors.push_back(r.text);
    // The normal writer is put back before the checks, so that nothing they cause is recorded.
    ConsoleWriter::Install(DebuggerConsoleWriter);
    EXPECT_EQ(
        std::vector<std::wstring>{
            L"Loading themes from zipfile is not supported yet.\nFalling back on default theme."},
        errors);
    EXPECT_EQ(380, logo.GetWidth());
    EXPECT_EQ(180, logo.GetHeight());
    EXPECT_TRUE(samePixels(fileImage("BackgroundLogo"), logo.ConvertToImage()));
}

TEST_F(AppImagesTest, TheApplicationHoldsOneImageSetUntilItsResourcesGo)
{
    AppImages& images = ludraApp().GetImages();
    // Compares addresses: a second request must return the same object, so that the images are not
    // built again for each caller.
    EXPECT_EQ(&images, &ludraApp().GetImages());
    EXPECT_EQ(380, images.GetBackgroundLogo().GetWidth());
}

} // namespace
