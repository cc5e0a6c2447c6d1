#include "core/ee/EeEventHandlers.h"

void vif0DmaInterrupt() {}
void gifDmaInterrupt() {}
void ipu1DmaInterrupt() {}
void sif0DmaInterrupt() {}
void sif1DmaInterrupt() {}
void vif0VuFinished() {}
void vif1VuFinished() {}
