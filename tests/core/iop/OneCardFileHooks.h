#pragma once
// Card settings for tests: slot 0 is the one card file the test names, every other slot is
// switched off, and a slot problem fails the test.
#include <string>

#include <gtest/gtest.h>

#include "gui/FileMcd.h"

namespace oneCardFile
{
inline std::string path;

inline wxString slotPath(int index)
{
    return index == 0 ? wxString::FromUTF8(path.c_str()) : wxString(L"/nonexistent/card.ps2");
}
inline bool slotEnabled(int index)
{
    return index == 0;
}
inline bool noCompression()
{
    return false;
}
inline void slotProblem(const wxString& text, int index)
{
    ADD_FAILURE() << "slot " << index << ": " << text;
}
inline const McdFileHooks hooks = {slotPath, slotEnabled, noCompression, slotProblem};
} // namespace oneCardFile
