// The CPU execution engines the machine runs on and the clearing of their translation caches.
#pragma once

// Reselects the engines and clears every translation cache; only while the core thread is held
// or not started.
void sysFlushAllCodeCaches();
