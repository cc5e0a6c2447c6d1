// Whether the units keep a record of what they are handed, for tests to read: the GS ring's
// packets and waits, and the calls the tests' own doubles receive. Off in a running machine: the
// records would grow without bound.
#pragma once

namespace TestRecording
{
inline bool enabled = false;
}
