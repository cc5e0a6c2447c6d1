// System error numbers turned into the stream exceptions that callers catch by class, so that
// nobody above this layer decodes errno; and the file-system compression switch that the
// memory-card files use.
#pragma once

#include "Utilities/Exceptions.h"

namespace Exception
{

// The exception for a C runtime error number about the named stream, not thrown. Owned by the
// caller, null when it could not be allocated. Callers put their own words in front of its
// diagnostic text, raise it with ThrowCopy and delete it.
BadStream* CreateForErrorNumber(int errorNumber, const wxString& streamName);

// Raises the exception for the calling thread's last file-call error. The interface is that of
// the Windows error code; here the code is errno, mapped onto the same classes and texts.
[[noreturn]] void ThrowForWin32Error(const wxString& streamName);

} // namespace Exception

// Requests file-system compression on or off for an existing file or folder, when it is not
// already in that state. Never fails: a missing, read-only or special path, and a file system
// without compression, leave it without effect; a path that cannot be opened gets a notice in
// the log.
void ntfsSetCompression(const wxString& path, bool enable);

// True, after logging the reason (errno) as a notice, when the handle is the invalid one (-1).
bool ntfsReportBadHandle(const wxString& path, int handle);
