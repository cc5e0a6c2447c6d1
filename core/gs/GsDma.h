// The DMA channels of the GS data paths that the EE's DMA controller and event test start and
// continue: the GIF channel with its MFIFO drain, and the two scratchpad channels.
#pragma once

#include "core/gs/GifDma.h"
#include "core/gs/SprDma.h"
