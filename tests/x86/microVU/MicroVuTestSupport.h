// Shared pieces of the VU recompiler tests: running an emitted sequence as a function, and a
// 16-byte vector with lane access.
#pragma once

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "EmitterTestSupport.h"
#include "x86/microVU/MicroVuRegCache.h"
#include "x86/microVU/MicroVuUnit.h"
#include "x86emitter/HostCpu.h"

struct alignas(16) Quad {
    u32 w[4];
    bool operator==(const Quad& o) const { return std::memcmp(w, o.w, 16) == 0; }
};

inline std::ostream& operator<<(std::ostream& out, const Quad& q)
{
    char text[48];
    std::snprintf(text, sizeof(text), "{%08X %08X %08X %08X}", q.w[0], q.w[1], q.w[2], q.w[3]);
    return out << text;
}

// Emits body between nothing and a RET and calls it; the body works on memory it names.
inline void runEmitted(const std::function<void()>& body)
{
    ExecBuffer buffer;
    u8* start = buffer.BeginWrite();
    body();
    xRet();
    buffer.Seal();
    buffer.At<void (*)()>(start)();
}

// VU0's unit record with a register cache of the test's own, as the unit's initialisation leaves
// it, on an identified host.
class MicroVu0CacheFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        x86Host.Identify();
        m_savedCache = mvuUnit0.regCache;
        mvuUnit0.regCache = &m_cache;
    }
    void TearDown() override { mvuUnit0.regCache = m_savedCache; }

    mVUxmmCache m_cache{0};
    mVUxmmCache* m_savedCache = nullptr;
};
