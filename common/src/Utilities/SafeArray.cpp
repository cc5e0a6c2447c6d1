/*
 * Raises Exception::OutOfMemory for failed allocations. Four entry points, one per failing
 * operation, format a diagnostic with the sizes involved and pass it to one shared helper, which
 * adds the given name and throws. Control therefore does not come back to the code that reported
 * the failure.
 */
#include "Utilities/SafeArray.h"

#include "Utilities/Exceptions.h"
#include "Utilities/FastFormat.h"

namespace
{
// The callers pass a temporary formatter, so its text is taken with ToString before the throw
// unwinds it.
[[noreturn]] void throwNamedOutOfMemory(const wxString& name, const FastFormatWide& diagnostic)
{
    throw Exception::OutOfMemory(name).SetDiagnosticText(diagnostic.ToString());
}
} // namespace

void throwSafeArrayCtorFailure(const wxString& name, int size)
{
    throwNamedOutOfMemory(name, FastFormatWide().Write("Called from 'SafeArray::ctor' [size=%d]", size));
}

void throwSafeArrayExactAllocFailure(const wxString& name, int oldSize, int newSize)
{
    throwNamedOutOfMemory(
        name, FastFormatWide().Write("Called from 'SafeArray::ExactAlloc' [oldsize=%d] [newsize=%d]", oldSize,
                                     newSize));
}

void throwSafeListCtorFailure(const wxString& name, int length)
{
    throwNamedOutOfMemory(name, FastFormatWide().Write("called from 'SafeList::ctor' [length=%d]", length));
}

void throwSafeListMakeRoomFailure(const wxString& name, int oldLength, int newLength)
{
    throwNamedOutOfMemory(
        name, FastFormatWide().Write("Called from 'SafeList::MakeRoomFor' [oldlen=%d] [newlen=%d]", oldLength,
                                     newLength));
}
