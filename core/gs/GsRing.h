// Stand-in for the GS and VU1 threads, with what the EE core asks of them. Neither thread
// exists yet, so there is nothing to wait for and no exception can be pending.
#pragma once

// Waits until the VU1 thread has drained its ring.
inline void mtvuWaitIdle() {}

inline bool gsThreadExists()
{
    return false;
}

// Waits until the GS thread has drained its ring (and synchronised the GS registers).
inline void gsRingWaitGs(bool syncRegisters)
{
    (void)syncRegisters;
}

// True while the GS thread holds an exception for the core thread.
inline bool gsRingHasPendingException()
{
    return false;
}
