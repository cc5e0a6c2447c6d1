// The core configuration's load from an arbitrary ini text. A loaded record must also survive
// its own save: saved and loaded again, it compares equal.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/sstream.h>

#include "SystemBase/CoreConfig.h"
#include "Utilities/IniSettings.h"

namespace
{
void load(CoreConfig& record, const wxString& text)
{
    wxStringInputStream stream(text);
    wxFileConfig config(stream);
    IniSettingsReader reader(config);
    record.LoadSave(reader);
}

// The save and the second load depend on the loaded record alone, and most inputs load a record
// that an input before them loaded already; the save, some thousands of allocations, is the most
// of an input's time. The records already saved and loaded again, the latest ones.
bool alreadyRoundTripped(const CoreConfig& record)
{
    static std::vector<CoreConfig> records;
    static size_t next = 0;
    for (const CoreConfig& r : records)
        if (r == record) return true;
    if (records.size() < 256)
        records.push_back(record);
    else
        records[next++ % records.size()] = record;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Bad lines are the input's business, not the log's.
    wxLog::EnableLogging(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const wxString text = wxString::FromUTF8(reinterpret_cast<const char*>(data), size);
    CoreConfig loaded;
    load(loaded, text);
    if (alreadyRoundTripped(loaded)) return 0;

    wxStringInputStream empty(wxString{});
    wxFileConfig saved(empty);
    IniSettingsWriter writer(saved);
    CoreConfig copy = loaded;
    copy.LoadSave(writer);
    wxStringOutputStream out;
    saved.Save(out);
    CoreConfig again;
    load(again, out.GetString());
    if (!(again == loaded)) {
        std::fprintf(stderr, "the record differs after a save and a load:\n%s\n",
                     static_cast<const char*>(out.GetString().ToUTF8()));
        std::abort();
    }
    return 0;
}
