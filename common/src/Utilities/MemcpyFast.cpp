#include "Utilities/MemcpyFast.h"

void fastMemCopy(void* dest, const void* src, size_t size)
{
    std::memcpy(dest, src, size);
}
