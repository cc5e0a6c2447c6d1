// The names of the IOP registers for trace lines: the exact names, the rules for the counter,
// USB, SPU2, FireWire and SIO2 ranges, and no name elsewhere.
#include <gtest/gtest.h>

#include <string>

#include "core/iop/IopHw.h"

namespace
{

// Looks up a table of IOP register addresses and compares each name with the expected text, or
// expects null where there is none. Single registers come first, then the counters, the ends of
// the device ranges, and addresses that have no name.
TEST(IopHwRegName, NamesByAddressAndByRange)
{
    struct Case {
        u32 address;
        const char* name; // null: none
    };
    // In a counter block, offset 0 is the count, 4 the mode and 8 the target, while 0xc is
    // invalid: 0x1f801128 is a target and 0x1f80112c is not.
    const Case cases[] = {
        {0x1f801000, "SSBUS spd_addr"},
        {0x1f801048, "SIO_MODE+CTRL"},
        {0x1f801070, "IREG"},
        {0x1f80107a, "ICTRL_hi"},
        {0x1f8010c6, "[SPU]DMA4 BCR_count"},
        {0x1f80146e, "DEV9_R_REV/DATA"},
        {0x1f801576, "DMA ICR2_hi"},
        {0x1f801803, "CDROM DATA3"},
        {0x1f801814, "PS1 GPU STATUS"},
        {0x1f80380c, "STDOUT"},
        {0x1f808280, "SIO2 INTR"},
        {0x1f801100, "CNT16_COUNT"},
        {0x1f801114, "CNT16_MODE"},
        {0x1f801128, "CNT16_TARGET"},
        {0x1f80112c, "Invalid Counter"},
        {0x1f801480, "CNT32_COUNT"},
        {0x1f801492, "CNT32_COUNT_hi"},
        {0x1f8014a4, "CNT32_MODE"},
        {0x1f801488, "CNT32_TARGET"},
        {0x1f80149a, "CNT32_TARGET_hi"},
        {0x1f8014ac, "Invalid Counter"},
        {0x1f801600, "USB"},
        {0x1f8016ff, "USB"},
        {0x1f801c00, "SPU2"},
        {0x1f801dff, "SPU2"},
        {0x1f808400, "FW"},
        {0x1f808550, "FW"},
        {0x1f808200, "SIO2 param"},
        {0x1f80823f, "SIO2 param"},
        {0x1f808240, "SIO2 send"},
        {0x1f80825f, "SIO2 send"},
        {0x1f801130, nullptr},
        {0x1f801700, nullptr},
        {0x1f808551, nullptr},
        {0x1f801002, nullptr},
        {0x1f800000, nullptr},
    };
    for (const Case& c : cases) {
        const char* name = iopHwRegName(c.address);
        // Names are compared as text, not as pointers. The message is built only on failure, so a
        // null name is not streamed.
        if (c.name)
            EXPECT_STREQ(name, c.name) << std::hex << c.address;
        else
            EXPECT_EQ(name, nullptr) << std::hex << c.address << " " << name;
    }
}

} // namespace
