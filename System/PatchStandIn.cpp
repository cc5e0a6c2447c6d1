// Stand-in for the patch engine: records the places it was asked to apply.
#include "System/CoreThread.h"

std::vector<int> patchesAppliedPlaces;
std::vector<int> cheatsAppliedPlaces;

void patchesApply(int place)
{
    patchesAppliedPlaces.push_back(place);
}

void cheatsApply(int place)
{
    cheatsAppliedPlaces.push_back(place);
}
