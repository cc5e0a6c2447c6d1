// The cache and ordering hints have no effect on emulated memory: no code, only their cost.
#include "RecRoutines.h"

void recCACHE() {}
void recSYNC() {}
void recPREF() {}
