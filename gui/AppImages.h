// The program's own images: the application icon, the main frame's background logo and the
// settings pages' icons, compiled into the executable and turned into toolkit objects on first
// use. A desktop theme may replace the logo and the page icons with files of the same names.
#pragma once

#include <memory>

#include <wx/bitmap.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/imaglist.h>

// One built-in PNG, decoded on first use and kept for the run.
class EmbeddedImage
{
public:
    EmbeddedImage(const unsigned char* data, size_t length, int width = -1, int height = -1);
    virtual ~EmbeddedImage() = default;

    // The image at the wanted size (its own size while none is set).
    virtual const wxImage& Get();
    // Resampled smoothly to the size; the image itself when it already has it.
    virtual wxImage GetRescaled(int width, int height);
    // The same with the toolkit's plain scaling.
    virtual wxImage GetScaled(int width, int height);

    // -1 = the image's own size.
    void SetWantedSize(int width, int height);

private:
    const wxImage& Decoded();

    const unsigned char* m_data;
    size_t m_length;
    wxImage m_decoded;
    wxImage m_sized;
    int m_width;
    int m_height;
};

// The built-in image of the name ("BackgroundLogo", "ConfigIcon_Cpu", "AppIcon32", ...); one object
// per name for the whole run. Null for a name the program does not carry.
EmbeddedImage* builtInImage(const char* name);

// Which page each entry of the settings icon list belongs to.
enum ConfigIconId {
    ConfigIcon_Paths,
    ConfigIcon_Plugins,
    ConfigIcon_Speedhacks,
    ConfigIcon_Gamefixes,
    ConfigIcon_MemoryCard,
    ConfigIcon_Video,
    ConfigIcon_Cpu,
    ConfigIcon_Appearance,
    ConfigIcon_Count = 13,
};

// The theme's file of the image's name ("png", then "jpg", then "bmp": the first that loads)
// when a theme is used, else the built-in image.
void loadThemeImage(const wxString& name, const wxString& themeFolder, wxImage& result, bool useTheme,
                    EmbeddedImage& builtIn);

// The toolkit objects made from the images, built on first request; owned by the application
// object.
class AppImages
{
public:
    AppImages();
    ~AppImages();
    AppImages(const AppImages&) = delete;
    AppImages& operator=(const AppImages&) = delete;

    // The application icon at 32, 64 and 16 pixels, for every window.
    const wxIconBundle& GetIconBundle();
    // The settings pages' icons at the configured size; `iconIndex` says which is whose.
    wxImageList& GetConfigIcons();
    const wxBitmap& GetBackgroundLogo();

    // Index into the settings icon list by `ConfigIconId`; -1 until the list is built.
    int iconIndex[ConfigIcon_Count];

private:
    // Destroyed in the reverse order: the extra pointer, the logo, the bundle, the second list,
    // the settings icon list.
    std::unique_ptr<wxImageList> m_configIcons;
    std::unique_ptr<wxImageList> m_secondList;
    std::unique_ptr<wxIconBundle> m_iconBundle;
    std::unique_ptr<wxBitmap> m_backgroundLogo;
    std::unique_ptr<wxObject> m_extra;
};

// The theme folder of "DeskTheme" (program folder + "themes" + the theme), or empty for "default".
wxString themeFolder();
