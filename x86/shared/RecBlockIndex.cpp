/*
 * Keeps block records in an array sorted by startPc, beside a multimap from target pc to the jump
 * operands aimed there. Add and RemoveRange rewrite those operands as blocks come and go.
 * Insertion, removal and growth move records, so a pointer from Add or an index from Find holds
 * only until the next change.
 */
#include "RecBlockIndex.h"

#include <cstring>

RecBlockIndex::RecBlockIndex()
    : m_records(new RecBlockEntry[initialRoom]), m_count(0), m_room(initialRoom), m_defaultTarget(0)
{
}

RecBlockIndex::~RecBlockIndex()
{
    delete[] m_records;
}

int RecBlockIndex::Find(u32 pc) const
{
    if (m_count == 0) return -1;
    if (m_count == 1) return 0;
    // The last record whose start is at or below pc.
    int low = 0;
    int high = m_count - 1;
    while (low < high) {
        // Rounds up so that low = mid always advances: with low 0 and high 1, rounding down would
        // pick 0 forever.
        const int mid = low + (high - low + 1) / 2;
        if (m_records[mid].startPc <= pc)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

void RecBlockIndex::PointJumps(u32 pc, uptr target)
{
    const auto range = m_jumpSites.equal_range(pc);
    for (auto it = range.first; it != range.second; ++it)
        PointJump(it->second, target);
}

RecBlockEntry* RecBlockIndex::Add(u32 startPc, uptr hostCode)
{
    PointJumps(startPc, hostCode);

    if (m_count + 1 >= m_room) {
        RecBlockEntry* larger = new RecBlockEntry[m_room + growthStep];
        std::memcpy(larger, m_records, sizeof(RecBlockEntry) * m_count);
        delete[] m_records;
        m_records = larger;
        m_room += growthStep;
    }

    // After every record that starts at or below startPc.
    int low = 0;
    int high = m_count;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (m_records[mid].startPc <= startPc)
            low = mid + 1;
        else
            high = mid;
    }
    // For starts 10, 20, 20, 30 and a new 20, low is 3: one record shifts and the new one follows
    // its equals.
    std::memmove(&m_records[low + 1], &m_records[low], sizeof(RecBlockEntry) * (m_count - low));
    m_records[low] = RecBlockEntry{startPc, (u32)hostCode, 0, 0};
    ++m_count;
    return &m_records[low];
}

void RecBlockIndex::AttachJump(u32 pc, u32* jumpSite)
{
    const int k = Find(pc);
    // Find may return a block that merely starts near pc, so only an equal start counts.
    const bool compiled = k >= 0 && m_records[k].startPc == pc;
    PointJump(jumpSite, compiled ? (uptr)m_records[k].hostCode : m_defaultTarget);
    m_jumpSites.emplace(pc, jumpSite);
}

void RecBlockIndex::Clear()
{
    m_count = 0;
    m_jumpSites.clear();
}

void RecBlockIndex::RemoveRange(int first, int last)
{
    if (first < 0) first = 0;
    if (last >= m_count) last = m_count - 1;
    if (first > last) return;
    // Runs before the move below, which overwrites the starts read here. Removing 1 to 2 of five
    // records then shifts two down and leaves three.
    for (int k = first; k <= last; ++k)
        PointJumps(m_records[k].startPc, m_defaultTarget);
    std::memmove(&m_records[first], &m_records[last + 1], sizeof(RecBlockEntry) * (m_count - last - 1));
    m_count -= last - first + 1;
}
