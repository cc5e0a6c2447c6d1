/*
 * Loads and saves settings through two classes with matching Value methods: the reader fills the
 * caller's variable from the config, the writer stores that variable under the same key and in the
 * same text form. Both use wxWidgets' current config object without creating one, so it may be
 * null; the reader then works without stored entries and the writer stores nothing. File and
 * folder names go through the shared iniRelativeBase, which has to be set before relative names
 * are read or written. ScopedSettingsPath moves the config's current group for a block of such
 * calls and puts it back afterwards.
 */
#include "Utilities/IniSettings.h"

#include "Utilities/Console.h"
#include "Utilities/StringHelpers.h"

// Relative names are joined to this folder on reading and made relative to it on writing. If it
// changes between the two, a stored relative name resolves to a different place.
wxDirName iniRelativeBase;

void setIniRelativeBase(wxDirName folder)
{
    iniRelativeBase = folder;
}

// Flushing here pushes the entries out to permanent storage, so a writer needs no separate save
// call.
IniSettings::~IniSettings()
{
    if (m_config) m_config->Flush();
}

// The old path is taken before the new one is set. Nested scopes must end in reverse order, since
// each one restores what it found.
ScopedSettingsPath::ScopedSettingsPath(IniSettings& settings, const wxString& group) : m_owner(settings)
{
    if (wxConfigBase* config = m_owner.GetConfig()) {
        m_previousPath = config->GetPath();
        config->SetPath(group);
    }
}

// An empty saved path stands for the root and is therefore restored as "/".
ScopedSettingsPath::~ScopedSettingsPath()
{
    // The previous path rather than "..": a group may be given as a path of several levels.
    if (wxConfigBase* config = m_owner.GetConfig())
        config->SetPath(m_previousPath.IsEmpty() ? L"/" : m_previousPath);
}

namespace
{

const wxChar* const boolEnabled = L"enabled";
const wxChar* const boolDisabled = L"disabled";

const wxChar* boolText(bool value)
{
    return value ? boolEnabled : boolDisabled;
}

// The number of names; a default outside the list is reported and becomes the last index.
int countEnumNames(const wxChar* const* names, int& defvalue, const wxChar* outOfBoundsText)
{
    // The list ends at a null pointer, and a null list counts as empty. With no names the default
    // ends up as -1, so callers must check for a zero count before they use it as an index.
    int count = 0;
    while (names && names[count])
        ++count;
    // Unsigned, so that a negative default is caught as well.
    if (static_cast<unsigned>(defvalue) >= static_cast<unsigned>(count)) {
        MainConsole.WriteError(L"%s", outOfBoundsText);
        // With three names, a default of 7 or of -1 (4294967295 as unsigned) becomes 2.
        defvalue = count - 1;
    }
    return count;
}

// Absolute names are held normalised (one that cannot be stays as written); a volume (drive
// letter) is held in upper case, so that comparing two names is not upset by how the user
// typed it.
void normalizeFileName(wxFileName& name)
{
    if (!pathIsAbsolute(name)) return;
    pathTryNormalize(name, pathNormalizeAll);
    if (name.HasVolume()) name.SetVolume(name.GetVolume().Upper());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Reader

IniSettingsReader::IniSettingsReader() : IniSettings(wxConfigBase::Get(false)) {}

// Gives the fallback when there is no config or no such key. If the config records defaults, Read
// also stores the fallback under the key.
wxString IniSettingsReader::ReadText(const wxString& key, const wxString& fallback) const
{
    if (!m_config) return fallback;
    wxString text;
    m_config->Read(key, &text, fallback);
    return text;
}

// The default is passed as text, so a missing key goes through the same parser as a stored entry.
void IniSettingsReader::ValueRect(const wxString& key, wxRect& value, const wxRect& defval)
{
    parseRect(value, ReadText(key, rectToString(defval)), defval);
}

void IniSettingsReader::ValueSize(const wxString& key, wxSize& value, const wxSize& defval)
{
    parseSize(value, ReadText(key, sizeToString(defval)), defval);
}

void IniSettingsReader::ValuePoint(const wxString& key, wxPoint& value, const wxPoint& defval)
{
    parsePoint(value, ReadText(key, pointToString(defval)), defval);
}

// The default is not used: a missing or unreadable entry leaves the caller's value as it was.
void IniSettingsReader::ValueFixed(const wxString& key, FixedInt<100>& value, const FixedInt<100>&)
{
    if (!m_config) return;
    // Read without a default, so that a config recording defaults does not record this one.
    wxString text = value.ToText();
    m_config->Read(key, &text);
    FixedInt<100> parsed;
    if (FixedInt<100>::TryFromString(text, parsed)) value = parsed;
}

void IniSettingsReader::ValueBool(const wxString& key, bool& value, bool defval)
{
    const wxString text = ReadText(key, boolText(defval));
    // The comparison is exact. Other text, such as "Enabled" or "true", reads as false and does
    // not bring back the default.
    value = text == boolEnabled || text == L"1";
}

void IniSettingsReader::ValueInt(const wxString& key, int& value, int defval)
{
    long number = defval;
    if (m_config) m_config->Read(key, &number, defval);
    value = number;
}

void IniSettingsReader::ValueUint(const wxString& key, u32& value, u32 defval)
{
    long number = static_cast<long>(defval);
    if (m_config) m_config->Read(key, &number, static_cast<long>(defval));
    // Undoes the writer's cast to long. Where long has 32 bits, 4294967295 is stored as -1 and
    // becomes 4294967295 again here.
    value = static_cast<u32>(number);
}

void IniSettingsReader::ValueFile(const wxString& key, wxFileName& value, const wxFileName& defval,
                                  bool allowRelative)
{
    const wxString text = ReadText(key, defval.GetFullPath());
    // No file chosen stays no file, instead of becoming the base folder itself.
    if (text.IsEmpty()) {
        value = wxFileName();
        return;
    }
    // The default arrives as text too, so a relative default is also resolved against the base.
    // Joining comes before normalising, because normalizeFileName leaves relative names alone.
    value = wxFileName(text);
    if (allowRelative) value = iniRelativeBase.JoinFile(value);
    normalizeFileName(value);
}

void IniSettingsReader::ValueDir(const wxString& key, wxDirName& value, const wxDirName& defval,
                                 bool allowRelative)
{
    const wxString text = ReadText(key, wxEmptyString);
    // Unlike in ValueFile, an empty entry means the default here, and that default is taken as it
    // is, neither joined to the base nor normalised.
    if (text.IsEmpty()) {
        value = defval;
        return;
    }
    value = wxDirName(text);
    if (allowRelative) value = iniRelativeBase.JoinDir(value);
    if (pathIsAbsolute(value)) value.Normalize(pathNormalizeAll);
}

void IniSettingsReader::ValueString(const wxString& key, wxString& value, const wxString& defval)
{
    value = ReadText(key, defval);
}

// The parameter is a local copy that ValueBool overwrites, so the caller gets the setting only
// through the return value.
bool IniSettingsReader::ValueBoolByValue(const wxString& key, bool value, bool defval)
{
    ValueBool(key, value, defval);
    return value;
}

u32 IniSettingsReader::ValueUintByValue(const wxString& key, u32 value, u32 defval)
{
    ValueUint(key, value, defval);
    return value;
}

void IniSettingsReader::ValueEnum(const wxString& key, int& index, const wxChar* const* names, int defvalue)
{
    const int count = countEnumNames(
        names, defvalue, L"(LoadSettings) Default enumeration index is out of bounds. Truncating.");
    // An empty list leaves index untouched; going on would read names[-1].
    if (count == 0) return;

    const wxString text = ReadText(key, names[defvalue]);
    // Names are matched exactly and the first match wins. Unknown text is reported and replaced by
    // the default, which countEnumNames has already brought into range.
    for (int i = 0; i < count; ++i) {
        if (text == names[i]) {
            index = i;
            return;
        }
    }
    MainConsole.WriteWarning(
        L"(LoadSettings) Warning: Unrecognized value '%s' on key '%s'\n\tUsing the default setting of '%s'.",
        text.wc_str(), key.wc_str(), names[defvalue]);
    index = defvalue;
}

// ---------------------------------------------------------------------------------------------
// Writer

IniSettingsWriter::IniSettingsWriter() : IniSettings(wxConfigBase::Get(false)) {}

// As in the writer's other methods, the default has no say: a value equal to it is stored all the
// same.
void IniSettingsWriter::ValueRect(const wxString& key, wxRect& value, const wxRect&)
{
    if (m_config) m_config->Write(key, rectToString(value));
}

void IniSettingsWriter::ValueSize(const wxString& key, wxSize& value, const wxSize&)
{
    if (m_config) m_config->Write(key, sizeToString(value));
}

void IniSettingsWriter::ValuePoint(const wxString& key, wxPoint& value, const wxPoint&)
{
    if (m_config) m_config->Write(key, pointToString(value));
}

void IniSettingsWriter::ValueFixed(const wxString& key, FixedInt<100>& value, const FixedInt<100>&)
{
    if (m_config) m_config->Write(key, value.ToText());
}

void IniSettingsWriter::ValueBool(const wxString& key, bool& value, bool)
{
    if (m_config) m_config->Write(key, boolText(value));
}

void IniSettingsWriter::ValueInt(const wxString& key, int& value, int)
{
    if (m_config) m_config->Write(key, static_cast<long>(value));
}

void IniSettingsWriter::ValueUint(const wxString& key, u32& value, u32)
{
    if (m_config) m_config->Write(key, static_cast<long>(value));
}

void IniSettingsWriter::ValueFile(const wxString& key, wxFileName& value, const wxFileName&,
                                  bool allowRelative)
{
    if (!m_config) return;
    // Normalising works on a copy, so saving does not alter the caller's name. It comes before the
    // name is made relative, so that the base is compared with the cleaned-up form.
    wxFileName name(value);
    normalizeFileName(name);
    m_config->Write(key, allowRelative ? pathMakeRelativeFile(iniRelativeBase.ToString(), name)
                                       : name.GetFullPath());
}

void IniSettingsWriter::ValueDir(const wxString& key, wxDirName& value, const wxDirName&, bool allowRelative)
{
    if (!m_config) return;
    wxDirName folder(value);
    if (pathIsAbsolute(folder)) folder.Normalize(pathNormalizeAll);
    m_config->Write(key, allowRelative ? pathMakeRelativeFolder(iniRelativeBase.ToString(), folder)
                                       : folder.ToString());
}

void IniSettingsWriter::ValueString(const wxString& key, wxString& value, const wxString&)
{
    if (m_config) m_config->Write(key, value);
}

// Writing does not change the value, so the caller gets back what it passed in, while the reader's
// version returns the loaded setting.
bool IniSettingsWriter::ValueBoolByValue(const wxString& key, bool value, bool defval)
{
    ValueBool(key, value, defval);
    return value;
}

u32 IniSettingsWriter::ValueUintByValue(const wxString& key, u32 value, u32 defval)
{
    ValueUint(key, value, defval);
    return value;
}

void IniSettingsWriter::ValueEnum(const wxString& key, int& index, const wxChar* const* names, int defvalue)
{
    const int count = countEnumNames(
        names, defvalue, L"(SaveSettings) Default enumeration index is out of bounds. Truncating.");
    if (count == 0 || !m_config) return;

    if (static_cast<unsigned>(index) >= static_cast<unsigned>(count)) {
        MainConsole.WriteWarning(L"(SaveSettings) An illegal enumerated index was detected when saving '%s'",
                                 key.wc_str());
        MainConsole.WithIndent(1).WriteWarning(L"Illegal Value: %d\nUsing Default: %d (%s)\n", index,
                                               defvalue, names[defvalue]);
        // index is a reference, so the caller's variable is corrected along with the stored text,
        // and names[index] below stays within the list.
        index = defvalue;
    }
    m_config->Write(key, names[index]);
}
