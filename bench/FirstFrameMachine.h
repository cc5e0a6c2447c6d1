// The first-frame program's machine as the benches run it: the program as the BIOS image, the
// interpreters with a fake frame clock (the frame limiter never sleeps), the project's plugins.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "System/CorePlugins.h"
#include "SystemBase/McdComponent.h"
#include "core/ee/EeCpuProvider.h"
#include "core/ee/EeVsync.h"
#include "core/iop/IopCore.h"
#include "core/memory/VmMemory.h"
#include "gui/FileMcd.h"
#include "tests/core/TestBios.h"
#include "tests/core/ee/FakeFrameClock.h"
#include "tests/integration/FirstFrameImage.h"
#include "VuTransformKernel.h"

// The busy ending (bench/FirstFrameBusy.S): its code at image 0x380000, its block at 0x300000 (the
// two streams' quadword counts and the fields to run, then the streams).
inline const size_t busyBlock = 0x300000;
inline const size_t busyCode = 0x380000;
inline const u32 busyBatches = 12;
inline const u32 busyBatchVertices = 256;
inline const u32 busyPassesPerField = 8;
// VU1 memory: the batch's vertices from 0, the GIF tag at 512, the transformed vertices after it,
// the matrix at 1000.
inline const u32 busyTagQuadword = 512;
inline const u32 busyMatrixQuadword = 1000;
// PACKED, one XYZ2 per vertex, the batch's end.
inline const u32 busyGifTag[4] = {0x8000 | busyBatchVertices, 0x10000000, 0x5, 0};

// The VU1 program: the registers the transform loop reads, the loop, the kick of the batch.
inline std::vector<VuAsm::Pair> busyVuProgram()
{
    using namespace VuAsm;
    const u32 nop = upper("NOP");
    std::vector<Pair> p = {
        pair(lower("IADDIU", {0, 1, 0, 0, 0}), nop),
        pair(lower("IADDIU", {0, 2, 0, 0, s32(busyTagQuadword + 1)}), nop),
        pair(lower("IADDIU", {0, 3, 0, 0, s32(busyBatchVertices)}), nop),
        pair(lower("IADDIU", {0, 4, 0, 0, 511}), nop),
        pair(lower("IADDIU", {0, 5, 0, 0, 512}), nop),
        pair(lower("IADDIU", {0, 6, 0, 0, s32(busyTagQuadword)}), nop),
    };
    for (u32 c = 0; c < 4; ++c)
        p.push_back(pair(lower("LQ", {XYZW, 4 + c, 0, 0, s32(busyMatrixQuadword + c)}), nop));
    for (const Pair& loop : vuTransformLoop())
        p.push_back(loop);
    p.push_back(pair(lower("XGKICK", {0, 0, 6}), nop));
    p.push_back(pair(lowerNop(), nop, eBit));
    p.push_back(pair(lowerNop(), nop));
    return p;
}

inline void padToQuadword(std::vector<u32>& w)
{
    while (w.size() % 4)
        w.push_back(0); // NOP
}

// Once: the program, its GIF tag and the matrix.
inline std::vector<u32> busySetupStream()
{
    const std::vector<VuAsm::Pair> program = busyVuProgram();
    std::vector<u32> w = {0x01000101,                              // STCYCL: CL 1, WL 1
                          0x4a000000 | u32(program.size()) << 16}; // MPG at 0, the code 64-bit aligned
    for (const VuAsm::Pair& p : program) {
        w.push_back(p.lower);
        w.push_back(p.upper);
    }
    w.push_back(0x6c010000 | busyTagQuadword); // UNPACK V4-32, one vector
    w.insert(w.end(), busyGifTag, busyGifTag + 4);
    w.push_back(0x6c040000 | busyMatrixQuadword); // UNPACK V4-32, four vectors
    for (const auto& column : vuTransformMatrix)
        for (float f : column)
            w.push_back(floatBits(f));
    padToQuadword(w);
    return w;
}

// Each field: per batch, the end of the last batch's program, the vertices, the start.
inline std::vector<u32> busyFieldStream()
{
    std::vector<u32> w;
    for (u32 b = 0; b < busyBatches; ++b) {
        w.insert(w.end(), {0x10000000, 0, 0,
                           0x6c000000 | (busyBatchVertices & 0xff) << 16}); // FLUSHE, UNPACK V4-32 at 0
        for (u32 v = 0; v < busyBatchVertices; ++v)
            for (int lane = 0; lane < 4; ++lane)
                w.push_back(floatBits(vuTransformInput(v, lane)));
        w.push_back(0x14000000); // MSCAL 0
        padToQuadword(w);
    }
    return w;
}

// The program with its final spin replaced by a jump to the busy ending, which runs the given
// fields; nothing when a file is missing.
inline std::vector<u8> firstFrameBusyImage(u32 fields)
{
    std::vector<u8> image = firstFrameImage(LUDRA_FIRST_FRAME_IMAGE);
    const u32 spin = firstFrameSymbolOffset(LUDRA_FIRST_FRAME_SYMBOLS, "ee_done");
    std::FILE* in = std::fopen(LUDRA_FIRST_FRAME_BUSY_IMAGE, "rb");
    if (image.empty() || !spin || !in) {
        if (in) std::fclose(in);
        return {};
    }
    const size_t read = std::fread(&image[busyCode], 1, image.size() - busyCode, in);
    std::fclose(in);
    if (!read) return {};
    const u32 jump =
        0x08000000u | ((0xbfc00000u + u32(busyCode)) >> 2 & 0x03ffffffu); // J, the nop after it stays
    std::memcpy(&image[spin], &jump, 4);
    const std::vector<u32> setup = busySetupStream();
    const std::vector<u32> field = busyFieldStream();
    const u32 header[4] = {u32(setup.size() / 4), u32(field.size() / 4), fields, 0};
    std::memcpy(&image[busyBlock], header, 16);
    std::memcpy(&image[busyBlock + 16], setup.data(), 4 * setup.size());
    std::memcpy(&image[busyBlock + 16 + 4 * setup.size()], field.data(), 4 * field.size());
    return image;
}

// Writes the image (the program as it is when empty) to biosPath as the BIOS to use; false (with
// the reason printed) when the program's image cannot be read or written.
inline bool writeFirstFrameBios(const std::string& biosPath, std::vector<u8> image = {})
{
    if (image.empty()) image = firstFrameImage(LUDRA_FIRST_FRAME_IMAGE);
    if (image.empty()) {
        std::fprintf(stderr, "cannot read %s\n", LUDRA_FIRST_FRAME_IMAGE);
        return false;
    }
    std::FILE* out = std::fopen(biosPath.c_str(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
    if (std::fclose(out) != 0 || !written) return false;
    testBiosUse(biosPath);
    return true;
}

// The program as the BIOS to use, and guest memory reserved.
inline bool useFirstFrameBios(const std::string& biosPath)
{
    if (!writeFirstFrameBios(biosPath)) return false;
    sysGetVmMemory().ReserveAll();
    return true;
}

// The interpreters, the EE's through a copy whose run loop the bench supplies.
inline void useFirstFrameEngines(EeCpuProvider& cpu, void (*runLoop)())
{
    coreConfig.FastBoot = false;
    eeFrameLimitClock = FakeFrameClock::clock;
    cpu = eeInterpreterCpu;
    cpu.RunLoop = runLoop;
    eeCpu = &cpu;
    iopCpu = &iopInterpreterCpu;
}

// The project's seven plugins, loaded into the manager, which becomes the one in use.
inline void loadProjectPlugins(SysCorePlugins& plugins)
{
    // The card files' component; without the settings' hooks no slot holds a card.
    mcdComponentLibrary = &fileMcdLibrary;
    const char* files[PluginId_Count] = {"ludra-gs",  "ludra-pad", "ludra-spu2", "ludra-cdvd",
                                         "ludra-usb", "ludra-fw",  "ludra-dev9"};
    wxString names[PluginId_Count];
    for (int i = 0; i < PluginId_Count; ++i)
        names[i] = wxString::FromUTF8(LUDRA_PLUGIN_DIR "/") + wxString::FromUTF8(files[i]) + L".so";
    plugins.Load(names);
    SetCorePlugins(&plugins);
}
