// Folder names and the path helpers over the toolkit's file names, with the relative forms in
// which the settings files store a file or folder below a base folder.
#pragma once

#include <wx/filename.h>

#include "Utilities/Dependencies.h"

// Normalisations never touch letter case: the user's spelling of a name is kept.
enum PathNormalizeSet : int {
    // Environment variables, dots, "~", absolute form, long names, shortcuts.
    pathNormalizeAll = wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE |
                       wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT,
    // For joining a name to a folder; a name from a home folder is not joined (see below).
    pathNormalizeJoin = wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE,
    pathNormalizeAbsolute = wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE,
};

// Absolute, counting a name from a home folder ("~/..." or "~user/...") as absolute, as the
// toolkit's normalisation does: it expands such a name or leaves it alone, never joins it to a
// working folder.
bool pathIsAbsolute(const wxFileName& name);

// The toolkit's normalisation, reporting failure: false when the toolkit fails, and when an
// absolute form was asked for against an absolute (or the current) folder and the result is
// not absolute (the toolkit drops a "~user" that names nobody). On failure the name is left
// as it was.
bool pathTryNormalize(wxFileName& name, int flags, const wxString& cwd = wxEmptyString);

// A file name whose name and extension are empty: the whole path is its directory part.
class wxDirName : public wxFileName
{
public:
    wxDirName() = default;
    explicit wxDirName(const wxString& path) { Assign(path); }

    // The whole text, separators included, becomes the directory part.
    void Assign(const wxString& path) { AssignDir(path); }

    // Throws Exception::ParseError when pathTryNormalize fails.
    wxDirName& Normalize(int flags = pathNormalizeAll, const wxString& cwd = wxEmptyString);

    // A relative folder is taken relative to this one, an absolute one stays (dots resolved).
    // Throws as Normalize.
    wxDirName JoinDir(const wxDirName& folder) const;
    // An absolute name is returned as it is; a relative one is taken relative to this folder
    // (and returned as it is when that fails).
    wxFileName JoinFile(const wxFileName& file) const;
    wxFileName JoinFile(const wxString& file) const { return JoinFile(wxFileName(file)); }
    wxString JoinToPath(const wxString& file) const { return JoinFile(file).GetFullPath(); }

    // The folder's text without a final separator ("/" for the root, "" when empty).
    wxString ToString() const { return GetPath(); }
    // Throws as Normalize.
    wxString ToNormalizedPath() const;
};

// -1 when no such file exists (a folder is not a file).
s64 pathGetFileSize(const wxString& path);
wxString pathGetFileName(const wxString& path);
wxString pathGetNameNoExt(const wxString& path);
// An empty extension removes the extension and its dot.
wxString pathReplaceExtension(const wxString& path, const wxString& extension);
// True for an existing file and for an existing folder.
bool pathExists(const wxString& path);
wxString pathNormalize(const wxString& path);
wxString pathMakeAbsolute(const wxString& path);
wxString pathCombine(const wxString& folder, const wxString& file);

// True when both are absolute (pathIsAbsolute) and the file lies in the folder or in a folder below it.
bool pathIsInsideFolder(const wxFileName& file, const wxDirName& folder);
// When base and name are both absolute: a name inside the base comes back relative to it; one
// elsewhere on the base's volume comes back without the volume (from the volume's root);
// anything else comes back in full.
wxString pathMakeRelativeFile(const wxString& baseFolder, const wxFileName& file);
wxString pathMakeRelativeFolder(const wxString& baseFolder, const wxDirName& folder);
