// What path 1 receives, span by span, while an instance lives: the VU1 engines' tests compare the
// bytes their XGKICKs send.
#pragma once

#include <vector>

#include "core/TestRecording.h"
#include "core/gs/GifUnit.h"
#include "core/gs/GsRing.h"

struct PathOneSpans {
    PathOneSpans()
    {
        TestRecording::enabled = true;
        // What an earlier run left in the ring (a VU1-thread packet's notice) would hold back
        // the packets behind it.
        GsRingTap::dropUnconsumed();
        gifUnit.ResetState(false);
        GsRingTap::inspector = [this](u32 path, const u8* bytes, u32 size) {
            if (path == 0 && size) seen.emplace_back(bytes, bytes + size);
        };
    }
    ~PathOneSpans()
    {
        GsRingTap::inspector = nullptr;
        GsRingTap::dropUnconsumed();
        gifUnit.ResetState(false);
        TestRecording::enabled = false;
    }
    std::vector<u8> All()
    {
        GsRingTap::consume();
        std::vector<u8> all;
        for (const std::vector<u8>& span : seen)
            all.insert(all.end(), span.begin(), span.end());
        return all;
    }
    std::vector<std::vector<u8>> seen;
};
