// The machine the fuzz targets feed: reset on a BIOS image that idles, its guest memories
// reserved and committed, the console silenced, and a core-thread link that lets the EE run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Utilities/Dependencies.h"

// Resets the machine as a VM reset does (the first call also reserves the guest memories), so
// that every input starts from the same machine.
void fuzzMachineReset();

// Reads the input from its front, giving zeros once it is used up.
class FuzzBytes
{
public:
    FuzzBytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    u8 Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    u32 Word()
    {
        u32 v = 0;
        for (int i = 0; i < 4; ++i)
            v |= u32(Byte()) << (8 * i);
        return v;
    }
    size_t Left() const { return m_size - m_pos; }
    const uint8_t* Rest() const { return m_data + m_pos; }
    void Skip(size_t n) { m_pos += n < Left() ? n : Left(); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Steps the EE interpreter (with the event tests and the IOP slices it runs) at most steps
// instructions; an exception of the project's own ends the run, as it ends the core thread's.
void fuzzRunEe(int steps);
