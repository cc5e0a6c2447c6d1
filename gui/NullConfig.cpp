/*
 * Implements wxConfigBase as an object that holds nothing, so that code written against the
 * interface can run without a real configuration behind it. Lookups, enumerations and writes all
 * report failure and leave their output arguments untouched. There is one instance, handed out by
 * nullConfigObject, and it keeps no state that a caller could change.
 */
#include "gui/NullConfig.h"

#include <wx/config.h>

namespace
{

class NullConfig : public wxConfigBase
{
public:
    NullConfig() : wxConfigBase(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, 0) {}

    // Ignored, so GetPath stays empty. GetPath returns a reference, which is why m_path has to
    // exist as a member.
    void SetPath(const wxString&) override {}
    const wxString& GetPath() const override { return m_path; }

    bool GetFirstGroup(wxString&, long&) const override { return false; }
    bool GetNextGroup(wxString&, long&) const override { return false; }
    bool GetFirstEntry(wxString&, long&) const override { return false; }
    bool GetNextEntry(wxString&, long&) const override { return false; }
    size_t GetNumberOfEntries(bool) const override { return 0; }
    size_t GetNumberOfGroups(bool) const override { return 0; }

    bool HasGroup(const wxString&) const override { return false; }
    bool HasEntry(const wxString&) const override { return false; }

    bool Flush(bool) override { return false; }
    bool RenameEntry(const wxString&, const wxString&) override { return false; }
    bool RenameGroup(const wxString&, const wxString&) override { return false; }
    bool DeleteEntry(const wxString&, bool) override { return false; }
    bool DeleteGroup(const wxString&) override { return false; }
    bool DeleteAll() override { return false; }

protected:
    // With false from here, the wxConfigBase reads that take a default hand the default to the
    // caller.
    bool DoReadString(const wxString&, wxString*) const override { return false; }
    bool DoReadLong(const wxString&, long*) const override { return false; }
#if wxUSE_BASE64
    bool DoReadBinary(const wxString&, wxMemoryBuffer*) const override
    {
        return false;
    }
#endif
    bool DoWriteString(const wxString&, const wxString&) override
    {
        return false;
    }
    bool DoWriteLong(const wxString&, long) override
    {
        return false;
    }
#if wxUSE_BASE64
    bool DoWriteBinary(const wxString&, const wxMemoryBuffer&) override
    {
        return false;
    }
#endif

private:
    wxString m_path;
};

} // namespace

wxConfigBase& nullConfigObject()
{
    // Built on the first call and owned by this function: callers must not delete it.
    static NullConfig config;
    return config;
}
