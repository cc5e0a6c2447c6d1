// The parallel MMI instructions. They are not built yet: each behaves as the MMI class's
// unknown row.
#include "core/ee/Interpreter/EeInterpOps.h"

namespace EeInterp
{

void PLZCW()
{
    MMI_Unknown();
}
void PMFHL()
{
    MMI_Unknown();
}
void PMTHL()
{
    MMI_Unknown();
}
void PSLLH()
{
    MMI_Unknown();
}
void PSRLH()
{
    MMI_Unknown();
}
void PSRAH()
{
    MMI_Unknown();
}
void PSLLW()
{
    MMI_Unknown();
}
void PSRLW()
{
    MMI_Unknown();
}
void PSRAW()
{
    MMI_Unknown();
}
void PADDW()
{
    MMI_Unknown();
}
void PSUBW()
{
    MMI_Unknown();
}
void PCGTW()
{
    MMI_Unknown();
}
void PMAXW()
{
    MMI_Unknown();
}
void PADDH()
{
    MMI_Unknown();
}
void PSUBH()
{
    MMI_Unknown();
}
void PCGTH()
{
    MMI_Unknown();
}
void PMAXH()
{
    MMI_Unknown();
}
void PADDB()
{
    MMI_Unknown();
}
void PSUBB()
{
    MMI_Unknown();
}
void PCGTB()
{
    MMI_Unknown();
}
void PADDSW()
{
    MMI_Unknown();
}
void PSUBSW()
{
    MMI_Unknown();
}
void PEXTLW()
{
    MMI_Unknown();
}
void PPACW()
{
    MMI_Unknown();
}
void PADDSH()
{
    MMI_Unknown();
}
void PSUBSH()
{
    MMI_Unknown();
}
void PEXTLH()
{
    MMI_Unknown();
}
void PPACH()
{
    MMI_Unknown();
}
void PADDSB()
{
    MMI_Unknown();
}
void PSUBSB()
{
    MMI_Unknown();
}
void PEXTLB()
{
    MMI_Unknown();
}
void PPACB()
{
    MMI_Unknown();
}
void PEXT5()
{
    MMI_Unknown();
}
void PPAC5()
{
    MMI_Unknown();
}
void PABSW()
{
    MMI_Unknown();
}
void PCEQW()
{
    MMI_Unknown();
}
void PMINW()
{
    MMI_Unknown();
}
void PADSBH()
{
    MMI_Unknown();
}
void PABSH()
{
    MMI_Unknown();
}
void PCEQH()
{
    MMI_Unknown();
}
void PMINH()
{
    MMI_Unknown();
}
void PCEQB()
{
    MMI_Unknown();
}
void PADDUW()
{
    MMI_Unknown();
}
void PSUBUW()
{
    MMI_Unknown();
}
void PEXTUW()
{
    MMI_Unknown();
}
void PADDUH()
{
    MMI_Unknown();
}
void PSUBUH()
{
    MMI_Unknown();
}
void PEXTUH()
{
    MMI_Unknown();
}
void PADDUB()
{
    MMI_Unknown();
}
void PSUBUB()
{
    MMI_Unknown();
}
void PEXTUB()
{
    MMI_Unknown();
}
void QFSRV()
{
    MMI_Unknown();
}
void PMADDW()
{
    MMI_Unknown();
}
void PSLLVW()
{
    MMI_Unknown();
}
void PSRLVW()
{
    MMI_Unknown();
}
void PMSUBW()
{
    MMI_Unknown();
}
void PMFHI()
{
    MMI_Unknown();
}
void PMFLO()
{
    MMI_Unknown();
}
void PINTH()
{
    MMI_Unknown();
}
void PMULTW()
{
    MMI_Unknown();
}
void PDIVW()
{
    MMI_Unknown();
}
void PCPYLD()
{
    MMI_Unknown();
}
void PMADDH()
{
    MMI_Unknown();
}
void PHMADH()
{
    MMI_Unknown();
}
void PAND()
{
    MMI_Unknown();
}
void PXOR()
{
    MMI_Unknown();
}
void PMSUBH()
{
    MMI_Unknown();
}
void PHMSBH()
{
    MMI_Unknown();
}
void PEXEH()
{
    MMI_Unknown();
}
void PREVH()
{
    MMI_Unknown();
}
void PMULTH()
{
    MMI_Unknown();
}
void PDIVBW()
{
    MMI_Unknown();
}
void PEXEW()
{
    MMI_Unknown();
}
void PROT3W()
{
    MMI_Unknown();
}
void PMADDUW()
{
    MMI_Unknown();
}
void PSRAVW()
{
    MMI_Unknown();
}
void PMTHI()
{
    MMI_Unknown();
}
void PMTLO()
{
    MMI_Unknown();
}
void PINTEH()
{
    MMI_Unknown();
}
void PMULTUW()
{
    MMI_Unknown();
}
void PDIVUW()
{
    MMI_Unknown();
}
void PCPYUD()
{
    MMI_Unknown();
}
void POR()
{
    MMI_Unknown();
}
void PNOR()
{
    MMI_Unknown();
}
void PEXCH()
{
    MMI_Unknown();
}
void PCPYH()
{
    MMI_Unknown();
}
void PEXCW()
{
    MMI_Unknown();
}

} // namespace EeInterp
