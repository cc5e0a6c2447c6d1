/*
 * Turns PNG data compiled into the program into toolkit images on first request. builtInImage
 * keeps one EmbeddedImage per name, which holds the decoded picture and one scaled copy;
 * loadThemeImage prefers a theme's file and falls back on that object. AppImages builds the icon
 * bundle, the page icon list and the logo from them. LudraApp creates AppImages under
 * m_resourceMutex and may release it, while the embedded images stay for the run, so a rebuild
 * finds them decoded.
 */
#include "gui/AppImages.h"

#include <cstring>
#include <map>
#include <string>

#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>

#include "Utilities/Console.h"
#include "Utilities/Threading.h"
#include "gui/AppConfig.h"
#include "gui/EmbeddedPngs.h"
#include "gui/LudraApp.h"

EmbeddedImage::EmbeddedImage(const unsigned char* data, size_t length, int width, int height)
    : m_data(data), m_length(length), m_width(width), m_height(height)
{
}

const wxImage& EmbeddedImage::Decoded()
{
    // A failed load leaves m_decoded invalid, so the next call tries again and callers have to
    // test IsOk().
    if (!m_decoded.IsOk()) {
        // The program's own handler object: the image does not depend on the handlers that
        // start-up registers.
        wxMemoryInputStream stream(m_data, m_length);
        wxPNGHandler png;
        png.LoadFile(&m_decoded, stream, false);
    }
    return m_decoded;
}

const wxImage& EmbeddedImage::Get()
{
    const wxImage& image = Decoded();
    if (!image.IsOk() || m_width < 0 || m_height < 0) return image;
    if (image.GetWidth() == m_width && image.GetHeight() == m_height) return image;
    // The copy is redone only when the wanted size has changed. After SetWantedSize(64, 64), a 32
    // by 32 copy fails this test and is replaced by one scaled from the full decoded picture, not
    // from the smaller copy.
    if (!m_sized.IsOk() || m_sized.GetWidth() != m_width || m_sized.GetHeight() != m_height)
        m_sized = image.Scale(m_width, m_height, wxIMAGE_QUALITY_HIGH);
    return m_sized;
}

wxImage EmbeddedImage::GetRescaled(int width, int height)
{
    // The source is the picture at the wanted size: with 32 by 32 set, a request for 64 by 64
    // enlarges the 32 pixel copy.
    const wxImage& image = Get();
    if (!image.IsOk() || (image.GetWidth() == width && image.GetHeight() == height)) return image;
    return image.Scale(width, height, wxIMAGE_QUALITY_HIGH);
}

wxImage EmbeddedImage::GetScaled(int width, int height)
{
    const wxImage& image = Get();
    if (!image.IsOk() || (image.GetWidth() == width && image.GetHeight() == height)) return image;
    return image.Scale(width, height, wxIMAGE_QUALITY_NORMAL);
}

void EmbeddedImage::SetWantedSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

EmbeddedImage* builtInImage(const char* name)
{
    // A std::map does not move its entries, so pointers handed out earlier stay valid when further
    // images are added.
    static std::map<std::string, EmbeddedImage> images;
    auto found = images.find(name);
    if (found != images.end()) return &found->second;
    for (int i = 0; i < embeddedPngCount; ++i)
        if (std::strcmp(embeddedPngs[i].name, name) == 0)
            return &images.emplace(name, EmbeddedImage(embeddedPngs[i].data, embeddedPngs[i].size))
                        .first->second;
    return nullptr;
}

void loadThemeImage(const wxString& name, const wxString& themeFolder, wxImage& result, bool useTheme,
                    EmbeddedImage& builtIn)
{
    if (useTheme) {
        for (const wxChar* extension : {L"png", L"jpg", L"bmp"}) {
            const wxFileName file(themeFolder, name, extension);
            if (!file.FileExists()) continue;
            wxImage image;
            // A file that exists but cannot be decoded does not end the search; the next extension
            // is tried, and result is left alone until something loads.
            if (image.LoadFile(file.GetFullPath(), wxBITMAP_TYPE_ANY)) {
                result = image;
                return;
            }
        }
    }
    result = builtIn.Get();
}

wxString themeFolder()
{
    const wxString theme = uiConfig().DeskTheme;
    if (theme == L"default") return wxString();
    // The theme is passed as the file name part, so the path ends without a separator and
    // GetBackgroundLogo can append .zip to it.
    return wxFileName(programFolder().JoinDir(wxDirName(L"themes")).ToString(), theme).GetFullPath();
}

AppImages::AppImages()
{
    // GetConfigIcons fills the entries of eight pages, so slots 8 to 12 of the 13 keep -1 even
    // after the list is built.
    for (int& index : iconIndex)
        index = -1;
}

AppImages::~AppImages() = default;

const wxIconBundle& AppImages::GetIconBundle()
{
    if (!m_iconBundle) {
        m_iconBundle.reset(new wxIconBundle);
        // The names must exist in embeddedPngs, because the pointer from builtInImage is used
        // without a null test; the same holds for the page icons and the logo.
        for (const char* name : {"AppIcon32", "AppIcon64", "AppIcon16"}) {
            wxIcon icon;
            icon.CopyFromBitmap(wxBitmap(builtInImage(name)->Get()));
            m_iconBundle->AddIcon(icon);
        }
    }
    return *m_iconBundle;
}

wxImageList& AppImages::GetConfigIcons()
{
    if (m_configIcons) return *m_configIcons;
    // The toolkit's list takes images of its own size only: a theme's image is scaled to it
    // as the built-in ones are.
    const int size = uiConfig().Listbook_ImageSize;
    m_configIcons.reset(new wxImageList(size, size, true));
    const wxString folder = themeFolder();
    static const struct {
        ConfigIconId id;
        const char* name;
    } pages[] = {
        {ConfigIcon_Paths, "ConfigIcon_Paths"},
        {ConfigIcon_Plugins, "ConfigIcon_Plugins"},
        {ConfigIcon_Gamefixes, "ConfigIcon_Gamefixes"},
        {ConfigIcon_Speedhacks, "ConfigIcon_Speedhacks"},
        {ConfigIcon_MemoryCard, "ConfigIcon_MemoryCard"},
        {ConfigIcon_Video, "ConfigIcon_Video"},
        {ConfigIcon_Cpu, "ConfigIcon_Cpu"},
        {ConfigIcon_Appearance, "ConfigIcon_Appearance"},
    };
    for (const auto& page : pages) {
        EmbeddedImage& builtIn = *builtInImage(page.name);
        // The object is shared by name, so this size also applies to later users of the same
        // built-in image.
        builtIn.SetWantedSize(size, size);
        wxImage image;
        loadThemeImage(page.name, folder, image, !folder.IsEmpty(), builtIn);
        if (image.GetWidth() != size || image.GetHeight() != size)
            image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
        // The position is stored by id because the table and the enum differ in order: Gamefixes
        // has id 3 but is added third, so iconIndex[3] becomes 2.
        iconIndex[page.id] = m_configIcons->Add(wxBitmap(image));
    }
    return *m_configIcons;
}

const wxBitmap& AppImages::GetBackgroundLogo()
{
    if (m_backgroundLogo) return *m_backgroundLogo;
    const wxString folder = themeFolder();
    // A zipped theme is only reported. Files in a plain folder of the same name are still tried
    // before the built-in logo.
    if (!folder.IsEmpty() && wxFileName::FileExists(folder + L".zip"))
        MainConsole.WriteError(
            L"Loading themes from zipfile is not supported yet.\nFalling back on default theme.");
    wxImage image;
    loadThemeImage(L"BackgroundLogo", folder, image, !folder.IsEmpty(), *builtInImage("BackgroundLogo"));
    m_backgroundLogo.reset(new wxBitmap(image));
    return *m_backgroundLogo;
}

AppImages& LudraApp::GetImages()
{
    // The lock covers creation and release of the object, not the use of the returned reference,
    // which ends its validity when ReleaseResources runs.
    Threading::ScopedMutexLock lock(m_resourceMutex);
    if (!m_resources.images) m_resources.images.reset(new AppImages);
    return *m_resources.images;
}
