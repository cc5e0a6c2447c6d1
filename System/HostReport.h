// The start-up report of the host machine, written once before the VM is prepared.
#pragma once

#include "Utilities/Dependencies.h"
#include "x86emitter/HostCpu.h"

// What the report says about the host; read from the host, or given by a test.
struct HostReportFacts {
    wxString osDescription;
    u64 physicalMemoryBytes;
    x86HostInfo cpu;
    u32 cpuMHz;
};

HostReportFacts sysReadHostReportFacts();
void sysLogHostReport(const HostReportFacts& facts);
void sysLogHostReport();
