/*
 * Checks SafeArray, SafeList, ownedPtrDelete and the two scoped buffer templates, above all what
 * they leave behind when memory cannot be had. Failures are provoked in three ways: byte counts
 * that do not fit 32 bits, subclasses whose ReallocBuffer answers null on request, and a lowered
 * address-space limit that defeats the real allocator. expectOutOfMemory hands the caught
 * exception back, so a test can compare its name and text and then look at the container's state.
 * The limit applies to the whole process, so tests create it after the objects they need and rely
 * on its destructor to lift it.
 */
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "Utilities/Exceptions.h"
#include "Utilities/SafeArray.h"
#include "Utilities/ScopedAlloc.h"

namespace
{

using Exception::OutOfMemory;

// Its size is no power of two, so the default chunk test can tell that the chunk scales with the
// element: 84 * 4096 = 344064.
struct Record84 {
    u8 bytes[84];
};
// Does the same for SafeList: 232 * 128 = 29696.
struct Record232 {
    u8 bytes[232];
};

// Lowers the process's address-space limit to what it uses now plus a little headroom, so
// that a large allocation fails for real while small ones (exception texts) still work.
class AddressSpaceLimit
{
public:
    // Takes the first field of statm, the process's total size in pages, because RLIMIT_AS bounds
    // that same total. With 50000 pages in use the new limit is 50000 * 4096 + 33554432 =
    // 238354432 bytes. If the file cannot be opened or parsed, pages stays 0 and the limit is left
    // alone.
    AddressSpaceLimit()
    {
        getrlimit(RLIMIT_AS, &m_saved);
        unsigned long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        // Starting from the saved values keeps the hard limit as it was. Lowering the soft limit
        // alone lets an unprivileged process raise it again in the destructor.
        rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(pages) * 4096 + headroom;
        // The order matters: with pages at 0 the limit would be the headroom alone, so setrlimit
        // must not be called then.
        m_active = pages != 0 && setrlimit(RLIMIT_AS, &lowered) == 0;
    }
    // Runs even when the limit was not lowered, in which case it writes back the values already in
    // force.
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_saved); }

    // Tests assert this before they allocate. Without the lowered limit a large allocation could
    // succeed and the test would fail for a misleading reason.
    bool Active() const { return m_active; }

    static const unsigned headroom = 32 * 1024 * 1024;
    // Far more than the headroom leaves.
    static const int tooLarge = 256 * 1024 * 1024;

private:
    rlimit m_saved;
    bool m_active;
};

// Runs the action expecting Exception::OutOfMemory and returns it.
template <typename Action> OutOfMemory expectOutOfMemory(Action action)
{
    try {
        action();
    } catch (const OutOfMemory& ex) {
        // Returned by value, so the caller can inspect it after the handler has ended. Exceptions
        // of other types are not caught here and fail the test on their own.
        return ex;
    }
    // ADD_FAILURE does not leave the function, so a default exception is returned and the caller's
    // comparisons still run.
    ADD_FAILURE() << "no OutOfMemory was thrown";
    return OutOfMemory();
}

// ---------------------------------------------------------------------------------------
// SafeArray

TEST(SafeArray, DefaultChunkIs4096Elements)
{
    EXPECT_EQ(4096, SafeArray<u8>().ChunkSize);
    EXPECT_EQ(8192, SafeArray<u16>().ChunkSize);
    EXPECT_EQ(32768, SafeArray<u64>().ChunkSize);
    EXPECT_EQ(344064, SafeArray<Record84>().ChunkSize);
}

// The fallback name depends on the element type, and it ends up in the out-of-memory text when the
// array was given none.
TEST(SafeArray, AbsentNamesAreEmptyForBytesAndUnnamedOtherwise)
{
    EXPECT_EQ(L"", SafeArray<u8>().Name);
    EXPECT_EQ(L"", SafeArray<u8>(16).Name);
    EXPECT_EQ(L"Unnamed", SafeArray<u16>(16).Name);
    EXPECT_EQ(L"Unnamed", SafeArray<u64>().Name);
    EXPECT_EQ(L"ElfImage", SafeArray<u8>(16, L"ElfImage").Name);
}

// A size of zero is the state without a buffer, which IsDisposed reports, and not a block of
// length zero.
TEST(SafeArray, SizedConstructionAllocatesAndSizeZeroNothing)
{
    SafeArray<u16> sized(10, L"Samples");
    EXPECT_FALSE(sized.IsDisposed());
    EXPECT_EQ(10, sized.GetLength());
    EXPECT_EQ(20, sized.GetSizeInBytes());

    SafeArray<u16> empty(0, L"Samples");
    EXPECT_TRUE(empty.IsDisposed());
    EXPECT_EQ(0, empty.GetLength());
}

TEST(SafeArray, ExactAllocResizesExactlyAndKeepsWhatFits)
{
    SafeArray<u32> array(4, L"Words");
    for (int i = 0; i < 4; ++i)
        array[i] = 0x1000 + i;

    // Unlike SafeList::MakeRoomFor, nothing is added to the request: the length becomes 1000
    // exactly. The old elements must survive even if the block moves.
    array.ExactAlloc(1000);
    EXPECT_EQ(1000, array.GetLength());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0x1000u + i, array[i]);

    // Shrinking cuts from the end, so element 1 is the last one left to check.
    array.ExactAlloc(2);
    EXPECT_EQ(2, array.GetLength());
    EXPECT_EQ(0x1001u, array[1]);
}

TEST(SafeArray, ExactAllocToTheCurrentSizeDoesNothingEvenWithoutBuffer)
{
    // A name without a size gives an array with no buffer and length 0, so asking for 0 is already
    // satisfied.
    SafeArray<u8> array(L"Empty");
    array.ExactAlloc(0);
    EXPECT_TRUE(array.IsDisposed());

    SafeArray<u8> sized(8, L"Sized");
    // An unchanged address means that pointers handed out before the call remain usable after it.
    u8* before = sized.GetPtr();
    sized.ExactAlloc(8);
    EXPECT_EQ(before, sized.GetPtr());
}

TEST(SafeArray, ExactAllocToZeroFreesTheBuffer)
{
    // realloc(p, 0) would free the block and answer null: that is not a failure.
    SafeArray<u8> array(64, L"State");
    array.ExactAlloc(0);
    EXPECT_TRUE(array.IsDisposed());
    EXPECT_EQ(0, array.GetLength());
    // The emptied array has to stay usable, so it grows again from no buffer at all.
    array.ExactAlloc(16);
    EXPECT_EQ(16, array.GetLength());
}

TEST(SafeArray, DuplicateIsAnUnnamedCopy)
{
    SafeArray<u16> array(300, L"Colours");
    for (int i = 0; i < 300; ++i)
        array[i] = static_cast<u16>(i * 3);

    // Duplicate returns a raw pointer that the caller must delete, hence the unique_ptr.
    std::unique_ptr<SafeArray<u16>> copy(array.Duplicate());
    EXPECT_EQ(L"Unnamed", copy->Name);
    ASSERT_EQ(300, copy->GetLength());
    // Two arrays sharing one buffer would both free it.
    EXPECT_NE(array.GetPtr(), copy->GetPtr());
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(i * 3, (*copy)[i]);

    // The source is a temporary that is gone after this statement, so the copy may not refer to
    // it. Copying an array without a buffer yields another such array and no exception.
    std::unique_ptr<SafeArray<u16>> emptyCopy(SafeArray<u16>(L"Nothing").Duplicate());
    EXPECT_TRUE(emptyCopy->IsDisposed());
}

// An array whose reallocations fail, as when memory has run out.
template <typename T> class StarvedArray : public SafeArray<T>
{
public:
    using SafeArray<T>::SafeArray;
    // Takes effect after construction only: while the base constructor runs, virtual calls do not
    // reach this class, so the first allocation goes through the normal path.
    bool starve = false;

protected:
    // Null is how this function reports failure. The old block is not touched, as with realloc, so
    // the caller can go on using it.
    T* ReallocBuffer(int newSize) override { return starve ? nullptr : SafeArray<T>::ReallocBuffer(newSize); }
};

TEST(SafeArray, FailedExactAllocNamesTheArrayAndKeepsItsBuffer)
{
    StarvedArray<u32> array(4, L"SaveStateBuffer");
    for (int i = 0; i < 4; ++i)
        array[i] = 7 * i;
    u32* before = array.GetPtr();
    array.starve = true;

    // Eight elements would be granted easily, so the exception can only come from the null answer.
    // The message then gives element counts, 4 and 8, not bytes.
    const OutOfMemory ex = expectOutOfMemory([&] { array.ExactAlloc(8); });
    EXPECT_EQ(L"SaveStateBuffer", ex.AllocName());
    EXPECT_EQ(L"Called from 'SafeArray::ExactAlloc' [oldsize=4] [newsize=8]", ex.DiagMsg());
    EXPECT_EQ(before, array.GetPtr());
    EXPECT_EQ(4, array.GetLength());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(7u * i, array[i]);
}

TEST(SafeArray, SizesWhoseBytesWrapAreRejected)
{
    // 0x20000000 elements of 8 bytes are 4 GiB: the 32-bit byte count would wrap to 0.
    OutOfMemory ex = expectOutOfMemory([] { SafeArray<u64> array(0x20000000, L"FromFile"); });
    EXPECT_EQ(L"FromFile", ex.AllocName());
    EXPECT_EQ(L"Called from 'SafeArray::ctor' [size=536870912]", ex.DiagMsg());

    SafeArray<u64> array(2, L"Table");
    // One element more than above: 0x20000001 * 8 is 0x100000008, which wraps to 8 in 32 bits.
    // Without the check a tiny block would pass for half a billion elements.
    ex = expectOutOfMemory([&] { array.ExactAlloc(0x20000001); });
    EXPECT_EQ(L"Called from 'SafeArray::ExactAlloc' [oldsize=2] [newsize=536870913]", ex.DiagMsg());
    EXPECT_EQ(2, array.GetLength());

    // The size is signed, and a negative one is refused and shown as it was given.
    ex = expectOutOfMemory([] { SafeArray<u8> array(-5, L"Negative"); });
    EXPECT_EQ(L"Called from 'SafeArray::ctor' [size=-5]", ex.DiagMsg());
}

TEST(SafeArray, ConstructorThatCannotGetItsMemoryNamesTheArray)
{
    AddressSpaceLimit limit;
    ASSERT_TRUE(limit.Active());

    // The constructions are lambdas of different types; std::function lets one array hold them.
    struct Case {
        std::function<void()> construct;
        const wchar_t* name;
    };
    // Each case asks for 256 MiB: the u32 array takes a quarter of the count because its elements
    // have four bytes. The two cases without a name expect the fallback for their element type.
    const Case cases[] = {
        {[] { SafeArray<u8> a(AddressSpaceLimit::tooLarge, L"ElfImage"); }, L"ElfImage"},
        {[] { SafeArray<u8> a(AddressSpaceLimit::tooLarge); }, L""},
        {[] { SafeArray<u32> a(AddressSpaceLimit::tooLarge / 4); }, L"Unnamed"},
    };
    for (const Case& c : cases) {
        const OutOfMemory ex = expectOutOfMemory(c.construct);
        EXPECT_EQ(c.name, ex.AllocName());
    }
    const OutOfMemory ex =
        expectOutOfMemory([] { SafeArray<u8> a(AddressSpaceLimit::tooLarge, L"ElfImage"); });
    EXPECT_EQ(L"Called from 'SafeArray::ctor' [size=268435456]", ex.DiagMsg());
    // The full text is a heading with the array's name followed by the diagnostic message,
    // compared to the letter.
    EXPECT_EQ(L"Out of memory while allocating 'ElfImage':\nCalled from 'SafeArray::ctor' [size=268435456]",
              ex.DiagnosticText());
}

// ---------------------------------------------------------------------------------------
// SafeList

TEST(SafeList, DefaultChunkIs128Elements)
{
    EXPECT_EQ(1024, SafeList<u64>().ChunkSize);
    EXPECT_EQ(29696, SafeList<Record232>().ChunkSize);
    EXPECT_EQ(L"Unnamed", SafeList<u64>().Name);
    EXPECT_EQ(L"PluginSelectorResults", SafeList<u64>(0, L"PluginSelectorResults").Name);
}

TEST(SafeList, MakeRoomForGrowsByTheChunkBeyondTheRequest)
{
    // The constructor's number reserves room and adds no elements, whereas the same argument gives
    // a SafeArray its length.
    SafeList<u64> list(4, L"LogQueue");
    EXPECT_EQ(4, list.GetAllocated());
    EXPECT_EQ(0, list.GetLength());

    list.MakeRoomFor(3); // enough already
    EXPECT_EQ(4, list.GetAllocated());

    list.MakeRoomFor(10);
    // ChunkSize, 1024 by default for u64, is added to the requested count as a number of elements.
    EXPECT_EQ(10 + 1024, list.GetAllocated());
    EXPECT_EQ(0, list.GetLength());
}

// Counts reallocations, and fails them on request.
template <typename T> class WatchedList : public SafeList<T>
{
public:
    using SafeList<T>::SafeList;
    // Counts failed calls too, but not an allocation made by the base constructor, which cannot
    // reach this override.
    int reallocations = 0;
    bool starve = false;

protected:
    T* ReallocBuffer(int newAlloc) override
    {
        ++reallocations;
        return starve ? nullptr : SafeList<T>::ReallocBuffer(newAlloc);
    }
};

TEST(SafeList, AppendingReallocatesOncePerChunk)
{
    WatchedList<u32> list(0, L"Appends");
    // The first Add needs 1 element and allocates 1 + 100 = 101, the 102nd allocates 202, and so
    // on. The tenth growth comes at element 910 and gives 1010, enough for all thousand.
    list.ChunkSize = 100;
    for (u32 i = 0; i < 1000; ++i)
        list.Add(i * 5);

    // The list grows at the 1st, 102nd, 203rd, ... element: ten times for a thousand.
    EXPECT_EQ(10, list.reallocations);
    ASSERT_EQ(1000, list.GetLength());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(static_cast<u32>(i * 5), list[i]);
}

TEST(SafeList, FailedGrowthNamesTheListAndKeepsItsElements)
{
    // Room for two and two elements added: the list is full without having grown, so the request
    // for five is the first to need more memory.
    WatchedList<u64> list(2, L"PluginSelectorResults");
    list.Add(11);
    list.Add(22);
    list.starve = true;

    const OutOfMemory ex = expectOutOfMemory([&] { list.MakeRoomFor(5); });
    EXPECT_EQ(L"PluginSelectorResults", ex.AllocName());
    // The message shows the five elements asked for, without the chunk that growth adds.
    EXPECT_EQ(L"Called from 'SafeList::MakeRoomFor' [oldlen=2] [newlen=5]", ex.DiagMsg());
    EXPECT_EQ(2, list.GetAllocated());
    ASSERT_EQ(2, list.GetLength());
    EXPECT_EQ(11u, list[0]);
    EXPECT_EQ(22u, list[1]);
}

TEST(SafeList, ConstructorFailureReportsTheLengthInUse)
{
    // The length shown is the one in use, which is still 0 while constructing.
    const OutOfMemory ex = expectOutOfMemory([] { SafeList<u64> list(0x20000000, L"LogQueue"); });
    EXPECT_EQ(L"LogQueue", ex.AllocName());
    EXPECT_EQ(L"called from 'SafeList::ctor' [length=0]", ex.DiagMsg());

    // The list above failed because 0x20000000 * 8 bytes do not fit 32 bits. Here the byte count
    // is valid and the allocator itself has to refuse.
    AddressSpaceLimit limit;
    ASSERT_TRUE(limit.Active());
    const OutOfMemory real =
        expectOutOfMemory([] { SafeList<u8> list(AddressSpaceLimit::tooLarge, L"Probe"); });
    EXPECT_EQ(L"Probe", real.AllocName());
}

TEST(SafeList, GrowthOverflowIsRejected)
{
    SafeList<u32> list(0, L"Counts");
    // 0x7FFFFFF0 still fits an int, but it is only 15 below the largest one, so adding the chunk
    // of 128 * 4 = 512 overflows. The message reports the request as made.
    const OutOfMemory ex = expectOutOfMemory([&] { list.MakeRoomFor(0x7FFFFFF0); });
    EXPECT_EQ(L"Called from 'SafeList::MakeRoomFor' [oldlen=0] [newlen=2147483632]", ex.DiagMsg());
    EXPECT_EQ(0, list.GetAllocated());
}

// Elements that point into themselves break when moved as raw bytes; counted to check that
// every constructed element is destroyed once.
struct SelfPointing {
    static int alive;
    // Each constructor sets self to its own address, so an element moved as raw bytes is left
    // pointing at its old place.
    SelfPointing() : self(this), text("constructed") { ++alive; }
    SelfPointing(const SelfPointing& other) : self(this), text(other.text) { ++alive; }
    SelfPointing(SelfPointing&& other) : self(this), text(std::move(other.text)) { ++alive; }
    // Both objects exist already, so neither the count nor self changes; only the text is copied.
    SelfPointing& operator=(const SelfPointing& other)
    {
        text = other.text;
        return *this;
    }
    ~SelfPointing() { --alive; }
    SelfPointing* self;
    std::string text;
};
int SelfPointing::alive = 0;

TEST(SafeList, ElementsThatAreNotPlainDataSurviveGrowth)
{
    {
        SafeList<SelfPointing> list(1, L"Records");
        // A small chunk forces many moves: the capacity goes 1, 5, 9 and so on up to 53 for fifty
        // elements.
        list.ChunkSize = 3;
        for (int i = 0; i < 50; ++i) {
            SelfPointing item;
            item.text = "item " + std::to_string(i);
            list.Add(item);
        }
        ASSERT_EQ(50, list.GetLength());
        // Unused slots hold constructed elements too, so the count matches the capacity and not
        // the length of 50. The loop's local item is already destroyed.
        EXPECT_EQ(list.GetAllocated(), SelfPointing::alive);
        for (int i = 0; i < list.GetAllocated(); ++i)
            ASSERT_EQ(&list[i], list[i].self) << "slot " << i;
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ("item " + std::to_string(i), list[i].text);

        std::unique_ptr<SafeList<SelfPointing>> copy(list.Duplicate());
        EXPECT_EQ(L"Unnamed", copy->Name);
        ASSERT_EQ(50, copy->GetLength());
        EXPECT_EQ("item 49", (*copy)[49].text);
    }
    // Both lists ended with the block above. Zero means that constructions and destructions
    // balanced, including those done while growing.
    EXPECT_EQ(0, SelfPointing::alive);
}

TEST(SafeList, RemoveMovesLaterElementsDownAndDuplicateCopiesTheOnesInUse)
{
    SafeList<u32> list(0, L"Queue");
    for (u32 v : {10u, 20u, 30u, 40u})
        list.Add(v);
    // The argument is an index. The order of the remaining elements is kept.
    list.Remove(1);
    ASSERT_EQ(3, list.GetLength());
    EXPECT_EQ(10u, list[0]);
    EXPECT_EQ(30u, list[1]);
    EXPECT_EQ(40u, list[2]);

    std::unique_ptr<SafeList<u32>> copy(list.Duplicate());
    EXPECT_EQ(L"Unnamed", copy->Name);
    ASSERT_EQ(3, copy->GetLength());
    EXPECT_EQ(40u, (*copy)[2]);

    // Clear drops the elements but keeps the allocation, so the list can be refilled without
    // growing at once.
    list.Clear();
    EXPECT_EQ(0, list.GetLength());
    EXPECT_GT(list.GetAllocated(), 0);
}

// ---------------------------------------------------------------------------------------
// ownedPtrDelete

struct Owner;
struct Owned {
    Owned(Owner* o, bool* saw) : owner(o), sawEmptySlot(saw) {}
    // Declared here and defined after Owner, because its body reads a member of Owner.
    virtual ~Owned();
    Owner* owner;
    bool* sawEmptySlot;
};
struct Owner {
    Owned* child = nullptr;
};
Owned::~Owned()
{
    *sawEmptySlot = owner->child == nullptr;
}

// The destructor looks back through its owner and records what the slot held at that moment. Had
// the slot been emptied only after the delete, code reached from a destructor could find a
// half-destroyed object there.
TEST(OwnedPtrDelete, EmptiesTheSlotBeforeTheObjectGoes)
{
    Owner owner;
    bool sawEmptySlot = false;
    owner.child = new Owned(&owner, &sawEmptySlot);
    ownedPtrDelete(owner.child);
    EXPECT_TRUE(sawEmptySlot);
    EXPECT_EQ(nullptr, owner.child);

    ownedPtrDelete(owner.child); // an empty slot: nothing happens
    EXPECT_EQ(nullptr, owner.child);
}

// ---------------------------------------------------------------------------------------
// ScopedAlloc and ScopedAlignedAlloc

template <typename Buffer> struct BufferNames;
// The primary template has no definition, so a buffer type without its own specialization fails to
// compile instead of being tested against wrong names.
template <> struct BufferNames<ScopedAlloc<u64>> {
    static constexpr const wchar_t* fresh = L"ScopedAlloc";
    static constexpr const wchar_t* resize = L"ScopedAlloc::Resize";
    // With 1 the alignment check holds for every address, so the shared tests need no special case
    // for this type.
    static constexpr unsigned alignment = 1;
};
template <> struct BufferNames<ScopedAlignedAlloc<u64>> {
    static constexpr const wchar_t* fresh = L"ScopedAlignedAlloc";
    static constexpr const wchar_t* resize = L"ScopedAlignedAlloc::Resize";
    static constexpr unsigned alignment = 16;
};

template <typename Buffer> class ScopedBuffer : public testing::Test
{
};
using BufferKinds = testing::Types<ScopedAlloc<u64>, ScopedAlignedAlloc<u64>>;
// Every TYPED_TEST below runs once for each type in the list, with TypeParam standing for that
// type.
TYPED_TEST_SUITE(ScopedBuffer, BufferKinds);

// Null passes for any alignment, so this says nothing about whether a buffer exists.
bool alignedTo(const void* p, unsigned alignment)
{
    return reinterpret_cast<uptr>(p) % alignment == 0;
}

TYPED_TEST(ScopedBuffer, AllocFreshDiscardsAndZeroLeavesNothing)
{
    TypeParam buffer(4);
    EXPECT_EQ(4u, buffer.GetSize());
    EXPECT_TRUE(alignedTo(buffer.GetPtr(), BufferNames<TypeParam>::alignment));

    buffer.AllocFresh(9);
    EXPECT_EQ(9u, buffer.GetSize());
    EXPECT_NE(nullptr, buffer.GetPtr());

    buffer.AllocFresh(0);
    EXPECT_EQ(0u, buffer.GetSize());
    EXPECT_EQ(nullptr, buffer.GetPtr());
}

TYPED_TEST(ScopedBuffer, ResizeKeepsTheContents)
{
    TypeParam buffer(3);
    for (unsigned i = 0; i < 3; ++i)
        buffer[i] = 0xABCD0000ull + i;
    // Growing from 24 to 40000 bytes is likely to move the block, so both the alignment and the
    // contents are checked again.
    buffer.Resize(5000);
    EXPECT_EQ(5000u, buffer.GetSize());
    EXPECT_TRUE(alignedTo(buffer.GetPtr(), BufferNames<TypeParam>::alignment));
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(0xABCD0000ull + i, buffer[i]);
}

TYPED_TEST(ScopedBuffer, ResizeToZeroFreesTheBuffer)
{
    TypeParam buffer(8);
    buffer.Resize(0);
    EXPECT_EQ(0u, buffer.GetSize());
    EXPECT_EQ(nullptr, buffer.GetPtr());
    buffer.Resize(2); // from nothing again
    EXPECT_EQ(2u, buffer.GetSize());
    EXPECT_NE(nullptr, buffer.GetPtr());
}

// The two ways to reallocate fail differently. Resize must leave the old buffer, size and contents
// in place, while AllocFresh gives the old buffer up and leaves the object empty. The count of
// 0x20000000 elements of 8 bytes is 4 GiB, which wraps to 0 in 32 bits.
TYPED_TEST(ScopedBuffer, WrappingSizesAreRejectedWithTheBufferName)
{
    TypeParam buffer(2);
    buffer[1] = 77;
    u64* before = buffer.GetPtr();

    OutOfMemory ex = expectOutOfMemory([&] { buffer.Resize(0x20000000); });
    EXPECT_EQ(BufferNames<TypeParam>::resize, ex.AllocName());
    EXPECT_EQ(before, buffer.GetPtr());
    EXPECT_EQ(2u, buffer.GetSize());
    EXPECT_EQ(77u, buffer[1]);

    ex = expectOutOfMemory([&] { buffer.AllocFresh(0x20000000); });
    EXPECT_EQ(BufferNames<TypeParam>::fresh, ex.AllocName());
    EXPECT_EQ(0u, buffer.GetSize());
    EXPECT_EQ(nullptr, buffer.GetPtr());
}

TYPED_TEST(ScopedBuffer, RealAllocationFailures)
{
    TypeParam buffer(2);
    buffer[0] = 5;
    u64* before = buffer.GetPtr();
    // 268435456 / 8 = 33554432 elements: the byte count fits 32 bits, so it passes the wrap check
    // and the allocator has to refuse it.
    const unsigned tooMany = AddressSpaceLimit::tooLarge / sizeof(u64);

    // Created after the buffer, so that the first small allocation is not subject to the limit.
    AddressSpaceLimit limit;
    ASSERT_TRUE(limit.Active());
    OutOfMemory ex = expectOutOfMemory([&] { buffer.Resize(tooMany); });
    EXPECT_EQ(BufferNames<TypeParam>::resize, ex.AllocName());
    EXPECT_EQ(before, buffer.GetPtr());
    EXPECT_EQ(2u, buffer.GetSize());
    EXPECT_EQ(5u, buffer[0]);

    ex = expectOutOfMemory([&] { buffer.AllocFresh(tooMany); });
    EXPECT_EQ(BufferNames<TypeParam>::fresh, ex.AllocName());
    EXPECT_EQ(0u, buffer.GetSize());
    EXPECT_EQ(nullptr, buffer.GetPtr());
}

} // namespace
