// superVU's masked merge, lane moves and clamps (SuperVuLanes.cpp). They run at translation time
// and write code at xEmitCursor; registers are XMM numbers 0-7, eax is free scratch.
#pragma once

#include <array>
#include <utility>

#include "core/vu/VuCore.h"

using SvuClampInPlace = void (*)(int reg);
using SvuClampWithTemp = void (*)(int reg, int temp);

// The mask's lanes of dest take src's; src may change.
void svuMergeRegs(int dest, int src, int mask);
// dst lane x = src lane `lane`; dst's other lanes may change.
void svuMoveLaneToX(int dst, int src, int lane);
void svuBroadcastLane(int dst, int src, int lane);
// svuMoveLaneToX with the single lane the current instruction writes.
void svuMoveWrittenLaneToX(const VuCoreState& vu, int dst, int src);
// Exchanges lane x with lane 1-3 (0 emits nothing); its own inverse.
void svuExchangeXLane(int reg, int lane);
void svuExchangeXWrittenLane(const VuCoreState& vu, int reg);

// By mask; entry 0 emits nothing. In place (may use eax), with a temporary, and keeping the sign
// of NaNs (with a temporary; may use eax).
extern const std::array<SvuClampInPlace, 16> svuClampInPlaceEax;
extern const std::array<SvuClampWithTemp, 16> svuClampWithTemp;
extern const std::array<SvuClampWithTemp, 16> svuClampSignWithTemp;

// The clamps the settings ask for.
void svuClampResultInPlace(int reg, int mask);
void svuClampSource(int reg, int temp, int mask);
void svuClampMemScalar(u32 address);
// A further free XMM register, never info's TEMP; -1 when none is free.
int svuAllocExtraTemp(u32 info);
