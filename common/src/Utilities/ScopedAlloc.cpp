#include "Utilities/ScopedAlloc.h"

namespace
{
// Each aligned block is preceded by a header that remembers the raw block and the size, so
// that a resize can copy what was there.
struct AlignedHeader {
    void* raw;
    size_t size;
};
} // namespace

void* alignedMalloc(size_t size, size_t align)
{
    const size_t extra = sizeof(AlignedHeader) + align - 1;
    if (size > static_cast<size_t>(-1) - extra)
        return nullptr;
    void* raw = std::malloc(size + extra);
    if (!raw)
        return nullptr;
    uptr aligned = (reinterpret_cast<uptr>(raw) + extra) & ~static_cast<uptr>(align - 1);
    AlignedHeader* header = reinterpret_cast<AlignedHeader*>(aligned) - 1;
    header->raw = raw;
    header->size = size;
    return reinterpret_cast<void*>(aligned);
}

void* alignedRealloc(void* block, size_t size, size_t align)
{
    if (!block)
        return alignedMalloc(size, align);
    void* grown = alignedMalloc(size, align);
    if (!grown)
        return nullptr;
    const AlignedHeader* header = static_cast<AlignedHeader*>(block) - 1;
    std::memcpy(grown, block, header->size < size ? header->size : size);
    alignedFree(block);
    return grown;
}

void alignedFree(void* block)
{
    if (block)
        std::free((static_cast<AlignedHeader*>(block) - 1)->raw);
}
