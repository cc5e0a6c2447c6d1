// The host's time for the drive's clock. Its source is built with a 64-bit time_t, so it
// includes no toolkit header.
#pragma once

#include <cstdint>

// Seconds since 1970; settable by tests.
extern int64_t (*cdvdHostTime)();

struct CdvdHostClock {
    uint8_t second, minute;   // local time
    uint8_t hour, day, month; // UTC+9, month 1-12
    uint8_t year;             // (UTC+9 year + 48) mod 256
};
CdvdHostClock cdvdReadHostClock();
