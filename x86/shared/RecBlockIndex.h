// The index of one recompiler's compiled blocks: their guest extents sorted by start, and the
// direct jumps between blocks, so that a jump can be linked once its target exists and sent
// back to the compiler when the target is thrown away.
#pragma once

#include <map>

#include "Utilities/Dependencies.h"

// Host code addresses are stored in 32-bit words here and in generated code.
static_assert(sizeof(void*) == 4, "block records hold 32-bit host addresses");

struct RecBlockEntry {
    u32 startPc;   // physical guest address of the first instruction
    u32 hostCode;  // host address of the block's code
    u16 size;      // guest instructions; 0 while the block is being compiled
    u16 hostBytes; // low 16 bits of the host code's length
};
static_assert(sizeof(RecBlockEntry) == 12, "block records are 12 bytes");

class RecBlockIndex
{
public:
    static const int initialRoom = 0x4000;
    static const int growthStep = 0x2000;

    RecBlockIndex();
    ~RecBlockIndex();
    RecBlockIndex(const RecBlockIndex&) = delete;
    RecBlockIndex& operator=(const RecBlockIndex&) = delete;

    // The record with the greatest start at or below pc (0 when pc lies before them all, and
    // 0 without comparing when there is one record); -1 when the index is empty. Callers
    // check whether that record really covers pc.
    int Find(u32 pc) const;
    // Points every jump recorded for startPc at hostCode, then inserts {startPc, hostCode, 0, 0}
    // after every record that starts at or below startPc.
    RecBlockEntry* Add(u32 startPc, uptr hostCode);
    // Points the 32-bit relative displacement at jumpSite at the block starting exactly at pc
    // (the default target while there is none) and records the site under pc.
    void AttachJump(u32 pc, u32* jumpSite);
    // Forgets every record and every jump site without writing to any site; the room stays.
    void Clear();
    // Points the sites recorded for the starts of records first..last (inclusive) at the default
    // target, then removes those records; the sites stay recorded for a later Add.
    void RemoveRange(int first, int last);

    // Points every jump recorded for pc at target.
    void PointJumps(u32 pc, uptr target);

    RecBlockEntry& operator[](int index) { return m_records[index]; }
    const RecBlockEntry& operator[](int index) const { return m_records[index]; }
    int Count() const { return m_count; }
    int Room() const { return m_room; }
    int JumpSiteCount(u32 pc) const { return (int)m_jumpSites.count(pc); }

    void SetDefaultTarget(uptr target) { m_defaultTarget = target; }
    uptr GetDefaultTarget() const { return m_defaultTarget; }

    // Writes the displacement of a 32-bit relative jump whose operand is at jumpSite.
    static void PointJump(u32* jumpSite, uptr target) { *jumpSite = (u32)(target - ((uptr)jumpSite + 4)); }

private:
    RecBlockEntry* m_records;
    int m_count;
    int m_room;
    std::multimap<u32, u32*> m_jumpSites;
    uptr m_defaultTarget;
};
