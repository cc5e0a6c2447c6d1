// The "first frame" program's BIOS image as the test and the benchmark run it: the assembled
// program in a 4 MB image, with the IPU's stream from the test encoder in its stream block.
#pragma once

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "IpuEncoder.h"
#include "tests/core/vu/VuAssembler.h"

inline const size_t ipuStreamBlock = 0x3000; // its quadword count, then the stream from 0x3010
inline const u32 ipuOutput = 0x90000;

// The IPU's picture: three intra macroblocks of flat blocks, each row the DC differences of the
// four luma blocks and the two chroma blocks; the DC predictors carry from block to block and,
// with address increments of 1, from one macroblock to the next.
inline const int ipuDiffs[3][6] = {{16, 0, -8, 8, 0, 0}, {-16, 0, 0, 32, 0, 0}, {0, -32, 16, 0, 0, 0}};

inline std::vector<u8> ipuStream()
{
    MpegWriter w;
    for (int m = 0; m < 3; ++m) {
        if (m) w.increment(1);
        w.intraType(false);
        for (int k = 1; k <= 6; ++k)
            w.flatIntraBlock(k, ipuDiffs[m][k - 1]);
    }
    w.startCode(0xb3);
    return w.bytes(2);
}

inline const size_t vif1StreamBlock = 0x4000; // its quadword count, then the stream from 0x4010

// VU1's data: A0 and A1 (floats, by UNPACK V4-32 at 0 and 1, with the GIF tag at 2), B0 and B1
// (16-bit integers in x and y, the row's 0.5 and 0.25 in z and w, by a masked UNPACK V2-16 at 3
// and 4). The program puts A0 + float(B0) and A1 + float(B1) at 3 and 4 and XGKICKs from 2.
inline const float vuA[2][4] = {{1.5f, 2.0f, -3.0f, 10.0f}, {-0.75f, 100.0f, 4.0f, 0.5f}};
inline const s16 vuB[2][2] = {{5, -7}, {-1, 12}};
inline const float vuRow[4] = {0.0f, 0.0f, 0.5f, 0.25f};
inline const u32 vuGifTag[4] = {0x00008002, 0x10000000, 0x1, 0}; // PACKED, 2 loops of RGBAQ, end

inline u32 floatBits(float f)
{
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

inline std::vector<u32> vif1Stream()
{
    using namespace VuAsm;
    const Pair program[] = {
        pair(lower("LQ", {XYZW, 1, 0, 0, 0}), upper("NOP")),
        pair(lower("LQ", {XYZW, 2, 0, 0, 1}), upper("NOP")),
        pair(lower("LQ", {XYZW, 3, 0, 0, 3}), upper("NOP")),
        pair(lower("LQ", {XYZW, 4, 0, 0, 4}), upper("NOP")),
        pair(lowerNop(), upper("ITOF0", {XY, 3, 3})),
        pair(lowerNop(), upper("ITOF0", {XY, 4, 4})),
        pair(lowerNop(), upper("ADD", {XYZW, 3, 1, 5})),
        pair(lowerNop(), upper("ADD", {XYZW, 4, 2, 6})),
        pair(lower("SQ", {XYZW, 0, 5, 0, 3}), upper("NOP")),
        pair(lower("SQ", {XYZW, 0, 6, 0, 4}), upper("NOP")),
        pair(lower("IADDIU", {0, 1, 0, 0, 2}), upper("NOP")),
        pair(lower("XGKICK", {0, 0, 1}), upper("NOP")),
        pair(lowerNop(), upper("NOP"), eBit),
        pair(lowerNop(), upper("NOP")),
    };
    const u32 pairs = sizeof(program) / sizeof(program[0]);
    std::vector<u32> w = {0x01000101,                // STCYCL: CL 1, WL 1
                          0x4a000000 | pairs << 16}; // MPG at 0, the code 64-bit aligned
    for (const Pair& p : program) {
        w.push_back(p.lower);
        w.push_back(p.upper);
    }
    w.push_back(0x6c030000); // UNPACK V4-32, 3 vectors at 0
    for (const auto& a : vuA)
        for (float f : a)
            w.push_back(floatBits(f));
    w.insert(w.end(), vuGifTag, vuGifTag + 4);
    w.push_back(0x20000000); // STMASK: x and y from the data, z and w from the row
    w.push_back(0x50505050);
    w.push_back(0x30000000); // STROW
    for (float f : vuRow)
        w.push_back(floatBits(f));
    w.push_back(0x75020003); // UNPACK V2-16 masked, 2 vectors at 3
    for (const auto& b : vuB)
        w.push_back(u32(u16(b[0])) | u32(u16(b[1])) << 16);
    w.push_back(0x14000000); // MSCAL 0
    w.push_back(0x10000000); // FLUSHE
    while (w.size() % 4)
        w.push_back(0); // NOP
    return w;
}

inline const size_t vif0StreamBlock = 0x5000;
inline const u32 cop2Output = 0x8e000;

// VU0's data: C0 and C1 (floats, by UNPACK V4-32 at 0 and 1); its program puts C0 * C1 at 2 and
// leaves it in VF03; the EE adds that VF03 to the quadword it loads from VU0 memory.
inline const float vuC[2][4] = {{1.5f, -2.0f, 0.25f, 3.0f}, {2.0f, 2.5f, 8.0f, -1.5f}};

inline std::vector<u32> vif0Stream()
{
    using namespace VuAsm;
    const Pair program[] = {
        pair(lower("LQ", {XYZW, 1, 0, 0, 0}), upper("NOP")),
        pair(lower("LQ", {XYZW, 2, 0, 0, 1}), upper("NOP")),
        pair(lowerNop(), upper("MUL", {XYZW, 2, 1, 3})),
        pair(lower("SQ", {XYZW, 0, 3, 0, 2}), upper("NOP")),
        pair(lowerNop(), upper("NOP"), eBit),
        pair(lowerNop(), upper("NOP")),
    };
    const u32 pairs = sizeof(program) / sizeof(program[0]);
    std::vector<u32> w = {0x01000101, 0x4a000000 | pairs << 16}; // STCYCL 1/1, MPG at 0
    for (const Pair& p : program) {
        w.push_back(p.lower);
        w.push_back(p.upper);
    }
    w.push_back(0x6c020000); // UNPACK V4-32, 2 vectors at 0
    for (const auto& c : vuC)
        for (float f : c)
            w.push_back(floatBits(f));
    w.push_back(0x14000000); // MSCAL 0
    w.push_back(0x10000000); // FLUSHE
    while (w.size() % 4)
        w.push_back(0);
    return w;
}

// VU0's product, field by field, and what the EE's COP2 sequence makes of it.
inline std::vector<float> vu0Product()
{
    std::vector<float> p;
    for (int i = 0; i < 4; ++i)
        p.push_back(vuC[0][i] * vuC[1][i]);
    return p;
}

// The path-1 packet the VU1 program sends, worked out here.
inline std::vector<u8> vu1Packet()
{
    std::vector<u32> w(vuGifTag, vuGifTag + 4);
    for (int v = 0; v < 2; ++v)
        for (int i = 0; i < 4; ++i)
            w.push_back(floatBits(vuA[v][i] + (i < 2 ? float(vuB[v][i]) : vuRow[i])));
    std::vector<u8> bytes(4 * w.size());
    std::memcpy(bytes.data(), w.data(), bytes.size());
    return bytes;
}

// The image offset of a symbol of the program, from the symbol list the assembler's nm wrote beside
// it (the program is linked at 0x00100000); 0 when the list or the symbol is missing.
inline u32 firstFrameSymbolOffset(const char* symbolsPath, const char* symbol)
{
    std::FILE* in = std::fopen(symbolsPath, "r");
    if (!in) return 0;
    u32 offset = 0;
    char type;
    char name[128];
    unsigned value;
    while (std::fscanf(in, "%x %c %127s", &value, &type, name) == 3)
        if (std::strcmp(name, symbol) == 0) offset = value - 0x00100000u;
    std::fclose(in);
    return offset;
}

// The image, or nothing when the program cannot be read.
inline std::vector<u8> firstFrameImage(const char* programPath)
{
    std::FILE* in = std::fopen(programPath, "rb");
    if (!in) return {};
    std::vector<u8> image(0x400000);
    const size_t read = std::fread(image.data(), 1, image.size(), in);
    std::fclose(in);
    const std::vector<u8> stream = ipuStream();
    if (read <= ipuStreamBlock || stream.size() > 0x1000 - 0x10) return {};
    const u32 quadwords = u32(stream.size() / 16);
    std::memcpy(&image[ipuStreamBlock], &quadwords, 4);
    std::memcpy(&image[ipuStreamBlock + 0x10], stream.data(), stream.size());
    for (const auto& [block, vif] :
         {std::make_pair(vif1StreamBlock, vif1Stream()), std::make_pair(vif0StreamBlock, vif0Stream())}) {
        const u32 vifQuadwords = u32(vif.size() / 4);
        std::memcpy(&image[block], &vifQuadwords, 4);
        std::memcpy(&image[block + 0x10], vif.data(), 4 * vif.size());
    }
    return image;
}
