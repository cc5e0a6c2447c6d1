// The independent side of the savestate tests: unzip's own test of an archive and Python's zip
// library (tests/gui/data/savestate_archives.py), which lists an archive and writes odd ones.
#pragma once

#include <string>
#include <vector>

#include "tests/common/Utilities/IoTestHelpers.h"

inline std::string shellQuoted(const std::string& path)
{
    return "'" + path + "'";
}

inline const std::string& savestateScript()
{
    static const std::string script = std::string(LUDRA_GUI_TEST_DATA) + "/savestate_archives.py";
    return script;
}

// The archive's entries as Python's zip library reads them (each one's CRC checked):
// name|method (0 stored, 8 deflated)|size|first bytes of the version and plugin entries.
inline std::vector<std::string> listedArchiveEntries(const std::string& file)
{
    const std::string listed =
        commandOutput("python3 " + shellQuoted(savestateScript()) + " list " + shellQuoted(file));
    std::vector<std::string> rows;
    for (size_t at = 0, end; (end = listed.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(listed.substr(at, end - at));
    return rows;
}

inline bool unzipFindsNoErrors(const std::string& file)
{
    return commandOutput("unzip -t " + shellQuoted(file)).find("No errors detected in compressed data") !=
           std::string::npos;
}
