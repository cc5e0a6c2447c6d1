// The lower instructions of the divide unit (DIV, SQRT, RSQRT, WAITQ) and of the elementary
// function unit (the E* instructions, WAITP), and MFP. A handler computes its value at once into
// divResult or efuResult; Q and P receive it only when the step's pipelines publish it, and the
// waits of WAITQ and WAITP are the step's, so their handlers do nothing.
//
// Instantiated for VU0 and VU1; the handlers assume a ScopedNearestRounding in force, as the
// upper handlers do (VuUpper.h).
#pragma once

#include "core/vu/VuCore.h"

// clang-format off
template <VuCoreState& vu> void vuOpDIV();
template <VuCoreState& vu> void vuOpSQRT();
template <VuCoreState& vu> void vuOpRSQRT();
template <VuCoreState& vu> void vuOpWAITQ();
template <VuCoreState& vu> void vuOpESADD();
template <VuCoreState& vu> void vuOpERSADD();
template <VuCoreState& vu> void vuOpELENG();
template <VuCoreState& vu> void vuOpERLENG();
template <VuCoreState& vu> void vuOpEATANxy();
template <VuCoreState& vu> void vuOpEATANxz();
template <VuCoreState& vu> void vuOpESUM();
template <VuCoreState& vu> void vuOpERCPR();
template <VuCoreState& vu> void vuOpESQRT();
template <VuCoreState& vu> void vuOpERSQRT();
template <VuCoreState& vu> void vuOpESIN();
template <VuCoreState& vu> void vuOpEATAN();
template <VuCoreState& vu> void vuOpEEXP();
template <VuCoreState& vu> void vuOpWAITP();
template <VuCoreState& vu> void vuOpMFP();
// clang-format on
