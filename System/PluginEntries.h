// Stand-in for the plugin entry points that the EE core calls. No plugin is loaded yet, so the
// optional ones are null.
#pragma once

// Optional entry of the USB plugin: hands it the IOP memory block.
inline void (*USBsetRAM)(void* iopMemoryBlock) = nullptr;
