/*
 * Defines the four switchable log channels, each built from a descriptor with its names and help
 * text. The descriptors must stay above the sources, because objects in one file are initialised
 * from top to bottom and each constructor takes its descriptor as an argument.
 */
#include "System/LogSources.h"

namespace
{

const LogSourceDescriptor eeOutDescriptor = {L"EEout", L"EE Console",
                                             L"Shows the game developer's logging text (EE processor)"};
const LogSourceDescriptor iopOutDescriptor = {L"IOPout", L"IOP Console",
                                              L"Shows the game developer's logging text (IOP processor)"};
const LogSourceDescriptor deci2Descriptor = {L"DECI2", L"DECI2 Console",
                                             L"Shows DECI2 debugging logs (EE processor)"};

const LogSourceDescriptor eeCountersDescriptor = {L"Counters", L"EE Counters",
                                                  L"Traces the EE counters and the vsync edges"};

} // namespace

LogSource EEout(eeOutDescriptor);
LogSource consoleLogIopOut(iopOutDescriptor);
LogSource consoleLogDeci2(deci2Descriptor);
LogSource traceEeCounters(eeCountersDescriptor);
