// The EE core's knowledge of the boot process: the fast-boot hook that makes the BIOS loader
// start the game instead of "rom0:OSDSYS", and the game-start notice at the boot executable's
// entry point.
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
