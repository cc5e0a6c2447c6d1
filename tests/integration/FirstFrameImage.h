// The "first frame" program's BIOS image as the test and the benchmark run it: the assembled
// program in a 4 MB image, with the IPU's stream from the test encoder in its stream block.
#pragma once

#include <cstdio>
#include <cstring>
#include <vector>

#include "IpuEncoder.h"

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
    return image;
}
