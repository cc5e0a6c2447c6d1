// The x86 code emitter: the one include for code generators.
#pragma once

#include "x86emitter/Operands.h"
#include "x86emitter/Integer.h"
#include "x86emitter/Jumps.h"
#include "x86emitter/Simd.h"
#include "x86emitter/HostCpu.h"
