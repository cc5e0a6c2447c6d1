// The ini loader/saver: a configuration record has one function that names each of its entries
// through an IniSettings. Given a reader it loads the record, given a writer it saves it, so
// every setting is declared in exactly one place.
#pragma once

#include <type_traits>

#include <wx/config.h>
#include <wx/gdicmn.h>

#include "Utilities/Dependencies.h"
#include "Utilities/FixedPoint.h"
#include "Utilities/Path.h"

// Every entry takes the key, the field and the field's default. A reader without a config
// object gives every field its default; a writer without one writes nothing.
class IniSettings
{
public:
    // Flushes the whole config object, so that the file on disk is current when a pass ends.
    virtual ~IniSettings();
    DeclareNoncopyableObject(IniSettings);

    virtual bool IsLoading() const = 0;

    // Point, size and rectangle are their numbers joined by ",".
    virtual void ValueRect(const wxString& key, wxRect& value, const wxRect& defval) = 0;
    virtual void ValueSize(const wxString& key, wxSize& value, const wxSize& defval) = 0;
    virtual void ValuePoint(const wxString& key, wxPoint& value, const wxPoint& defval) = 0;
    // A missing or unparsable entry leaves the field as it was; the default is not used.
    virtual void ValueFixed(const wxString& key, FixedInt<100>& value, const FixedInt<100>& defval) = 0;
    // "enabled" or "disabled"; "1" also reads as enabled.
    virtual void ValueBool(const wxString& key, bool& value, bool defval) = 0;
    virtual void ValueInt(const wxString& key, int& value, int defval) = 0;
    // Stored as the toolkit's (signed) integer.
    virtual void ValueUint(const wxString& key, u32& value, u32 defval) = 0;
    // With allowRelative, a name inside iniRelativeBase is stored relative to it.
    virtual void ValueFile(const wxString& key, wxFileName& value, const wxFileName& defval,
                           bool allowRelative) = 0;
    virtual void ValueDir(const wxString& key, wxDirName& value, const wxDirName& defval,
                          bool allowRelative) = 0;
    virtual void ValueString(const wxString& key, wxString& value, const wxString& defval) = 0;
    // For bit fields, which cannot be passed by reference: the resulting value is returned.
    virtual bool ValueBoolByValue(const wxString& key, bool value, bool defval) = 0;
    virtual u32 ValueUintByValue(const wxString& key, u32 value, u32 defval) = 0;
    // Stored by name, from a list ended by a null pointer; an unknown name gives the default
    // with a warning.
    virtual void ValueEnum(const wxString& key, int& index, const wxChar* const* names, int defvalue) = 0;

    template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
    void ValueEnum(const wxString& key, E& value, const wxChar* const* names, E defvalue)
    {
        int index = static_cast<int>(value);
        ValueEnum(key, index, names, static_cast<int>(defvalue));
        value = static_cast<E>(index);
    }

    wxConfigBase* GetConfig() const { return m_config; }

protected:
    explicit IniSettings(wxConfigBase* config) : m_config(config) {}

    wxConfigBase* m_config; // not owned; may be null
};

class IniSettingsReader : public IniSettings
{
public:
    // The toolkit's current global config object, when there is one.
    IniSettingsReader();
    explicit IniSettingsReader(wxConfigBase* config) : IniSettings(config) {}
    explicit IniSettingsReader(wxConfigBase& config) : IniSettings(&config) {}

    using IniSettings::ValueEnum;

    bool IsLoading() const override { return true; }
    void ValueRect(const wxString& key, wxRect& value, const wxRect& defval) override;
    void ValueSize(const wxString& key, wxSize& value, const wxSize& defval) override;
    void ValuePoint(const wxString& key, wxPoint& value, const wxPoint& defval) override;
    void ValueFixed(const wxString& key, FixedInt<100>& value, const FixedInt<100>& defval) override;
    void ValueBool(const wxString& key, bool& value, bool defval) override;
    void ValueInt(const wxString& key, int& value, int defval) override;
    void ValueUint(const wxString& key, u32& value, u32 defval) override;
    void ValueFile(const wxString& key, wxFileName& value, const wxFileName& defval,
                   bool allowRelative) override;
    void ValueDir(const wxString& key, wxDirName& value, const wxDirName& defval,
                  bool allowRelative) override;
    void ValueString(const wxString& key, wxString& value, const wxString& defval) override;
    bool ValueBoolByValue(const wxString& key, bool value, bool defval) override;
    u32 ValueUintByValue(const wxString& key, u32 value, u32 defval) override;
    void ValueEnum(const wxString& key, int& index, const wxChar* const* names, int defvalue) override;

private:
    wxString ReadText(const wxString& key, const wxString& fallback) const;
};

class IniSettingsWriter : public IniSettings
{
public:
    // The toolkit's current global config object, when there is one.
    IniSettingsWriter();
    explicit IniSettingsWriter(wxConfigBase* config) : IniSettings(config) {}
    explicit IniSettingsWriter(wxConfigBase& config) : IniSettings(&config) {}

    using IniSettings::ValueEnum;

    bool IsLoading() const override { return false; }
    void ValueRect(const wxString& key, wxRect& value, const wxRect& defval) override;
    void ValueSize(const wxString& key, wxSize& value, const wxSize& defval) override;
    void ValuePoint(const wxString& key, wxPoint& value, const wxPoint& defval) override;
    void ValueFixed(const wxString& key, FixedInt<100>& value, const FixedInt<100>& defval) override;
    void ValueBool(const wxString& key, bool& value, bool defval) override;
    void ValueInt(const wxString& key, int& value, int defval) override;
    void ValueUint(const wxString& key, u32& value, u32 defval) override;
    void ValueFile(const wxString& key, wxFileName& value, const wxFileName& defval,
                   bool allowRelative) override;
    void ValueDir(const wxString& key, wxDirName& value, const wxDirName& defval,
                  bool allowRelative) override;
    void ValueString(const wxString& key, wxString& value, const wxString& defval) override;
    bool ValueBoolByValue(const wxString& key, bool value, bool defval) override;
    u32 ValueUintByValue(const wxString& key, u32 value, u32 defval) override;
    void ValueEnum(const wxString& key, int& index, const wxChar* const* names, int defvalue) override;
};

// Enters a group of the config object for a scope and returns to the group that was current
// before, so that scopes nest with the code that describes the groups.
class ScopedSettingsPath
{
public:
    ScopedSettingsPath(IniSettings& settings, const wxString& group);
    virtual ~ScopedSettingsPath();
    DeclareNoncopyableObject(ScopedSettingsPath);

private:
    IniSettings& m_owner;
    wxString m_previousPath;
};

// The folder against which file and folder entries with allowRelative are resolved when read
// and made relative when written; empty (the current folder) until the shell sets it.
extern wxDirName iniRelativeBase;
void setIniRelativeBase(wxDirName folder);
