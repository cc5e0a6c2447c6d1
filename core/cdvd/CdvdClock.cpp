/*
 * Reads the host time once through the replaceable cdvdHostTime and splits it into the drive
 * clock's fields, so that they all describe the same moment.
 */
#include "core/cdvd/CdvdClock.h"

#include <ctime>

static_assert(sizeof(time_t) == 8, "the clock must go on past 2038");

namespace
{
int64_t hostNow()
{
    return static_cast<int64_t>(std::time(nullptr));
}
} // namespace

int64_t (*cdvdHostTime)() = hostNow;

CdvdHostClock cdvdReadHostClock()
{
    const time_t now = static_cast<time_t>(cdvdHostTime());
    const time_t japan = now + 32400;
    struct tm local = {}, east = {};
    localtime_r(&now, &local);
    gmtime_r(&japan, &east);
    CdvdHostClock c;
    c.second = static_cast<uint8_t>(local.tm_sec);
    c.minute = static_cast<uint8_t>(local.tm_min);
    c.hour = static_cast<uint8_t>(east.tm_hour);
    c.day = static_cast<uint8_t>(east.tm_mday);
    c.month = static_cast<uint8_t>(east.tm_mon + 1);
    // Wraps into a byte: 2024 + 48 = 2072, which is 24 mod 256.
    c.year = static_cast<uint8_t>((east.tm_year + 1900 + 48) % 256);
    return c;
}
