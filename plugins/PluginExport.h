// An entry a plugin library exports by its plain C name.
#pragma once

#define LUDRA_EXPORT extern "C" __attribute__((visibility("default")))
