// The EE core's knowledge of the boot process and the kernel's services: the fast-boot hook
// that makes the BIOS loader start the game instead of "rom0:OSDSYS", the game-start notice at
// the boot executable's entry point, and the kernel's debug-console calls.
#pragma once

#include "Utilities/Dependencies.h"

// Where the BIOS loader stands when the fast-boot hook runs.
static const u32 eeBiosLoaderAddress = 0x82000;

extern bool eeFastBootPending;
extern bool eeGameStartedFlag;
// Found by the fast-boot hook: the loader's "rom0:OSDSYS" text and the word that points at it.
// They keep their values across resets.
extern u32 osdsysTextAddr;
extern u32 osdsysPointerAddr;

// The host byte behind a guest physical address (the address's top three bits are ignored),
// or null when a handler serves its page.
u8* eePhysToHost(u32 address);

// Run by the run loop when pc reaches the BIOS loader with eeFastBootPending set.
void eeBootHookReplaceOsdsys();
// Run when pc reaches the boot executable's entry point; may throw Exception::ExitCpuExecute
// so that the core thread can apply per-game settings before the game runs.
void eeGameStarting();

// --- the kernel's debug-console calls ---------------------------------------------------------

// Saved in the "deci2" savestate section in this order; cleared by the EE core reset.
extern u32 deci2Addr;         // guest address of the registered request block
extern u32 deci2Handler;      // guest address of the registered handler
extern char deci2Buffer[256]; // the last text taken from a request, NUL-terminated

// The first step of SYSCALL: watches the kernel's Deci2Call service (0x7c) on its way into the
// guest kernel and copies its console output to the log. The guest kernel still handles it.
void eeSyscallHook();
// A Deci2Call service request: args is the guest's four-word argument block, or null when it
// cannot be read.
void Deci2Call(u32 call, const u32* args);
void eeDeci2Reset();
