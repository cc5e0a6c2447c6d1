/*
 * Fills and searches the per-instruction records that tell the allocator which guest registers
 * still matter. A default record takes all GPRs and FPU registers as live, accesses are appended
 * to the read and write lists, and a forward search finds the next write.
 */
#include "x86/regalloc/RegAllocInternal.h"

#include <cstring>

EeInstInfo* eeCurInstInfo;

void instInfoClear(EeInstInfo& record)
{
    std::memset(&record, 0, sizeof(record));
}

void instInfoFillGprLive(EeInstInfo& record)
{
    std::memset(record.gpr, instInfoLiveNow | instInfoLiveLater, sizeof(record.gpr));
}

void instInfoFillFprLive(EeInstInfo& record)
{
    std::memset(record.fpr, instInfoLiveNow, sizeof(record.fpr));
}

void instInfoInitDefault(EeInstInfo& record)
{
    // Clearing comes first because it would wipe the live marks.
    instInfoClear(record);
    instInfoFillGprLive(record);
    instInfoFillFprLive(record);
}

void instInfoAddGprAccess(EeInstInfo& record, int reg, bool isWrite)
{
    u8* kinds = isWrite ? record.writeKind : record.readKind;
    u8* regs = isWrite ? record.writeReg : record.readReg;
    const int entries = isWrite ? 3 : 4;
    for (int i = 0; i < entries; ++i) {
        // Kind 0 marks a free entry; once the list is full, a further access is not recorded.
        if (kinds[i] != 0) continue;
        kinds[i] = xmmTypeGpr;
        regs[i] = static_cast<u8>(reg);
        return;
    }
}

int instInfoNextWriteDistance(const EeInstInfo* current, int count, int kind, int reg)
{
    // Starting at 1 leaves out the writes of current itself; count records must follow it in the
    // array.
    for (int distance = 1; distance <= count; ++distance) {
        const EeInstInfo& record = current[distance];
        for (int i = 0; i < 3; ++i) {
            if (record.writeKind[i] == kind && record.writeReg[i] == reg) return distance;
        }
    }
    return 0;
}

bool gprLiveInCurInst(int reg)
{
    // Without a record every register counts as live.
    return !eeCurInstInfo || regAllocDetail::gprFlag(reg, instInfoLiveNow | instInfoLiveLater);
}
