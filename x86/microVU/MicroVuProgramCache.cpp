// Programs: copies of micro memory with the blocks compiled from them, found again by start pair
// and by comparing the ranges they were compiled from.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Utilities/Console.h"
#include "Utilities/MemcpyFast.h"
#include "x86/microVU/MicroVuUnit.h"

namespace
{
u8* microMem(const MicroVuUnit& unit)
{
    return mvuState(unit).microMem;
}

// Only the recorded ranges are compared, so a program still matches when micro memory has changed
// in places it was not compiled from.
bool matchesMemory(const MicroVuUnit& unit, const MvuProgram& program)
{
    const u8* image = reinterpret_cast<const u8*>(program.image);
    for (const MvuRange& range : *program.ranges) {
        if (range.start < 0 || range.end < 0) {
            if (diagConsoleEnabled)
                DiagConsole.WriteLine("microVU%d: Negative Range![%d][%d]", unit.index, range.start,
                                      range.end);
            // An open range cannot be compared; such a program is not taken.
            return false;
        }
        // A range ends at the address of its last pair, so that pair's 8 bytes are added: 0x10 to
        // 0x20 compares 24 bytes, three pairs.
        const size_t bytes = static_cast<size_t>(range.end - range.start + 8);
        if (fastMemCompare(image + range.start, microMem(unit) + range.start, bytes)) return false;
    }
    return true;
}

// Makes an empty program and sets it as unit.current, which blockFor and mvuTrackRange work on.
// The image is a fresh copy of all micro memory, hence sameAsMemory 1. The caller puts the program
// into its list.
MvuProgram* createProgram(MicroVuUnit& unit, u32 pair, u32 startPc, size_t listLength)
{
    unit.cleared = 0;
    unit.sameAsMemory = 1;
    // Allocated apart from its construction, so the program must be destroyed by an explicit
    // destructor call and std::free, as deleteProgram does, not by delete.
    void* memory = std::aligned_alloc(alignof(MvuProgram), sizeof(MvuProgram));
    if (!memory) throw std::bad_alloc();
    // Zeroed so that blocks starts out null, which mvuBlockSetFor takes to mean that no set has
    // been made yet.
    std::memset(memory, 0, sizeof(MvuProgram));
    MvuProgram* program = new (memory) MvuProgram;
    program->ranges = std::make_unique<std::deque<MvuRange>>();
    program->startPair = pair;
    program->number = unit.programCount++;
    std::memcpy(program->image, microMem(unit), unit.microSize);
    unit.recordBytes += sizeof(MvuProgram);
    if (diagConsoleEnabled) {
        const double used = static_cast<double>(unit.codeNext - unit.codeStart);
        DiagConsole.WriteLineColored(
            unit.index ? Color_Orange : Color_Magenta,
            "microVU%d: Cached Prog = [%03d] [PC=%04x] [List=%02d] (Cache=%3.3f%%) [%3.1fmb]", unit.index,
            program->number, startPc, static_cast<int>(listLength + 1),
            used / static_cast<double>(unit.codeLimit - unit.codeStart) * 100.0, used / 1048576.0);
    }
    unit.current = program;
    return program;
}

// Looks only in unit.current, so the caller has to set that first. One address can have several
// blocks, told apart by the pipeline state at entry.
u8* blockFor(MicroVuUnit& unit, u32 startPc, const MvuPipeState& state)
{
    MvuBlockSet& set = mvuBlockSetFor(unit, startPc / 8);
    if (MvuBlock* block = set.find(state)) return block->codeStart;
    return mvuCompileBlock(unit, startPc, &state);
}

// The quick reference, then the programs of the start pair, then a new program.
u8* lookup(MicroVuUnit& unit, u32 startPc, const MvuPipeState& state)
{
    ++unit.programLookups;
    // Wraps the address into micro memory and aligns it to a pair: with a size of 0x1000 the mask
    // is 0xff8, so 0x1008 becomes 0x008.
    startPc &= unit.microSize - 8;
    const u32 pair = startPc / 8;
    // A quick entry is taken without comparing memory. mvuUnitForget and mvuUnitRestart empty
    // these entries, which sends the next lookup through the list.
    if (MvuProgram* program = unit.quick[pair].program) {
        unit.sameAsMemory = -1;
        unit.current = program;
        return blockFor(unit, startPc, state);
    }
    MvuProgramList& list = *unit.lists[pair];
    for (auto it = list.begin(); it != list.end(); ++it) {
        MvuProgram* program = *it;
        if (!matchesMemory(unit, *program)) continue;
        unit.cleared = 0;
        unit.current = program;
        // Just the ranges were compared, so whether the whole image equals memory is unknown until
        // mvuTrackRange needs to know.
        unit.sameAsMemory = -1;
        // The program found moves to the front, so the one used last is compared first next time.
        // The splice leaves its iterator valid, and the loop ends by returning.
        list.splice(list.begin(), list, it);
        u8* code = blockFor(unit, startPc, state);
        unit.quick[pair] = {program->blocks[pair], program};
        return code;
    }
    MvuProgram* program = createProgram(unit, pair, startPc, list.size());
    u8* code = blockFor(unit, startPc, state);
    // Filled after blockFor, because that call creates the block set stored here.
    unit.quick[pair] = {program->blocks[pair], program};
    list.push_front(program);
    return code;
}
} // namespace

// Returns the current program's set for a pair, made on first use. The program owns it, and
// deleteProgram frees it.
MvuBlockSet& mvuBlockSetFor(MicroVuUnit& unit, u32 pair)
{
    MvuBlockSet*& set = unit.current->blocks[pair];
    if (!set) {
        set = new MvuBlockSet;
        unit.recordBytes += sizeof(MvuBlockSet);
    }
    return *set;
}

u8* mvuFindProgram(MicroVuUnit& unit, u32 startPc, s32 cycles)
{
    if (startPc > unit.microSize - 1 && diagConsoleEnabled)
        DiagConsole.WriteLine("microVU%x Warning: startPC = 0x%x, cycles = 0x%x", unit.index, startPc,
                              cycles);
    // The budget stays fixed while cyclesLeft changes; afterRun takes the difference as the cycles
    // used.
    unit.cycleBudget = static_cast<u32>(cycles);
    unit.cyclesLeft = cycles;
    unit.ceilingLeft = mvuVu1RunCeiling;
    unit.compileDepth = 0;
    // New code is appended after the last emitted block; afterRun reads the cursor back into
    // codeNext.
    xEmitCursor = unit.codeNext;
    return lookup(unit, startPc, unit.resumeState);
}

// Resolves a jump through the block's own cache, one slot per start pair. A slot counts only while
// its program is still the pair's quick entry, so emptying the quick table also disables the jump
// slots.
u8* mvuJumpTarget(MicroVuUnit& unit, u32 target, MvuBlock* block)
{
    const u32 pair = (target & (unit.microSize - 8)) / 8;
    if (block->jumpCache) {
        const MvuJumpSlot& slot = block->jumpCache[pair];
        // The null test matters: an empty slot would otherwise equal an emptied quick entry and
        // return a null address.
        if (slot.program && slot.program == unit.quick[pair].program) return slot.code;
    }
    u8* code = lookup(unit, target, block->endState);
    if (!block->jumpCache) {
        block->jumpCache = new MvuJumpSlot[mvuStartPairs]();
        unit.recordBytes += sizeof(MvuJumpSlot) * mvuStartPairs;
    }
    // On return from lookup the quick entry of this pair names the program that supplied the code.
    block->jumpCache[pair] = {unit.quick[pair].program, code};
    return code;
}

// Records which part of micro memory is being compiled. The opening call puts a range with end -1
// at the front, and the closing call fills in its end.
void mvuTrackRange(MicroVuUnit& unit, u32 address, bool opening)
{
    MvuProgram& program = *unit.current;
    std::deque<MvuRange>& ranges = *program.ranges;
    const s32 at = static_cast<s32>(address & (unit.microSize - 8));
    if (opening) {
        // An address inside a closed range of more than one pair opens nothing new.
        for (const MvuRange& r : ranges)
            if (r.start <= at && at <= r.end && r.start != r.end) return;
    } else if (ranges.front().end != -1) {
        // No range is open, as when the opening call found its address already covered.
        return;
    }
    // The states are -1 unknown, 0 different and 1 same. The full comparison is put off until a
    // range is recorded, and a differing image is copied again so that it holds the bytes now
    // being compiled.
    if (unit.sameAsMemory == -1)
        unit.sameAsMemory = fastMemCompare(program.image, microMem(unit), unit.microSize) ? 0 : 1;
    if (unit.sameAsMemory == 0) {
        std::memcpy(program.image, microMem(unit), unit.microSize);
        unit.sameAsMemory = 1;
    }
    if (opening) {
        ranges.push_front({at, -1});
        unit.recordBytes += sizeof(MvuRange);
        return;
    }
    MvuRange& front = ranges.front();
    if (front.start <= at) {
        front.end = at;
        bool merged = false;
        for (size_t i = 1; i < ranges.size(); ++i) {
            MvuRange& r = ranges[i];
            if (r.start >= front.start && r.start <= front.end) {
                r.end = std::max(r.end, front.end);
                merged = true;
            } else if (r.end >= front.start && r.end <= front.end) {
                r.start = std::min(r.start, front.start);
                merged = true;
            }
        }
        if (merged) ranges.pop_front();
        return;
    }
    // The block wrapped around the end of micro memory.
    if (diagConsoleEnabled)
        DiagConsole.WriteLineColored(Color_Green, "microVU%d: Prog Range Wrap [%04x] [%d]", unit.index,
                                     front.start, front.end);
    // Split in two because a range cannot run backwards: with a size of 0x1000, a start of 0xff0
    // and an end of 0x008 give 0xff0 to 0xff8 and 0 to 0x008.
    front.end = static_cast<s32>(unit.microSize - 8);
    ranges.push_front({0, at});
    unit.recordBytes += sizeof(MvuRange);
}
