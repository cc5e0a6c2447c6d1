/*
 * Brings the settings, the memory map and the register pages to a known state before a register
 * test, and puts the settings and the diagnostic switch back afterwards so that no later test
 * inherits them.
 */
#include "HwRegisterMachine.h"

#include "Utilities/Console.h"
#include "SystemBase/CoreConfig.h"
#include "core/base/EeRegisters.h"
#include "core/memory/EeHwRegs.h"
#include "tests/common/Utilities/ConsoleTestWriter.h"
#include "tests/tools/EeRunner.h"

void HwRegisterMachine::SetUp()
{
    coreConfig = CoreConfig();
    eeRunnerResetMachine();
    eeHwReset();
    cpuRegs.cop0.n.Status = 0;
    cpuRegs.eventPending = 0;
    ConsoleRecorder::Get().Install();
}

void HwRegisterMachine::TearDown()
{
    coreConfig = CoreConfig();
    diagConsoleEnabled = false;
}
