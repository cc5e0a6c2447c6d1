// The savestate loader. Input byte 0 picks the form: 0 loads the BIOS and internal groups from the
// rest as a whole state does (the memory group is raw images and the plugins' sections belong to
// the plugins); 1.. loads one section's freeze routine alone. Every load starts from the state
// the saver wrote of a reset machine (the seed corpus holds it), and a load that succeeds is run
// for a few thousand EE instructions, so that a state that loads but cannot run is found too.
#include <cstdlib>
#include <cstring>

#include "System/SaveState.h"
#include "SystemBase/StateBuffer.h"
#include "Utilities/Exceptions.h"
#include "core/cdvd/CdvdDrive.h"
#include "core/cdvd/PsxCdrom.h"
#include "core/ee/EeCounters.h"
#include "core/ee/EeSaveState.h"
#include "core/gs/GifDma.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsPrivRegs.h"
#include "core/iop/IopCounters.h"
#include "core/iop/Sio.h"
#include "core/ipu/IpuDma.h"
#include "core/ipu/IpuState.h"
#include "core/sif/Sif.h"
#include "core/spr/SprDma.h"
#include "core/vif/VifDma.h"
#include "core/vu/VuCore.h"
#include "fuzz/FuzzMachine.h"

namespace
{
using Section = void (*)(StateBuffer&);
const Section sections[] = {
    eeCpuRegsSectionFreeze,
    eeCyclesSectionFreeze,
    eeCountersFreeze,
    gsFreeze,
    vuMicroRegsSectionFreeze,
    vif0DmaSectionFreeze,
    vif1DmaSectionFreeze,
    sifSectionFreeze,
    ipuSectionFreeze,
    ipuDmaSectionFreeze,
    gifUnitSectionFreeze,
    gifDmaSectionFreeze,
    sprSectionFreeze,
    iopCountersSectionFreeze,
    sioSectionFreeze,
    sio2SectionFreeze,
    psxCdromSectionFreeze,
    cdvdSectionFreeze,
    eeDeci2SectionFreeze,
};
const int sectionCount = int(sizeof(sections) / sizeof(sections[0]));

SafeArray<u8> validState(L"fuzz savestate");

void loadGroups(SafeArray<u8>& bytes)
{
    StateBufferLoader loader(bytes);
    loader.SerializeBios();
    loader.SerializeInternals();
}

void backToValid()
{
    fuzzMachineReset();
    loadGroups(validState);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzMachineReset();
    sstateInstallFrame();
    StateBufferSaver saver(validState);
    saver.SerializeBios();
    saver.SerializeInternals();
    validState.ExactAlloc(saver.GetPosition());
    // The seed: the whole form over the saver's bytes.
    if (const char* seed = std::getenv("LUDRA_FUZZ_WRITE_SEED")) {
        if (std::FILE* f = std::fopen(seed, "wb")) {
            std::fputc(0, f);
            std::fwrite(validState.GetPtr(), 1, validState.GetSizeInBytes(), f);
            std::fclose(f);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int form = data[0];
    if (form > sectionCount) return -1;
    SafeArray<u8> bytes(L"fuzz input");
    bytes.ExactAlloc(int(size - 1));
    if (size > 1) std::memcpy(bytes.GetPtr(), data + 1, size - 1);
    backToValid();
    bool loaded = true;
    try {
        if (form == 0) {
            loadGroups(bytes);
        } else {
            StateBufferLoader loader(bytes);
            sections[form - 1](loader);
            eeStateLoaded();
        }
    } catch (const Exception::BaseException&) {
        loaded = false;
    }
    if (loaded) fuzzRunEe(3000);
    return 0;
}
