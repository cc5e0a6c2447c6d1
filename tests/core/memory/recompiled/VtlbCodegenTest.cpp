// Recompiled loads and stores: the dispatcher page, the inline lookup, direct and handler
// pages of every width and sign, the constant-address forms and the 64-bit copy strategies.
// The code is run against a real VTLB; handlers are fastcall, as generated code calls them.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "EmitterTestSupport.h"
#include "SystemBase/CoreConfig.h"
#include "Utilities/VirtualMemory.h"
#include "x86/regalloc/RegAlloc.h"
#include "core/base/EeHwRegImage.h"
#include "core/base/EeRegisters.h"
#include "core/memory/Vtlb.h"
#include "x86/ee/VtlbCodegen.h"

namespace
{

// Four whole pages, aligned because the VTLB maps by page. The guest sees them at 0x00100000 to
// 0x00103fff.
alignas(4096) u8 ram[0x4000];
const u32 ramVirtual = 0x00100000;
const u32 handlerPhysical = 0x12000000;
const u32 handlerVirtual = 0x32000000; // mapped onto the physical page: the handler sees 0x12...

// Gives an address as the 32-bit number that absolute operands and displacements hold; this relies
// on host pointers fitting in 32 bits.
unsigned addr(const void* p)
{
    return static_cast<unsigned>(reinterpret_cast<uptr>(p));
}

std::string gas(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats assembler text with host addresses filled in. Calls can be nested through %s, because
// the result is a string that lives until the outer call is done. Text beyond 2047 characters is
// cut.
std::string gas(const char* fmt, ...)
{
    char text[2048];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    return text;
}

// What the handlers saw.
struct HandlerCall {
    int width;
    bool write;
    u32 address;
    u32 value; // 8-32-bit writes
    bool entryStackAligned;
    bool localsAligned;
};
// Handlers append in call order. SetUp empties the list, so a count in a test covers the accesses
// since the last SetUp or clear.
std::vector<HandlerCall> calls;

// The foundation's rule: generated code keeps the stack 4-byte aligned, and every function
// realigns itself for what it needs.
// Inlined, so that the frame is the handler's own.
template <int W> __attribute__((always_inline)) inline void record(bool write, u32 address, u32 value)
{
    // Being volatile, the array really occupies the frame. Its address shows whether the handler
    // realigned to 16 bytes a stack that its caller keeps at 4.
    alignas(16) volatile u8 local[16] = {};
    const uptr frame = reinterpret_cast<uptr>(__builtin_frame_address(0));
    calls.push_back(
        {W, write, address, value, frame % 4 == 0, reinterpret_cast<uptr>(const_cast<u8*>(local)) % 16 == 0});
}

// The bits above the low byte are deliberately not zero. A load that forgot to extend al would
// return 0x12345680 instead of 0x80 or, signed, 0xFFFFFF80.
u32 VTLB_CALL read8(u32 a)
{
    record<8>(false, a, 0);
    return 0x12345680;
}
u32 VTLB_CALL read16(u32 a)
{
    // The low half 0x8081 has its top bit set, so zero and sign extension give different results:
    // 0x00008081 and 0xFFFF8081.
    record<16>(false, a, 0);
    return 0x12348081;
}
u32 VTLB_CALL read32(u32 a)
{
    record<32>(false, a, 0);
    return 0x89ABCDEF;
}
// The 64 and 128-bit forms return nothing in eax; under fastcall the address arrives in ecx and
// the destination pointer in edx.
void VTLB_CALL read64(u32 a, u64* d)
{
    record<64>(false, a, 0);
    *d = 0x0102030405060708ull;
}
void VTLB_CALL read128(u32 a, u128* d)
{
    record<128>(false, a, 0);
    d->_u64[0] = 0x1111111122222222ull;
    d->_u64[1] = 0x3333333344444444ull;
}
void VTLB_CALL write8(u32 a, u32 v)
{
    // The value is recorded as it arrived, not cut to the width, so that tests can see what the
    // caller left in the upper bits.
    record<8>(true, a, v);
}
void VTLB_CALL write16(u32 a, u32 v)
{
    record<16>(true, a, v);
}
void VTLB_CALL write32(u32 a, u32 v)
{
    record<32>(true, a, v);
}
u64 written64;
u128 written128;
void VTLB_CALL write64(u32 a, const u64* s)
{
    // The record has no room for wide data, so its value is 0 and the data goes to written64, or
    // to written128 for the wider form.
    record<64>(true, a, 0);
    written64 = *s;
}
void VTLB_CALL write128(u32 a, const u128* s)
{
    record<128>(true, a, 0);
    written128 = *s;
}

// Its result differs from what the test puts into the register image, which tells a call from a
// direct read.
u32 VTLB_CALL intcRead32(u32 a)
{
    record<32>(false, a, 0);
    return 0x0BADC0DE;
}

class VtlbCodegenTest : public ::testing::Test
{
protected:
    // Tests also call this by hand between table rows, so it has to bring back the whole starting
    // state each time: mappings, RAM contents, recorded calls and register allocation.
    void SetUp() override
    {
        vtlbAllocLookupTable();
        vtlbInit();
        // The stubs call through the handler table at run time and hold no handler addresses
        // themselves, so handlers registered after this are still reached.
        vtlbGenerateDispatchers();
        vtlbMapBlock(0x00000000, sizeof(ram), ram);
        // Two steps lead to ram: guest 0x00100000 maps to physical 0, which the line above bound
        // to the array.
        vtlbMapVirtual(0x00000000, ramVirtual, sizeof(ram));
        const int id = vtlbRegisterHandler(read8, read16, read32, read64, read128, write8, write16, write32,
                                           write64, write128);
        vtlbMapHandler(handlerPhysical, id, 0x1000);
        vtlbMapVirtual(handlerPhysical, handlerVirtual, 0x1000);
        const int intcId = vtlbRegisterHandler(nullptr, nullptr, intcRead32, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr);
        vtlbMapHandler(eeHwAddrIntcStat, intcId, 0x1000);
        vtlbMapVirtual(eeHwAddrIntcStat, 0xb000f000, 0x1000);
        std::memset(ram, 0, sizeof(ram));
        calls.clear();
        // Allocator state is global. Slots left over from an earlier test would change which
        // registers emitted code takes and what it writes back before a call.
        resetXMMslots();
        resetMMXslots();
        resetX86slots();
        mmxUsed = 0;
        coreConfig.Speedhacks.IntcStat = false;
    }
    void TearDown() override { coreConfig.Speedhacks.IntcStat = false; }

    ExecBuffer buffer;
};

// The value of a store is not compared here, because for wide accesses it is not in the record;
// callers check it themselves.
void expectHandlerCall(const HandlerCall& call, int width, bool write, u32 address, const char* why)
{
    EXPECT_EQ(call.width, width) << why;
    EXPECT_EQ(call.write, write) << why;
    EXPECT_EQ(call.address, address) << why;
    EXPECT_TRUE(call.entryStackAligned) << why;
    EXPECT_TRUE(call.localsAligned) << why;
}

TEST_F(VtlbCodegenTest, DispatcherPageLayout)
{
    const unsigned h = addr(&vtlbHandlers[0][0][0]);
    // The start of the pointer column for one width and mode; a stub indexes it with the handler
    // id.
    auto column = [&](int width, int mode) { return addr(&vtlbHandlers[width][mode][0]); };
    (void)h;
    struct Row {
        int mode, sign, width;
        // The width index runs from 0 for 8 bits to 4 for 128. Unsigned loads take slot width,
        // signed loads 5 + width and stores 7 + width, so a 128-bit store is 7 + 4 = 11 and twelve
        // slots are used.
        int slot;
        std::string text;
    };
    // On entry eax holds the page's map entry, with the handler id in its low byte, and ecx the
    // guest address plus that entry. For 0x32000010 mapped to physical 0x12000010 the entry is
    // 0x60000000 + id, so ecx is 0x92000010 + id. Taking off 0x80000000 and the id leaves
    // 0x12000010, the handler's argument. The tail then extends narrow load results and returns
    // through ebx.
    const char* head = "movzx eax, al\nsub ecx, 0x80000000\nsub ecx, eax\ncall dword ptr [eax*4+%u]\n";
    const std::vector<Row> rows = {
        {0, 0, 0, 0, gas("%smovzx eax, al\njmp ebx", gas(head, column(0, 0)).c_str())},
        {0, 0, 1, 1, gas("%smovzx eax, ax\njmp ebx", gas(head, column(1, 0)).c_str())},
        {0, 0, 2, 2, gas("%sjmp ebx", gas(head, column(2, 0)).c_str())},
        {0, 0, 4, 4, gas("%sjmp ebx", gas(head, column(4, 0)).c_str())},
        {0, 1, 0, 5, gas("%smovsx eax, al\njmp ebx", gas(head, column(0, 0)).c_str())},
        {0, 1, 1, 6, gas("%smovsx eax, ax\njmp ebx", gas(head, column(1, 0)).c_str())},
        {1, 0, 0, 7, gas("%sjmp ebx", gas(head, column(0, 1)).c_str())},
        {1, 0, 4, 11, gas("%sjmp ebx", gas(head, column(4, 1)).c_str())},
    };
    std::vector<std::string> texts;
    for (const Row& row : rows)
        texts.push_back(row.text);
    const std::vector<Bytes> expected = assembleWithGnuAs(texts);
    for (size_t i = 0; i < rows.size(); ++i) {
        const u8* slot = vtlbDispatcherSlot(rows[i].mode, rows[i].sign, rows[i].width);
        EXPECT_EQ(slot, vtlbHandlerStubs + 64 * rows[i].slot);
        Bytes actual(slot, slot + expected[i].size());
        EXPECT_EQ(hexBytes(expected[i]), hexBytes(actual)) << "slot " << rows[i].slot;
        // 0xCC is int3: execution that runs past the end of a stub traps instead of sliding into
        // the next slot.
        for (size_t k = expected[i].size(); k < 64; ++k)
            ASSERT_EQ(slot[k], 0xCC) << "slot " << rows[i].slot;
    }
    for (size_t k = 12 * 64; k < sizeof(vtlbHandlerStubs); ++k)
        ASSERT_EQ(vtlbHandlerStubs[k], 0xCC) << k;
}

TEST_F(VtlbCodegenTest, LookupSequence)
{
    u32* resume = nullptr;
    const Bytes bytes = emitBytes([&] { resume = vtlbEmitLookup(); });
    // The address >> 12 selects the map entry. The closing add leaves a host pointer in ecx for a
    // direct page, or a value with the top bit set for a handler page. The branch emitted next
    // tests the sign flag of this add, so nothing that changes flags may come between them.
    const std::vector<Bytes> expected = assembleWithGnuAs(
        {gas("mov eax, ecx\nshr eax, 12\nmov eax, dword ptr [eax*4+%u]\nmov ebx, 0xcdcdcdcd\nadd ecx, eax",
             addr(vtlbVirtualMap))});
    EXPECT_EQ(hexBytes(expected[0]), hexBytes(bytes));
    ASSERT_NE(resume, nullptr);
    // The returned pointer must refer to the immediate of mov ebx inside the emitted code, since
    // callers patch the return address through it.
    EXPECT_EQ(*resume, 0xCDCDCDCDu);
}

// A load function u32 f(u32 address[, void* dest]) or store function f(u32 address, u32 value
// or pointer), built the way the recompiler composes a run-time access.
template <typename Fn> Fn buildAccess(ExecBuffer& buffer, bool store, int bits, bool sign)
{
    u8* const start = buffer.BeginWrite();
    // The lookup overwrites ebx, which the C++ caller expects to find unchanged.
    xPushReg(ebx);
    // After the push, the saved ebx is at esp and the return address at esp + 4, so the two
    // arguments are at esp + 8 and esp + 12.
    xMovRegMem(ecx, xMemOperand(esp + 8));
    xMovRegMem(edx, xMemOperand(esp + 12));
    // The return address is not known until the host access has been emitted, so the lookup puts a
    // placeholder in ebx and the real address is patched in below.
    u32* const resume = vtlbEmitLookup();
    // A handler page leaves here for its stub, whose jmp ebx comes back behind the host access.
    // Without the patched address the access would be made twice, or control would go astray.
    vtlbEmitHandlerBranch(bits, store ? 1 : 0, sign);
    if (store)
        vtlbEmitHostStore(bits);
    else
        vtlbEmitHostLoad(bits, sign);
    *resume = addr(xEmitCursor);
    // Both paths meet here. A 64-bit copy may have gone through an MMX register, and the x87 state
    // has to be usable again before control returns to C++.
    xEmms();
    xPopReg(ebx);
    xRet();
    buffer.Seal();
    return buffer.At<Fn>(start);
}

typedef u32 (*LoadFn)(u32 address, void* dest);
// The second argument is the value itself up to 32 bits and a pointer to the data for 64 and 128.
typedef void (*StoreFn)(u32 address, uptr value);

TEST_F(VtlbCodegenTest, LoadsOfEveryWidthAndSign)
{
    struct Row {
        int bits;
        bool sign;
        // Read as little-endian, bytes 80 81 give 0x8180 while the handler returns 0x8081, so the
        // result alone shows which path was taken.
        u32 direct;  // the value read from ram bytes 80 81 82 83
        u32 handler; // the handler's value after the dispatcher
    };
    const Row rows[] = {
        {8, false, 0x80, 0x80},
        {8, true, 0xFFFFFF80, 0xFFFFFF80},
        {16, false, 0x8180, 0x8081},
        {16, true, 0xFFFF8180, 0xFFFF8081},
        {32, false, 0x83828180, 0x89ABCDEF},
    };
    for (const Row& row : rows) {
        // Has to come before ram is filled, because it zeroes the array; it also empties calls, so
        // the count of one below holds for each row.
        SetUp();
        ram[0x1234] = 0x80, ram[0x1235] = 0x81, ram[0x1236] = 0x82, ram[0x1237] = 0x83;
        const LoadFn load = buildAccess<LoadFn>(buffer, false, row.bits, row.sign);
        EXPECT_EQ(load(ramVirtual + 0x1234, nullptr), row.direct) << row.bits << (row.sign ? " signed" : "");
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(load(handlerVirtual + 0x10, nullptr), row.handler)
            << row.bits << (row.sign ? " signed" : "");
        ASSERT_EQ(calls.size(), 1u);
        expectHandlerCall(calls[0], row.bits, false, handlerPhysical + 0x10, "handler load");
    }

    // 64 and 128 bits into the destination that edx points to.
    SetUp();
    for (int k = 0; k < 16; ++k)
        ram[0x100 + k] = static_cast<u8>(0xA0 + k);
    alignas(16) u128 dest = {};
    const LoadFn load64 = buildAccess<LoadFn>(buffer, false, 64, false);
    load64(ramVirtual + 0x100, &dest);
    EXPECT_EQ(dest._u64[0], 0xA7A6A5A4A3A2A1A0ull);
    // A 64-bit load must leave the upper half of the destination alone.
    EXPECT_EQ(dest._u64[1], 0u);
    load64(handlerVirtual + 0x108, &dest);
    EXPECT_EQ(dest._u64[0], 0x0102030405060708ull);
    const LoadFn load128 = buildAccess<LoadFn>(buffer, false, 128, false);
    load128(ramVirtual + 0x100, &dest);
    EXPECT_EQ(dest._u64[1], 0xAFAEADACABAAA9A8ull);
    load128(handlerVirtual + 0x200, &dest);
    EXPECT_EQ(dest._u64[0], 0x1111111122222222ull);
    EXPECT_EQ(dest._u64[1], 0x3333333344444444ull);
    ASSERT_EQ(calls.size(), 2u);
    expectHandlerCall(calls[0], 64, false, handlerPhysical + 0x108, "64-bit handler load");
    expectHandlerCall(calls[1], 128, false, handlerPhysical + 0x200, "128-bit handler load");
}

TEST_F(VtlbCodegenTest, StoresOfEveryWidth)
{
    struct Row {
        int bits;
        // The lowest address holds the lowest byte, so an 8-bit store of 0x11223344 changes
        // 0xEEEEEEEE to 0xEEEEEE44.
        u32 ramAfter; // ram bytes 0x40-0x43 as a word, which held 0xEEEEEEEE
    };
    const Row rows[] = {{8, 0xEEEEEE44}, {16, 0xEEEE3344}, {32, 0x11223344}};
    for (const Row& row : rows) {
        SetUp();
        std::memset(ram + 0x40, 0xEE, 4);
        const StoreFn store = buildAccess<StoreFn>(buffer, true, row.bits, false);
        store(ramVirtual + 0x40, 0x11223344);
        u32 word;
        std::memcpy(&word, ram + 0x40, 4);
        EXPECT_EQ(word, row.ramAfter) << row.bits;
        store(handlerVirtual + 0x44, 0x11223344);
        ASSERT_EQ(calls.size(), 1u);
        expectHandlerCall(calls[0], row.bits, true, handlerPhysical + 0x44, "handler store");
        EXPECT_EQ(calls[0].value, 0x11223344u) << "the handler gets edx whole";
    }

    SetUp();
    alignas(16) u128 source;
    source._u64[0] = 0x0807060504030201ull;
    source._u64[1] = 0x100F0E0D0C0B0A09ull;
    const StoreFn store64 = buildAccess<StoreFn>(buffer, true, 64, false);
    store64(ramVirtual + 0x80, reinterpret_cast<uptr>(&source));
    EXPECT_EQ(std::memcmp(ram + 0x80, &source, 8), 0);
    // The byte right behind the eight stored still holds the zero from SetUp.
    EXPECT_EQ(ram[0x88], 0);
    store64(handlerVirtual, reinterpret_cast<uptr>(&source));
    EXPECT_EQ(written64, source._u64[0]);
    const StoreFn store128 = buildAccess<StoreFn>(buffer, true, 128, false);
    store128(ramVirtual + 0x90, reinterpret_cast<uptr>(&source));
    EXPECT_EQ(std::memcmp(ram + 0x90, &source, 16), 0);
    store128(handlerVirtual + 0x10, reinterpret_cast<uptr>(&source));
    EXPECT_EQ(written128._u64[1], source._u64[1]);
    ASSERT_EQ(calls.size(), 2u);
    expectHandlerCall(calls[1], 128, true, handlerPhysical + 0x10, "128-bit handler store");
}

TEST_F(VtlbCodegenTest, SignedSixteenBitHandlerLoadGoesThroughSlotSix)
{
    u8* site = nullptr;
    const Bytes bytes = emitBytes([&] {
        // The displacement is relative to where the branch was emitted, not to the copy in bytes,
        // so that address has to be captured during emission.
        site = xEmitCursor;
        vtlbEmitHandlerBranch(16, 0, true);
    });
    ASSERT_EQ(bytes.size(), 6u) << "the scratch buffer is out of short reach";
    EXPECT_EQ(bytes[0], 0x0F);
    EXPECT_EQ(bytes[1], 0x88);
    s32 displacement;
    std::memcpy(&displacement, &bytes[2], 4);
    // A near jump counts from its own end: two opcode bytes and four of displacement make site +
    // 6. Slot 6 begins at byte 6 * 64 = 384.
    EXPECT_EQ(site + 6 + displacement, vtlbHandlerStubs + 6 * 64);
}

TEST_F(VtlbCodegenTest, HandlerBranchShortAndLongFormsReachTheSameTarget)
{
    // The short form needs code within 127 bytes of the dispatcher: emitted into the unused
    // end of the dispatcher page, then the page is put back.
    u8* const target = vtlbDispatcherSlot(1, 0, 4);
    // The first byte after the twelve slots, at offset 768. The target is slot 11 at offset 704,
    // so a two-byte jump needs 704 - 770 = -66, which fits a signed byte.
    u8* const nearSite = vtlbHandlerStubs + 12 * 64;
    // Generated stubs are not writable, so access is opened for this one emission and the 0xCC
    // fill goes back before it is closed again.
    hostProtectPages(PageAccess::ReadWrite, vtlbHandlerStubs, sizeof(vtlbHandlerStubs));
    xEmitCursor = nearSite;
    vtlbEmitHandlerBranch(128, 1, false);
    const Bytes shortForm(nearSite, xEmitCursor);
    std::memset(nearSite, 0xCC, shortForm.size());
    hostProtectPages(PageAccess{true, false, true}, vtlbHandlerStubs, sizeof(vtlbHandlerStubs));
    ASSERT_EQ(shortForm.size(), 2u);
    EXPECT_EQ(shortForm[0], 0x78);
    // The cast to s8 matters: the displacement is negative, and read as unsigned it would point
    // forward.
    EXPECT_EQ(nearSite + 2 + static_cast<s8>(shortForm[1]), target);

    u8* farSite = nullptr;
    const Bytes longForm = emitBytes([&] {
        farSite = xEmitCursor;
        vtlbEmitHandlerBranch(128, 1, false);
    });
    ASSERT_EQ(longForm.size(), 6u);
    s32 displacement;
    std::memcpy(&displacement, &longForm[2], 4);
    EXPECT_EQ(farSite + 6 + displacement, target);
}

typedef u32 (*ConstFn)(void* edxValue);

// Wraps code for an address known at emission into a callable function. The argument goes into
// edx, where stores expect their value or source pointer and wide loads their destination; ebx is
// preserved as in buildAccess.
template <typename Emit> ConstFn buildConst(ExecBuffer& buffer, Emit emit)
{
    u8* const start = buffer.BeginWrite();
    xPushReg(ebx);
    xMovRegMem(edx, xMemOperand(esp + 8));
    emit();
    xEmms();
    xPopReg(ebx);
    xRet();
    buffer.Seal();
    return buffer.At<ConstFn>(start);
}

// The BIOS images are read-only to the guest: a store whose bytes reach them is dropped, on the
// run-time path and at a constant address alike; here the images begin at ram + 0x1000.
TEST_F(VtlbCodegenTest, StoresThatReachTheBiosImagesAreDropped)
{
    u8* const savedMemory = eeMemory;
    // Chosen so that eeMemory + eeReadOnlyOffset is ram + 0x1000, which puts the start of the
    // images in the middle of the mapped array, with writable bytes before it.
    eeMemory = ram + 0x1000 - eeReadOnlyOffset;
    alignas(16) u128 source;
    source._u64[0] = 0x0807060504030201ull;
    source._u64[1] = 0x100F0E0D0C0B0A09ull;
    struct Row {
        int bits;
        u32 offset;
        bool lands;
        const char* why;
    };
    // A store lands when offset + size is at most 0x1000. Two bytes at 0x0ffe end at 0x1000 and
    // land; two at 0x0fff end at 0x1001 and are dropped whole, including the byte that lies before
    // the images.
    const Row rows[] = {
        {8, 0x1000, false, "the first byte of the images"},
        {8, 0x0fff, true, "the byte before them"},
        {16, 0x0ffe, true, "ends before them"},
        {16, 0x0fff, false, "its last byte is theirs"},
        {32, 0x0ffd, false, "unaligned, across their start"},
        {32, 0x1ffc, false, "inside them"},
        {64, 0x0ff8, true, "ends before them"},
        {64, 0x0ffc, false, "unaligned, across their start"},
        {128, 0x0ff0, true, "ends before them"},
        {128, 0x1000, false, "the first quadword of the images"},
    };
    for (const Row& row : rows) {
        for (const bool constant : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.bits << "-bit store at ram + 0x" << std::hex << row.offset
                                            << ", " << row.why << (constant ? ", constant address" : ""));
            SetUp();
            std::memset(ram, 0xEE, sizeof(ram));
            const uptr value = row.bits <= 32 ? 0x11223344 : reinterpret_cast<uptr>(&source);
            const u32 address = ramVirtual + row.offset;
            if (constant)
                buildConst(buffer, [&] { vtlbEmitStoreConstAddr(row.bits, address); })(
                    reinterpret_cast<void*>(value));
            else
                buildAccess<StoreFn>(buffer, true, row.bits, false)(address, value);
            const u32 bytes = static_cast<u32>(row.bits) / 8;
            // All of ram is compared, so a store that was split, moved or only partly dropped
            // would show as well.
            std::vector<u8> expected(sizeof(ram), 0xEE);
            if (row.lands)
                std::memcpy(&expected[row.offset], row.bits <= 32 ? static_cast<const void*>(&value) : &source,
                            bytes);
            EXPECT_EQ(0, std::memcmp(expected.data(), ram, sizeof(ram)));
            EXPECT_TRUE(calls.empty()) << "a direct page: no handler";
        }
    }
    eeMemory = savedMemory;
}

TEST_F(VtlbCodegenTest, ConstantAddressLoadsAndStores)
{
    ram[0x20] = 0xFE, ram[0x21] = 0xFF, ram[0x22] = 0x01, ram[0x23] = 0x02;
    // At a constant address the page is looked up during emission, so a direct access shrinks to
    // one instruction with the host address built in.
    expectMatchesGnuAs({
        {gas("mov eax, dword ptr [%u]", addr(ram + 0x20)),
         [] { vtlbEmitLoadConstAddr(ramVirtual + 0x20, 32, false); }},
        {gas("movsx eax, word ptr [%u]", addr(ram + 0x20)),
         [] { vtlbEmitLoadConstAddr(ramVirtual + 0x20, 16, true); }},
        {gas("movzx eax, byte ptr [%u]", addr(ram + 0x21)),
         [] { vtlbEmitLoadConstAddr(ramVirtual + 0x21, 8, false); }},
        {gas("mov byte ptr [%u], dl", addr(ram + 0x30)),
         [] { vtlbEmitStoreConstAddr(8, ramVirtual + 0x30); }},
        {gas("mov word ptr [%u], dx", addr(ram + 0x30)),
         [] { vtlbEmitStoreConstAddr(16, ramVirtual + 0x30); }},
        {gas("mov dword ptr [%u], edx", addr(ram + 0x30)),
         [] { vtlbEmitStoreConstAddr(32, ramVirtual + 0x30); }},
    });

    // A handler page: mov ecx, physical; call rel32 to the handler registered now; movzx eax, ax.
    u8* site = nullptr;
    const Bytes call = emitBytes([&] {
        site = xEmitCursor;
        vtlbEmitLoadConstAddr(handlerVirtual + 0x8, 16, false);
    });
    // mov ecx, imm32 takes 5 bytes, call rel32 another 5 and movzx eax, ax 3.
    ASSERT_EQ(call.size(), 13u);
    const u32 physical = handlerPhysical + 0x8;
    // The displacement counts from the end of the call, 5 + 5 = 10 bytes after the start. The
    // unsigned subtraction wraps, so a handler below the code gives the right negative value.
    const s32 rel = static_cast<s32>(addr(reinterpret_cast<void*>(read16)) - addr(site + 10));
    Bytes expectedCall = {0xB9, 0, 0, 0, 0, 0xE8, 0, 0, 0, 0, 0x0F, 0xB7, 0xC0};
    std::memcpy(&expectedCall[1], &physical, 4);
    std::memcpy(&expectedCall[6], &rel, 4);
    EXPECT_EQ(hexBytes(expectedCall), hexBytes(call));

    struct Row {
        const char* why;
        std::function<void()> emit;
        u32 result;
        int handlerWidth; // 0: no call
        bool write;
        u32 handlerAddress;
    };
    const Row rows[] = {
        {"direct 32", [] { vtlbEmitLoadConstAddr(ramVirtual + 0x20, 32, false); }, 0x0201FFFE, 0, false, 0},
        {"direct 16 signed", [] { vtlbEmitLoadConstAddr(ramVirtual + 0x20, 16, true); }, 0xFFFFFFFE, 0, false,
         0},
        {"direct 8", [] { vtlbEmitLoadConstAddr(ramVirtual + 0x21, 8, false); }, 0xFF, 0, false, 0},
        {"handler 8 signed", [] { vtlbEmitLoadConstAddr(handlerVirtual + 3, 8, true); }, 0xFFFFFF80, 8, false,
         handlerPhysical + 3},
        {"handler 16", [] { vtlbEmitLoadConstAddr(handlerVirtual + 6, 16, false); }, 0x8081, 16, false,
         handlerPhysical + 6},
        {"handler 32", [] { vtlbEmitLoadConstAddr(handlerVirtual + 8, 32, false); }, 0x89ABCDEF, 32, false,
         handlerPhysical + 8},
    };
    for (const Row& row : rows) {
        // Only the list is cleared, not the whole fixture, because the direct rows still need the
        // four bytes written to ram above.
        calls.clear();
        const ConstFn fn = buildConst(buffer, row.emit);
        EXPECT_EQ(fn(nullptr), row.result) << row.why;
        if (row.handlerWidth == 0) {
            EXPECT_TRUE(calls.empty()) << row.why;
        } else {
            ASSERT_EQ(calls.size(), 1u) << row.why;
            expectHandlerCall(calls[0], row.handlerWidth, row.write, row.handlerAddress, row.why);
        }
    }

    // Stores: the value in edx, or the source it points to.
    calls.clear();
    buildConst(buffer,
               [] { vtlbEmitStoreConstAddr(16, ramVirtual + 0x30); })(reinterpret_cast<void*>(0xAABBCCDD));
    // Of 0xAABBCCDD only dx = 0xCCDD is stored, low byte first, and the byte behind it stays 0.
    EXPECT_EQ(ram[0x30], 0xDD);
    EXPECT_EQ(ram[0x31], 0xCC);
    EXPECT_EQ(ram[0x32], 0);
    buildConst(buffer,
               [] { vtlbEmitStoreConstAddr(32, handlerVirtual + 0x30); })(reinterpret_cast<void*>(0x55));
    ASSERT_EQ(calls.size(), 1u);
    expectHandlerCall(calls[0], 32, true, handlerPhysical + 0x30, "handler store");
    EXPECT_EQ(calls[0].value, 0x55u);

    alignas(16) u128 data;
    data._u64[0] = 0x1122334455667788ull;
    data._u64[1] = 0x99AABBCCDDEEFF00ull;
    buildConst(buffer, [] { vtlbEmitStoreConstAddr(128, ramVirtual + 0x100); })(&data);
    EXPECT_EQ(std::memcmp(ram + 0x100, &data, 16), 0);
    alignas(16) u128 back = {};
    buildConst(buffer, [] { vtlbEmitLoadConstAddrWide(ramVirtual + 0x100, 64); })(&back);
    EXPECT_EQ(back._u64[0], data._u64[0]);
    EXPECT_EQ(back._u64[1], 0u);
    buildConst(buffer, [] { vtlbEmitLoadConstAddrWide(handlerVirtual + 0x40, 128); })(&back);
    EXPECT_EQ(back._u64[1], 0x3333333344444444ull);
    buildConst(buffer, [] { vtlbEmitStoreConstAddr(64, handlerVirtual + 0x48); })(&data);
    EXPECT_EQ(written64, data._u64[0]);
}

TEST_F(VtlbCodegenTest, ConstantAddressHandlerCallFlushesCachedRegisters)
{
    // GPR 5 cached and written in an XMM register, a value in ecx: both are clobbered by the call.
    alignas(16) static const u32 five[4] = {5, 6, 7, 8};
    // With the image zeroed, the values found in it afterwards can only have come from the flush.
    std::memset(&cpuRegs, 0, sizeof(cpuRegs));
    u32 result = 0;
    const ConstFn fn = buildConst(buffer, [] {
        const int x = grabXMMregGPR(5, regModeWrite);
        xMovPackedLoad(xSimd::MOVAPS, xHostRegXMM(x), xMemOperand(five));
        // Host register 1 is ecx, the very register that the emitted call loads with the physical
        // address, so the cached 0x99 is lost unless it is written back first.
        const int c = grabX86reg(1, x86TypeGpr, 9, regModeWrite);
        xMovRegImm(xHostReg32(c), 0x99);
        unmarkNeededXMMregs();
        unmarkNeededX86regs();
        vtlbEmitLoadConstAddr(handlerVirtual + 4, 32, false);
    });
    result = fn(nullptr);
    EXPECT_EQ(result, 0x89ABCDEFu);
    EXPECT_EQ(cpuRegs.gpr[5]._u32[0], 5u);
    // The top word is checked too, because the write-back has to cover all 128 bits of the
    // register.
    EXPECT_EQ(cpuRegs.gpr[5]._u32[3], 8u);
    EXPECT_EQ(cpuRegs.gpr[9]._u32[0], 0x99u);
    for (const XmmSlot& s : xmmSlots)
        EXPECT_EQ(s.inuse, 0);
    EXPECT_EQ(x86Slots[1].inuse, 0);
}

TEST_F(VtlbCodegenTest, ConstantIntcStatLoad)
{
    *eeHwRegWord(eeHwAddrIntcStat) = 0x00000404;
    // The page has a handler, yet this load is emitted as a plain read of the register image.
    expectMatchesGnuAs({{gas("mov eax, dword ptr [%u]", addr(eeHwRegWord(eeHwAddrIntcStat))),
                         [] { vtlbEmitLoadConstAddr(0xb000f000, 32, false); }}});
    EXPECT_EQ(buildConst(buffer, [] { vtlbEmitLoadConstAddr(0xb000f000, 32, false); })(nullptr), 0x404u);
    EXPECT_TRUE(calls.empty()) << "hack off: the register image, no call";

    // The single mov above contains no test of the setting: the choice is made during emission, so
    // the code has to be built again after the change.
    coreConfig.Speedhacks.IntcStat = true;
    EXPECT_EQ(buildConst(buffer, [] { vtlbEmitLoadConstAddr(0xb000f000, 32, false); })(nullptr), 0x0BADC0DEu);
    ASSERT_EQ(calls.size(), 1u);
    expectHandlerCall(calls[0], 32, false, 0x1000f000, "hack on: the page's 32-bit read handler");
}

TEST_F(VtlbCodegenTest, Copy64Strategies)
{
    // Static storage lets the copy lambda name both variables without a capture, and their
    // addresses stay fixed for the code that embeds them.
    alignas(16) static u64 from = 0xFEDCBA9876543210ull;
    alignas(16) static u64 to;
    const unsigned f = addr(&from), t = addr(&to);
    auto copy = [] { emitCopy64(xMemOperand(&from), xMemOperand(&to)); };
    struct Row {
        const char* why;
        std::function<void()> setup;
        std::string text;
    };
    // The rows go down the order of preference: XMM, then MMX, then eax. Each setup takes away
    // what the better strategy would need.
    const Row rows[] = {
        {"XMM while the block has used no MMX", [] {},
         gas("movlps xmm0, qword ptr [%u]\nmovlps qword ptr [%u], xmm0", f, t)},
        {"MMX once MMX is in use", [] { mmxUsed = 1; },
         gas("movq mm0, qword ptr [%u]\nmovq qword ptr [%u], mm0", f, t)},
        {"MMX when no XMM register is free",
         [] {
             // Filling every slot leaves no XMM register to take, so MMX is chosen although
             // mmxUsed is still 0.
             for (XmmSlot& s : xmmSlots)
                 s = XmmSlot{1, 0, xmmTypeFpr, regModeRead, 1, 0, 0};
         },
         gas("movq mm0, qword ptr [%u]\nmovq qword ptr [%u], mm0", f, t)},
        {"eax in halves when neither is free",
         [] {
             // MMX being in use rules out XMM, and the full slots rule out MMX. The eight bytes
             // then go as two halves, at offsets 0 and 4.
             mmxUsed = 1;
             for (MmxSlot& s : mmxSlots)
                 s = MmxSlot{1, mmxCodeFpr, regModeRead, 1, 0};
         },
         gas("mov eax, dword ptr [%u]\nmov dword ptr [%u], eax\nmov eax, dword ptr [%u]\nmov dword ptr [%u], "
             "eax",
             f, t, f + 4, t + 4)},
    };
    for (const Row& row : rows) {
        SetUp();
        // The state is prepared inside the callback, so that it holds at the moment the copy is
        // emitted.
        expectMatchesGnuAs({{row.text, [&] {
                                 SetUp();
                                 row.setup();
                                 copy();
                             }}});
        // The emission above may have changed the allocator's state, so the row is set up afresh
        // before the code that really runs is built.
        SetUp();
        row.setup();
        to = 0;
        buildConst(buffer, copy)(nullptr);
        EXPECT_EQ(to, from) << row.why;
    }
}

} // namespace
