/*
 * Moves the machine's state through one byte buffer at a single position, m_idx, which the saver
 * and the loader advance by the bytes they copy. SerializeAll runs the four groups of the
 * installed frame, and the units called there come back through SectionTag and SerializeBytes, so
 * a load must repeat the order and sizes of the save. The saver grows the buffer before it copies;
 * the loader checks the remaining length first and throws with the position unmoved.
 */
#include "SystemBase/StateBuffer.h"

#include <climits>
#include <cstring>

#include "Utilities/Exceptions.h"

const StateBufferFrame* stateBufferFrame = nullptr;

namespace
{
const StateBufferFrame& installedFrame()
{
    if (!stateBufferFrame)
        throw Exception::RuntimeError().SetDiagnosticText(L"No savestate frame is installed.");
    return *stateBufferFrame;
}

// Position plus bytes, or -1 past the 32-bit position's range.
int endOf(s32 position, int bytes)
{
    int end;
    // At position 0x7ffffff0, 0x20 more bytes overflow an int; a wrapped, negative end would pass
    // the callers' comparisons with the buffer size.
    if (bytes < 0 || __builtin_add_overflow(position, bytes, &end)) return -1;
    return end;
}
} // namespace

void StateBuffer::SerializeAll()
{
    SerializeMainMemory();
    SerializeBios();
    SerializeInternals();
    SerializePlugins();
}

void StateBuffer::SerializeMainMemory()
{
    installedFrame().mainMemory(*this);
}

void StateBuffer::SerializeBios()
{
    installedFrame().bios(*this);
}

void StateBuffer::SerializeInternals()
{
    installedFrame().internals(*this);
}

void StateBuffer::SerializePlugins()
{
    installedFrame().plugins(*this);
}

void StateBuffer::SectionTag(const char* name)
{
    // The copy below fills only the first 31 bytes; the 32nd may still hold a byte from a loaded
    // tag.
    std::memset(m_tagspace, 0, sizeof(m_tagspace));
    std::strncpy(m_tagspace, name, tagLength - 1);
    const wxString corrupt =
        L"Savestate data corruption detected while reading tag: " + wxString::FromUTF8(name);
    try {
        SerializeBytes(m_tagspace, tagLength);
    } catch (Exception::SaveStateLoadError&) {
        // A buffer that ends inside a tag names the section that was expected there.
        throw Exception::SaveStateLoadError().SetDiagnosticText(corrupt);
    }
    // A stored tag need not hold its terminating zero.
    if (std::strncmp(m_tagspace, name, tagLength) != 0)
        throw Exception::SaveStateLoadError().SetDiagnosticText(corrupt);
}

void StateBufferSaver::SerializeAll()
{
    m_memory->ChunkSize = growthChunk;
    Reserve(allReservation);
    StateBuffer::SerializeAll();
}

void StateBufferSaver::Reserve(int bytes)
{
    const int end = endOf(m_idx, bytes);
    if (end < 0)
        throw Exception::OutOfMemory(m_memory->Name).SetDiagnosticText(L"The savestate outgrows 2 GB.");
    // The buffer never shrinks here, so the position, not the buffer's size, tells how much was
    // written.
    if (m_memory->GetSizeInBytes() < end) m_memory->ExactAlloc(end);
}

u8* StateBufferSaver::Claim(int bytes)
{
    Reserve(bytes);
    // Good only until the buffer next grows, which may move it.
    u8* const at = m_memory->GetPtr(m_idx);
    m_idx += bytes;
    return at;
}

void StateBufferSaver::SerializeBytes(void* data, int size)
{
    if (size == 0) return;
    Reserve(size);
    std::memcpy(m_memory->GetPtr(m_idx), data, size);
    m_idx += size;
}

void StateBuffer::ExpectBytes(int size) const
{
    const int end = endOf(m_idx, size);
    // At offset 96 of a 128-byte buffer, 32 bytes pass and 33 throw.
    if (end < 0 || end > m_memory->GetSizeInBytes())
        throw Exception::SaveStateLoadError().SetDiagnosticText(wxString::Format(
            L"Savestate data ends before the %d bytes expected at offset %d.", size, int(m_idx)));
}

void StateBufferLoader::SerializeBytes(void* data, int size)
{
    // Comes before the zero test and the copy: memcpy would take a negative size as a huge count.
    ExpectBytes(size);
    if (size == 0) return;
    std::memcpy(data, m_memory->GetPtr(m_idx), size);
    m_idx += size;
}
