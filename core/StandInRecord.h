// The stand-ins of units not built yet record what the EE side hands them, for tests to read.
// They record only while a test asks: a running machine would grow the records without bound.
#pragma once

namespace StandInRecord
{
inline bool enabled = false;
}
