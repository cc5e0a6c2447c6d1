#include <algorithm>
#include <iterator>

#include "core/iop/IopHw.h"

namespace
{

struct RegName {
    u32 address;
    const char* name;
};

// In address order, for the binary search.
// clang-format off
const RegName regNames[] = {
    {0x1f801000, "SSBUS spd_addr"},     {0x1f801004, "SSBUS pio_addr"},     {0x1f801008, "SSBUS spd_delay"},
    {0x1f80100c, "SSBUS dev1_delay"},   {0x1f801010, "SSBUS rom_delay"},    {0x1f801014, "SSBUS spu_delay"},
    {0x1f801018, "SSBUS dev5_delay"},   {0x1f80101c, "SSBUS pio_delay"},    {0x1f801020, "SSBUS com_delay"},
    {0x1f801040, "SIO"},                {0x1f801044, "SIO STAT"},           {0x1f801048, "SIO_MODE+CTRL"},
    {0x1f80104a, "SIO CTRL"},           {0x1f80104e, "SIO BAUD"},           {0x1f801060, "RAM_SIZE"},
    {0x1f801070, "IREG"},               {0x1f801072, "IREG_hi"},            {0x1f801074, "IMASK"},
    {0x1f801076, "IMASK_hi"},           {0x1f801078, "ICTRL"},              {0x1f80107a, "ICTRL_hi"},
    {0x1f8010a0, "DMA2 MADR"},          {0x1f8010a4, "DMA2 BCR"},           {0x1f8010a6, "DMA2 BCR_count"},
    {0x1f8010a8, "DMA2 CHCR"},          {0x1f8010ac, "DMA2 TADR"},          {0x1f8010b0, "DMA3 MADR"},
    {0x1f8010b4, "DMA3 BCR"},           {0x1f8010b6, "DMA3 BCR_count"},     {0x1f8010b8, "DMA3 CHCR"},
    {0x1f8010bc, "DMA3 TADR"},          {0x1f8010c0, "[SPU]DMA4 MADR"},     {0x1f8010c4, "DMA4 BCR"},
    {0x1f8010c6, "[SPU]DMA4 BCR_count"},{0x1f8010c8, "[SPU]DMA4 CHCR"},     {0x1f8010cc, "[SPU]DMA4 TADR"},
    {0x1f8010f0, "DMA PCR"},            {0x1f8010f4, "DMA ICR"},            {0x1f8010f6, "DMA ICR_hi"},
    {0x1f801400, "SSBUS dev1_addr"},    {0x1f801404, "SSBUS spu_addr"},     {0x1f801408, "SSBUS dev5_addr"},
    {0x1f80140c, "SSBUS spu1_addr"},    {0x1f801410, "SSBUS dev9_addr3"},   {0x1f801414, "SSBUS spu1_delay"},
    {0x1f801418, "SSBUS dev9_delay2"},  {0x1f80141c, "SSBUS dev9_delay3"},  {0x1f801420, "SSBUS dev9_delay1"},
    {0x1f801450, "ICFG"},               {0x1f80146e, "DEV9_R_REV/DATA"},    {0x1f8014c0, "RTC_HOLDMODE"},
    {0x1f801500, "[SPU2]DMA7 MADR"},    {0x1f801504, "DMA7 BCR"},           {0x1f801506, "[SPU2]DMA7 BCR_count"},
    {0x1f801508, "[SPU2]DMA7 CHCR"},    {0x1f80150c, "[SPU2]DMA7 TADR"},    {0x1f801520, "DMA9 MADR"},
    {0x1f801524, "DMA9 BCR"},           {0x1f801526, "DMA9 BCR_count"},     {0x1f801528, "DMA9 CHCR"},
    {0x1f80152c, "DMA9 TADR"},          {0x1f801530, "DMA10 MADR"},         {0x1f801534, "DMA10 BCR"},
    {0x1f801536, "DMA10 BCR_count"},    {0x1f801538, "DMA10 CHCR"},         {0x1f80153c, "DMA10 TADR"},
    {0x1f801570, "DMA PCR2"},           {0x1f801574, "DMA ICR2"},           {0x1f801576, "DMA ICR2_hi"},
    {0x1f801800, "CDROM DATA0"},        {0x1f801801, "CDROM DATA1"},        {0x1f801802, "CDROM DATA2"},
    {0x1f801803, "CDROM DATA3"},        {0x1f801810, "PS1 GPU DATA"},       {0x1f801814, "PS1 GPU STATUS"},
    {0x1f80380c, "STDOUT"},             {0x1f808264, "SIO2 FIFO"},          {0x1f808268, "SIO2 CTRL"},
    {0x1f80826c, "SIO2 RECV1"},         {0x1f808270, "SIO2 RECV2"},         {0x1f808274, "SIO2 RECV3"},
    {0x1f808278, "SIO2 8278"},          {0x1f80827c, "SIO2 827C"},          {0x1f808280, "SIO2 INTR"},
};
// clang-format on
static_assert(std::size(regNames) == 84, "84 named registers");

struct RangeName {
    u32 first;
    u32 last;
    const char* name;
};
const RangeName rangeNames[] = {
    {0x1f801600, 0x1f8016ff, "USB"},       {0x1f801c00, 0x1f801dff, "SPU2"},
    {0x1f808400, 0x1f808550, "FW"},        {0x1f808200, 0x1f80823f, "SIO2 param"},
    {0x1f808240, 0x1f80825f, "SIO2 send"},
};

const char* counter16Name(u32 address)
{
    switch (address & 0xf) {
    case 0x0:
        return "CNT16_COUNT";
    case 0x4:
        return "CNT16_MODE";
    case 0x8:
        return "CNT16_TARGET";
    default:
        return "Invalid Counter";
    }
}

const char* counter32Name(u32 address)
{
    switch (address & 0xf) {
    case 0x0:
        return "CNT32_COUNT";
    case 0x2:
        return "CNT32_COUNT_hi";
    case 0x4:
        return "CNT32_MODE";
    case 0x8:
        return "CNT32_TARGET";
    case 0xa:
        return "CNT32_TARGET_hi";
    default:
        return "Invalid Counter";
    }
}

} // namespace

const char* iopHwRegName(u32 address)
{
    if (address >= 0x1f801100 && address <= 0x1f80112f) return counter16Name(address);
    if (address >= 0x1f801480 && address <= 0x1f8014af) return counter32Name(address);
    for (const RangeName& r : rangeNames)
        if (address >= r.first && address <= r.last) return r.name;
    const RegName* end = std::end(regNames);
    const RegName* found = std::lower_bound(std::begin(regNames), end, address,
                                            [](const RegName& r, u32 a) { return r.address < a; });
    return found != end && found->address == address ? found->name : nullptr;
}
