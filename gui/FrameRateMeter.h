// Stand-in for the frame-rate meter, the least the per-vsync work needs: stamps, a reset, and a
// rate that tests set.
#pragma once

class FrameRateMeter
{
public:
    void Reset()
    {
        stamps = 0;
        ++resets;
    }
    void AddStamp() { ++stamps; }
    double GetRate() const { return rate; }

    double rate = 0.0;
    int stamps = 0;
    int resets = 0;
};
