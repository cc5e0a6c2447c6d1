// The 3DNow! form of ending MMX use, for hosts that report 3DNow!; EMMS is in Simd.h.
#pragma once

// 0F 0E
void xFemms();
