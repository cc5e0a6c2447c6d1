// The savestate stream's saver and loader together with the buffer they own, for tests that
// save one section and look at its bytes, or load a section from bytes they wrote by hand.
#pragma once

#include <cstring>
#include <vector>

#include "SystemBase/StateBuffer.h"

namespace StateStreams
{
struct OwnedBytes {
    SafeArray<u8> bytes{L"Test savestate"};
};
} // namespace StateStreams

class SavingStream : private StateStreams::OwnedBytes, public StateBufferSaver
{
public:
    SavingStream() : StateBufferSaver(OwnedBytes::bytes) {}

    // What has been written so far; the reference stays valid until the stream goes.
    const std::vector<u8>& Bytes() const
    {
        const u8* p = OwnedBytes::bytes.GetPtr();
        m_written.assign(p, p + GetPosition());
        return m_written;
    }

private:
    mutable std::vector<u8> m_written;
};

class LoadingStream : private StateStreams::OwnedBytes, public StateBufferLoader
{
public:
    explicit LoadingStream(const std::vector<u8>& stored) : StateBufferLoader(OwnedBytes::bytes)
    {
        OwnedBytes::bytes.ExactAlloc(int(stored.size()));
        if (!stored.empty()) std::memcpy(OwnedBytes::bytes.GetPtr(), stored.data(), stored.size());
    }

    size_t BytesLeft() const { return size_t(OwnedBytes::bytes.GetSizeInBytes() - GetPosition()); }
    bool AtEnd() const { return BytesLeft() == 0; }
};
