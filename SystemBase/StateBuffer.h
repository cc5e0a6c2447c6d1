// The savestate stream: the whole machine in tagged sections of one byte buffer, written and read
// by the same code. Every unit describes its section once with SerializeBytes, SectionTag and
// IsWriting; the saver copies into the buffer, the loader out of it.
#pragma once

#include "Utilities/Dependencies.h"
#include "Utilities/Exceptions.h"
#include "Utilities/SafeArray.h"

static const u32 stateBufferVersion = 0x9a080000;

class StateBuffer
{
public:
    // A tag: the name in ASCII, zero-terminated and zero-padded; names hold at most 31 characters.
    static constexpr int tagLength = 32;

    explicit StateBuffer(SafeArray<u8>& buffer) : m_memory(&buffer) {}
    virtual ~StateBuffer() = default;
    DeclareNoncopyableObject(StateBuffer);

    // The machine's groups in stream order; each one calls its units' sections. The frame calls
    // every unit, so it lives above the console and installs itself (stateBufferFrame).
    virtual void SerializeAll();
    virtual void SerializeMainMemory();
    virtual void SerializeBios();
    virtual void SerializeInternals();
    virtual void SerializePlugins();

    virtual void SerializeBytes(void* data, int size) = 0;
    virtual bool IsWriting() const = 0;

    // Writes the tag, or reads one and throws Exception::SaveStateLoadError naming the expected
    // name when the stream holds another.
    void SectionTag(const char* name);

    // A load's test that the stream holds size more bytes, throwing the loader's
    // Exception::SaveStateLoadError: for a size read from a state, before anything that big is made.
    void ExpectBytes(int size) const;

    // The typed form of SerializeBytes: the whole object.
    template <typename T> void Freeze(T& value) { SerializeBytes(&value, int(sizeof(value))); }

    SafeArray<u8>& GetBuffer() { return *m_memory; }
    int GetPosition() const { return m_idx; }
    u32 GetVersion() const { return m_version; }

protected:
    SafeArray<u8>* m_memory;
    char m_tagspace[tagLength] = {};
    u32 m_version = stateBufferVersion;
    s32 m_idx = 0;
};

class StateBufferSaver : public StateBuffer
{
public:
    // SerializeAll's step, and the room it makes before anything is written.
    static constexpr int growthChunk = 0x40000;
    static constexpr int allReservation = 0x800000;

    using StateBuffer::StateBuffer;

    void SerializeAll() override;
    void SerializeBytes(void* data, int size) override;
    bool IsWriting() const override { return true; }

    // Resizes the buffer to the position plus bytes when it is smaller, so that a large group is
    // copied without reallocations. Throws Exception::OutOfMemory named after the buffer.
    void Reserve(int bytes);
    // Makes room for the bytes at the position and moves past them, for a writer that fills them
    // in place (a plugin freezing straight into the buffer).
    u8* Claim(int bytes);
};

class StateBufferLoader : public StateBuffer
{
public:
    using StateBuffer::StateBuffer;

    // A read past the end of the buffer copies nothing and throws Exception::SaveStateLoadError.
    void SerializeBytes(void* data, int size) override;
    bool IsWriting() const override { return false; }
};

// The machine's frame: the groups above the stream, which the VM control installs. A group run
// while none is installed throws Exception::RuntimeError.
struct StateBufferFrame {
    void (*mainMemory)(StateBuffer& state);
    void (*bios)(StateBuffer& state);
    void (*internals)(StateBuffer& state);
    void (*plugins)(StateBuffer& state);
};
extern const StateBufferFrame* stateBufferFrame;
