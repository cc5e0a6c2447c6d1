/*
 * Supplies a function table whose entries pass their names to a callback, so that a test can see
 * the order of the calls. Creation returns the address of one static instance, and deletion only
 * reports, so repeated create and delete pairs reuse that object. Without a callback the calls
 * still work, but silently.
 */
#include "tests/System/RecordingMcdComponent.h"

namespace RecordingMcd
{
void (*onCall)(const char* entry);
bool refuseNew;
McdSizeInfo sizeInfo = {512, 16, 16384, 0};
} // namespace RecordingMcd

namespace
{
void report(const char* entry)
{
    if (RecordingMcd::onCall) RecordingMcd::onCall(entry);
}

void open(McdComponentApi*, int)
{
    report("McdOpen");
}
void close(McdComponentApi*)
{
    report("McdClose");
}
void getSizeInfo(McdComponentApi*, u32, u32, McdSizeInfo* out)
{
    report("McdGetSizeInfo");
    *out = RecordingMcd::sizeInfo;
}

McdComponentApi makeInstance()
{
    McdComponentApi api = {};
    api.Open = open;
    api.Close = close;
    api.GetSizeInfo = getSizeInfo;
    return api;
}
McdComponentApi instance = makeInstance();

McdComponentApi* newInstance(int type)
{
    report("McdNew");
    // The report is already out by now, so a refused request is logged too.
    if (RecordingMcd::refuseNew || type != 8) return nullptr;
    return &instance;
}
void deleteInstance(McdComponentApi*)
{
    report("McdDelete");
}
} // namespace

const McdComponentLibrary recordingMcdLibrary = {nullptr,        nullptr, nullptr, newInstance,
                                                 deleteInstance, nullptr, nullptr};
