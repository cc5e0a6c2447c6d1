/*
 * Path helpers built on wxFileName and wxDirName. The wxDirName methods route their work through
 * pathTryNormalize, which changes a name only when it succeeds; Normalize turns a failure into an
 * exception, while JoinFile carries on with the name it was given. The string functions parse
 * their argument into a temporary name, alter that and return its text, so the caller's string is
 * untouched.
 */
#include "Utilities/Path.h"

#include "Utilities/Exceptions.h"

bool pathIsAbsolute(const wxFileName& name)
{
    // The native test leaves out the home-folder names that the format's own test includes.
    return name.IsAbsolute(wxFileName::GetFormat());
}

bool pathTryNormalize(wxFileName& name, int flags, const wxString& cwd)
{
    // An absolute result is demanded only if the flags ask for one and cwd can supply it: an empty
    // cwd stands for the process's current folder. With a relative cwd such as "a/b", a relative
    // result is accepted.
    const bool absoluteExpected =
        (flags & wxPATH_NORM_ABSOLUTE) && (cwd.IsEmpty() || pathIsAbsolute(wxFileName::DirName(cwd)));
    wxFileName normalized(name);
    if (!normalized.Normalize(flags, cwd) || (absoluteExpected && !pathIsAbsolute(normalized))) return false;
    name = normalized;
    return true;
}

wxDirName& wxDirName::Normalize(int flags, const wxString& cwd)
{
    if (!pathTryNormalize(*this, flags, cwd))
        throw Exception::ParseError().SetDiagnosticText(L"wxDirName::Normalize operation failed.");
    return *this;
}

wxDirName wxDirName::JoinDir(const wxDirName& folder) const
{
    wxDirName joined(folder);
    joined.Normalize(pathNormalizeJoin, GetPath());
    return joined;
}

// An absolute file comes back as it is. If normalizing a relative one fails, the failure is
// ignored and the unjoined name is returned, unlike JoinDir, which throws.
wxFileName wxDirName::JoinFile(const wxFileName& file) const
{
    wxFileName joined(file);
    if (!pathIsAbsolute(file)) pathTryNormalize(joined, pathNormalizeJoin, GetPath());
    return joined;
}

wxString wxDirName::ToNormalizedPath() const
{
    return wxDirName(*this).Normalize().ToString();
}

s64 pathGetFileSize(const wxString& path)
{
    // Both a missing file and a size that cannot be read give -1, so 0 means a file that is really
    // empty.
    if (!wxFileName::FileExists(path)) return -1;
    const wxULongLong size = wxFileName::GetSize(path);
    return size == wxInvalidSize ? -1 : static_cast<s64>(size.GetValue());
}

wxString pathGetFileName(const wxString& path)
{
    return wxFileName(path).GetFullName();
}

wxString pathGetNameNoExt(const wxString& path)
{
    return wxFileName(path).GetName();
}

wxString pathReplaceExtension(const wxString& path, const wxString& extension)
{
    wxFileName name(path);
    if (extension.IsEmpty())
        name.ClearExt();
    else
        name.SetExt(extension);
    return name.GetFullPath();
}

bool pathExists(const wxString& path)
{
    return wxFileName::FileExists(path) || wxFileName::DirExists(path);
}

wxString pathNormalize(const wxString& path)
{
    wxFileName name(path);
    name.Normalize(pathNormalizeAll);
    return name.GetFullPath();
}

wxString pathMakeAbsolute(const wxString& path)
{
    wxFileName name(path);
    name.Normalize(pathNormalizeAbsolute);
    return name.GetFullPath();
}

wxString pathCombine(const wxString& folder, const wxString& file)
{
    return wxDirName(folder).JoinToPath(file);
}

bool pathIsInsideFolder(const wxFileName& file, const wxDirName& folder)
{
    if (!pathIsAbsolute(file) || !pathIsAbsolute(folder)) return false;

    // Walking up must follow the real folders: "/base/../etc" passes "/base" on its way up
    // without lying inside it.
    wxFileName level(file);
    // Without its file name, the level compares as a folder with a folder.
    level.SetFullName(wxEmptyString);
    level.Normalize(wxPATH_NORM_DOTS);
    while (!level.SameAs(folder)) {
        // The root is compared before the walk gives up. For "/base/a/f.txt" and "/base", the
        // levels tried are "/base/a" and then "/base", which matches.
        if (level.GetDirCount() == 0) return false;
        level.RemoveLastDir();
    }
    return true;
}

namespace
{

// Leaves the name alone if either side is relative. A name inside the base becomes relative to it;
// one elsewhere on the same volume loses just its volume, compared without regard to case; one on
// another volume stays whole.
void makeRelative(const wxString& baseFolder, wxFileName& name)
{
    const wxDirName base(baseFolder);
    if (!pathIsAbsolute(base) || !pathIsAbsolute(name)) return;
    if (pathIsInsideFolder(name, base))
        name.MakeRelativeTo(base.GetPath());
    else if (base.HasVolume() && name.HasVolume() && base.GetVolume().Upper() == name.GetVolume().Upper())
        name.SetVolume(wxEmptyString);
}

} // namespace

wxString pathMakeRelativeFile(const wxString& baseFolder, const wxFileName& file)
{
    wxFileName name(file);
    makeRelative(baseFolder, name);
    return name.GetFullPath();
}

wxString pathMakeRelativeFolder(const wxString& baseFolder, const wxDirName& folder)
{
    wxDirName name(folder);
    makeRelative(baseFolder, name);
    return name.ToString();
}
