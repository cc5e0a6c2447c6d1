/*
 * Serves a component table whose entries do little more than report their name through onCall,
 * when one is set. newInstance hands out the address of one shared static object, so repeated
 * calls give the same pointer and deleteInstance frees nothing. sizeInfo is copied out at every
 * GetSizeInfo, so a change to it shows in the next call.
 */
#include "gui/McdComponentStandIn.h"

namespace McdComponentStandIn
{
void (*onCall)(const char* entry);
bool refuseNew;
McdSizeInfo sizeInfo = {512, 16, 16384, 0};
} // namespace McdComponentStandIn

namespace
{
void report(const char* entry)
{
    if (McdComponentStandIn::onCall) McdComponentStandIn::onCall(entry);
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
    *out = McdComponentStandIn::sizeInfo;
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
    if (McdComponentStandIn::refuseNew || type != 8) return nullptr;
    return &instance;
}
void deleteInstance(McdComponentApi*)
{
    report("McdDelete");
}
} // namespace

// Filled by position: the order must follow the members of McdComponentLibrary.
const McdComponentLibrary mcdComponentStandInLibrary = {nullptr,        nullptr, nullptr, newInstance,
                                                        deleteInstance, nullptr, nullptr};
