/*
 * Checks the exceptions that carry guest address faults: their message text, the register snapshot
 * they take, copying and rethrowing, and which handlers catch them. A fault copies the global
 * cpuRegs when it is constructed, so the tests set the registers first, build the fault, then
 * change the live registers to tell the snapshot from the current state. The fixture saves and
 * restores cpuRegs around each test. The separation of the exception classes is checked twice, at
 * compile time by the assertions and at run time by real throws.
 */
#include <cstring>
#include <memory>
#include <type_traits>

#include <gtest/gtest.h>

#include "core/ee/R5900Exceptions.h"

namespace
{

// The two hierarchies must stay apart: the core thread relies on a handler for host failures
// letting guest faults and the stop request through.
static_assert(!std::is_base_of_v<Exception::BaseException, Exception::Ps2Generic>);
static_assert(!std::is_base_of_v<Exception::BaseException, Exception::ExitCpuExecute>);
// A handler for guest faults must not swallow the request to stop either.
static_assert(!std::is_base_of_v<Exception::Ps2Generic, Exception::ExitCpuExecute>);

class GuestExceptions : public ::testing::Test
{
protected:
    // The copy has to be taken before the clearing, as TearDown puts it back for whatever test
    // runs next.
    void SetUp() override
    {
        saved = cpuRegs;
        std::memset(&cpuRegs, 0, sizeof(cpuRegs));
    }
    void TearDown() override { cpuRegs = saved; }

    // A register file whose every byte differs from its neighbours, so a partial copy shows.
    static void fillPattern()
    {
        u8* bytes = reinterpret_cast<u8*>(&cpuRegs);
        // Neighbours differ by 7 (3, 10, 17, ...), and since 7 is odd the sequence repeats only
        // after 256 bytes, so a shifted copy of less than that shows as well.
        for (size_t i = 0; i < sizeof(cpuRegs); ++i)
            bytes[i] = static_cast<u8>(i * 7 + 3);
    }

    EeCpuRegisters saved;
};

TEST_F(GuestExceptions, AddressFaultMessagesPrintTheAddressInLowerCaseWithoutPadding)
{
    struct Case {
        const char* why;
        bool tlbMiss;
        u32 address;
        bool onWrite;
        const wchar_t* message;
    };
    const Case cases[] = {
        {"TLB miss on a store", true, 0x1234abcd, true, L"TLB Miss, addr=0x1234abcd [store]"},
        {"TLB miss on a load", true, 0xdeadbeef, false, L"TLB Miss, addr=0xdeadbeef [load]"},
        {"short address stays unpadded", false, 0x80, false, L"Address error, addr=0x80 [load]"},
        {"address zero", false, 0, true, L"Address error, addr=0x0 [store]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Held through the common base, so one set of checks serves both classes.
        std::unique_ptr<R5900Exception::BaseAddressError> fault;
        if (c.tlbMiss)
            fault = std::make_unique<R5900Exception::TLBMiss>(c.address, c.onWrite);
        else
            fault = std::make_unique<R5900Exception::AddressError>(c.address, c.onWrite);
        EXPECT_EQ(fault->MessageText(), c.message);
        EXPECT_EQ(fault->Address(), c.address);
        EXPECT_EQ(fault->OnWrite(), c.onWrite);
    }
}

TEST_F(GuestExceptions, MessageWithPcUsesTheLivePcWhileTheSnapshotKeepsTheFaultingOne)
{
    cpuRegs.pc = 0xbfc00010;
    const R5900Exception::TLBMiss miss(0xdead, false);

    // Moving the pc after construction separates the two sources: the text must show 00001ABC,
    // padded to eight upper-case digits, while the snapshot still says 0xbfc00010.
    cpuRegs.pc = 0x1abc;
    EXPECT_EQ(miss.MessageWithPc(), L"(EE pc:00001ABC) TLB Miss, addr=0xdead [load]");
    EXPECT_EQ(miss.SnapshotPc(), 0xbfc00010u);

    // A second change shows that the text is built at each call and not kept from the first.
    cpuRegs.pc = 0x8000fa0c;
    EXPECT_EQ(miss.MessageWithPc(), L"(EE pc:8000FA0C) TLB Miss, addr=0xdead [load]");
}

TEST_F(GuestExceptions, SnapshotIsTheWholeRegisterFileAtConstruction)
{
    fillPattern();
    const EeCpuRegisters atFault = cpuRegs;
    const R5900Exception::AddressError fault(0x100001, true);
    // Overwrites all the live bytes, so a snapshot that merely referred to cpuRegs would no longer
    // match.
    std::memset(&cpuRegs, 0xff, sizeof(cpuRegs));

    EXPECT_EQ(std::memcmp(&fault.Snapshot(), &atFault, sizeof(atFault)), 0);
}

TEST_F(GuestExceptions, DelaySlotFlagIsAnyNonZeroInDelaySlotWord)
{
    struct Case {
        const char* why;
        u32 inDelaySlot;
        u32 wordAfterSa;
        bool expected;
    };
    // The values 2 and 0x80000000 catch a test of the lowest bit or a narrowed copy of the word;
    // the last row catches a read of the neighbouring word.
    const Case cases[] = {
        {"zero is outside a delay slot", 0, 0, false},
        {"one is inside", 1, 0, true},
        {"any other value is inside too", 2, 0, true},
        {"only the top bit set", 0x80000000, 0, true},
        {"the reserved word after SA does not count", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        cpuRegs.inDelaySlot = c.inDelaySlot;
        cpuRegs.reserved2a4 = c.wordAfterSa;
        const R5900Exception::TLBMiss miss(0x4000, false);
        cpuRegs.inDelaySlot = c.expected ? 0 : 1; // the live value must not be consulted
        EXPECT_EQ(miss.SnapshotDelaySlot(), c.expected);
    }
}

// Copies and throws through the base pointer, as code that does not know the concrete class would.
// The unique_ptr takes ownership of what MakeCopy returns.
template <typename Fault> void expectCopyRethrowsAs(const Fault& original)
{
    std::unique_ptr<Exception::Ps2Generic> copy(original.MakeCopy());
    ASSERT_NE(copy, nullptr);
    // Without this flag a ThrowCopy that threw nothing would skip the checks and pass.
    bool caught = false;
    try {
        copy->ThrowCopy();
    } catch (const Fault& thrown) {
        caught = true;
        // The handler would also accept a class derived from Fault, so the exact type is compared.
        EXPECT_EQ(typeid(thrown), typeid(Fault));
        EXPECT_EQ(thrown.MessageText(), original.MessageText());
        EXPECT_EQ(thrown.Address(), original.Address());
        EXPECT_EQ(thrown.OnWrite(), original.OnWrite());
        EXPECT_EQ(std::memcmp(&thrown.Snapshot(), &original.Snapshot(), sizeof(EeCpuRegisters)), 0);
    }
    EXPECT_TRUE(caught);
}

TEST_F(GuestExceptions, CopiesRethrowAsTheirOwnClassWithAllFields)
{
    fillPattern();
    {
        SCOPED_TRACE("TLBMiss");
        expectCopyRethrowsAs(R5900Exception::TLBMiss(0x70004000, true));
    }
    // Gives the second fault a register file that differs from the first one's.
    cpuRegs.pc = 0x00100008;
    {
        SCOPED_TRACE("AddressError");
        expectCopyRethrowsAs(R5900Exception::AddressError(0x123, false));
    }
}

TEST_F(GuestExceptions, HostFailureHandlersLetGuestFaultsPass)
{
    // The host handler sits in the inner try and gets the first chance; a fault reaches the outer
    // handlers only if that one does not match. The returned text names the handler that caught
    // it.
    auto throwAndClassify = [](auto raise) {
        try {
            try {
                raise();
            } catch (const Exception::BaseException&) {
                return "host handler";
            }
        } catch (const BaseR5900Exception&) {
            return "guest handler";
        } catch (const Exception::ExitCpuExecute&) {
            return "stop handler";
        }
        return "nothing thrown";
    };

    EXPECT_STREQ(throwAndClassify([] { throw R5900Exception::TLBMiss(0x10, false); }), "guest handler");
    EXPECT_STREQ(throwAndClassify([] { throw R5900Exception::AddressError(0x11, true); }), "guest handler");
    EXPECT_STREQ(throwAndClassify([] { throw Exception::ExitCpuExecute(); }), "stop handler");
}

} // namespace
