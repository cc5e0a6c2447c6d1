// Stand-in for the savestate stream: a byte buffer that is either written (saving) or read
// (loading) in order, with tagged sections. The real stream with its archive entries replaces
// it; the freeze functions written against this one keep working on it.
#pragma once

#include <cstring>
#include <vector>

#include "Utilities/Dependencies.h"
#include "Utilities/Exceptions.h"

class StateBuffer
{
public:
    static StateBuffer ForSaving() { return StateBuffer(true, {}); }
    static StateBuffer ForLoading(std::vector<u8> bytes) { return StateBuffer(false, std::move(bytes)); }

    bool IsSaving() const { return m_saving; }

    // Copies size bytes out of data when saving, into it when loading.
    void Freeze(void* data, size_t size)
    {
        if (m_saving) {
            const u8* bytes = static_cast<const u8*>(data);
            m_bytes.insert(m_bytes.begin() + m_position, bytes, bytes + size);
            m_position += size;
            return;
        }
        if (m_bytes.size() - m_position < size)
            throw Exception::EndOfStream().SetDiagnosticText(L"Savestate stream ends inside a block.");
        std::memcpy(data, m_bytes.data() + m_position, size);
        m_position += size;
    }

    template <typename T> void Freeze(T& value) { Freeze(&value, sizeof(value)); }

    // A section begins with its tag; loading checks that the stream holds the expected one.
    class SectionTag
    {
    public:
        static const size_t length = 32;

        explicit SectionTag(const char* name) : m_text() { std::strncpy(m_text, name, length - 1); }

        void Freeze(StateBuffer& state) const
        {
            char stored[length];
            std::memcpy(stored, m_text, length);
            state.Freeze(stored, length);
            if (!state.IsSaving() && std::memcmp(stored, m_text, length) != 0)
                throw Exception::SaveStateLoadError().SetDiagnosticText(
                    wxString(L"Savestate section tag mismatch: expected ") + wxString::FromUTF8(m_text));
        }

    private:
        char m_text[length];
    };

    void FreezeTag(const char* name) { SectionTag(name).Freeze(*this); }

    // The place of the next size bytes, for a section that is written or read in place: saving
    // grows the buffer to hold them; loading throws when fewer are left. Skip moves past them.
    u8* Room(size_t size)
    {
        if (m_saving) {
            if (m_bytes.size() < m_position + size) m_bytes.resize(m_position + size);
        } else if (m_bytes.size() - m_position < size) {
            throw Exception::SaveStateLoadError().SetDiagnosticText(L"Savestate stream ends inside a section.");
        }
        return m_bytes.data() + m_position;
    }
    void Skip(size_t size) { m_position += size; }
    size_t Position() const { return m_position; }
    size_t BytesLeft() const { return m_bytes.size() - m_position; }

    const std::vector<u8>& Bytes() const { return m_bytes; }
    bool AtEnd() const { return m_position == m_bytes.size(); }

private:
    StateBuffer(bool saving, std::vector<u8> bytes) : m_saving(saving), m_bytes(std::move(bytes)) {}

    bool m_saving;
    std::vector<u8> m_bytes;
    size_t m_position = 0;
};
