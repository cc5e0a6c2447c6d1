// A machine just reset on a BIOS image of zeros but for its ROM directory, its guest memories reserved and
// committed and its memory map built, on a test thread that can take page faults: for the tests that save,
// load or patch guest memory.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/memory/VmMemory.h"
#include "Utilities/PageFaultSource.h"
#include "core/cdvd/Bios.h"
#include "core/ee/EeExceptions.h"
#include "tests/core/TestBios.h"
#include "x86/unpack/VifUnpackRecompiler.h"

class ZeroBiosMachine
{
public:
    ZeroBiosMachine()
    {
        m_path = ::testing::TempDir() + std::to_string(getpid()) + "-zero-bios.bin";
        std::FILE* f = std::fopen(m_path.c_str(), "wb");
        EXPECT_TRUE(f);
        if (f) {
            std::vector<u8> image(0x400000);
            testBiosAddRomDir(image, 0x200000);
            std::fwrite(image.data(), 1, image.size(), f);
            std::fclose(f);
        }
        m_savedBiosPath = coreConfig.BiosFilename;
        testBiosUse(m_path);
        // The first reset generates code into a reserve committed on first touch.
        pageFaultInstallHandler();
        sysGetVmMemory().ReserveAll();
        vifUnpackEnsureEngine();
        eeCoreReset();
    }
    ~ZeroBiosMachine()
    {
        coreConfig.BiosFilename = m_savedBiosPath;
        std::remove(m_path.c_str());
    }

private:
    PageFaultThreadScope m_faultStack;
    std::string m_path;
    wxFileName m_savedBiosPath;
};
