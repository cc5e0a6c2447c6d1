#include "x86/microVU/MicroVuUpper.h"

void mVU_upperNOP(MicroVuUnit&, int) {}

namespace
{
template <int Row> void mvuUpperFdDispatch(MicroVuUnit& unit, int pass)
{
    mvuUpperFdTable[Row][(unit.code >> 6) & 31](unit, pass);
}

constexpr std::array<MvuTranslator, 64> buildUpper()
{
    std::array<MvuTranslator, 64> t = mvuUnknownTable<64>();
    t[0x3C] = mvuUpperFdDispatch<0>;
    t[0x3D] = mvuUpperFdDispatch<1>;
    t[0x3E] = mvuUpperFdDispatch<2>;
    t[0x3F] = mvuUpperFdDispatch<3>;
    return t;
}

constexpr std::array<std::array<MvuTranslator, 32>, 4> buildFd()
{
    std::array<std::array<MvuTranslator, 32>, 4> t = mvuUnknownRows<4, 32>();
    t[3][11] = mVU_upperNOP;
    return t;
}
} // namespace

const std::array<MvuTranslator, 64> mvuUpperTable = buildUpper();
const std::array<std::array<MvuTranslator, 32>, 4> mvuUpperFdTable = buildFd();
