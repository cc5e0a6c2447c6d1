/*
 * Keeps memory cards as byte vectors inside an Instance, which callers see as a McdComponentApi
 * table of function pointers. newInstance fills the table, and the card functions find their bytes
 * through cardOf, which screens port, slot and presence. Reads and saves succeed only after
 * Insert; they do not consult the opened flag.
 */
#include "SystemBase/McdMemoryCards.h"

#include <cstring>
#include <new>

namespace McdMemoryCards
{
namespace
{

Instance* of(McdComponentApi* self)
{
    // The pointer must come from newInstance, because the cast assumes a whole Instance behind the
    // table.
    return static_cast<Instance*>(self);
}

std::vector<u8>* cardOf(McdComponentApi* self, u32 port, u32 slot)
{
    if (!self || port >= ports || slot >= slots) return nullptr;
    Instance* in = of(self);
    return in->present[port][slot] ? &in->card[port][slot] : nullptr;
}

// The range lies inside the card.
bool inside(u32 offset, int size)
{
    // Subtracting from cardBytes avoids the wrap that offset + size could suffer: at offset
    // 8650000 of 8650752 bytes, a size of 752 passes and 753 fails.
    return size >= 0 && offset <= cardBytes && static_cast<u32>(size) <= cardBytes - offset;
}

void open(McdComponentApi* self, int)
{
    of(self)->opened = true;
}

void close(McdComponentApi* self)
{
    of(self)->opened = false;
}

s32 isPresent(McdComponentApi* self, u32 port, u32 slot)
{
    return cardOf(self, port, slot) ? 1 : 0;
}

void getSizeInfo(McdComponentApi* self, u32 port, u32 slot, McdSizeInfo* out)
{
    if (!cardOf(self, port, slot) || !out) return;
    // 512 counts a page's data part alone, while Read and Save offsets run over 528-byte pages, so
    // page 2 starts at 1056.
    out->sectorSize = 512;
    out->eraseBlockSizeInSectors = 16;
    out->mcdSizeInSectors = pages;
}

s32 read(McdComponentApi* self, u32 port, u32 slot, u8* destination, u32 offset, int size)
{
    std::vector<u8>* card = cardOf(self, port, slot);
    if (size <= 0 || !destination) return 0;
    if (!card || !inside(offset, size)) {
        std::memset(destination, 0xff, static_cast<size_t>(size));
        return 0;
    }
    std::memcpy(destination, card->data() + offset, static_cast<size_t>(size));
    return 1;
}

// Flash cells only lose bits until erased.
s32 save(McdComponentApi* self, u32 port, u32 slot, const u8* source, u32 offset, int size)
{
    std::vector<u8>* card = cardOf(self, port, slot);
    if (!card || !source || !inside(offset, size)) return 0;
    // Saving 0x3c over 0xf0 leaves 0x30, so rewriting a page with new data needs an eraseBlock
    // first.
    for (int i = 0; i < size; i++)
        (*card)[offset + i] &= source[i];
    return 1;
}

s32 eraseBlock(McdComponentApi* self, u32 port, u32 slot, u32 offset)
{
    std::vector<u8>* card = cardOf(self, port, slot);
    if (!card || !inside(offset, eraseBlockBytes)) return 0;
    std::memset(card->data() + offset, 0xff, eraseBlockBytes);
    return 1;
}

// FNV-1a over the content.
u64 getChecksum(McdComponentApi* self, u32 port, u32 slot)
{
    std::vector<u8>* card = cardOf(self, port, slot);
    if (!card) return 0;
    u64 h = 0xcbf29ce484222325ull;
    for (u8 b : *card) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

McdComponentApi* newInstance(int type)
{
    if (type != 8) return nullptr;
    // The empty parentheses zero the object first, so table entries not set below are null and
    // every slot starts absent.
    Instance* in = new (std::nothrow) Instance();
    if (!in) return nullptr;
    in->Open = open;
    in->Close = close;
    in->IsPresent = isPresent;
    in->GetSizeInfo = getSizeInfo;
    in->Read = read;
    in->Save = save;
    in->EraseBlock = eraseBlock;
    in->GetChecksum = getChecksum;
    return in;
}

void deleteInstance(McdComponentApi* instance)
{
    // Deleting as Instance frees the card vectors too; the table type has no virtual destructor.
    delete of(instance);
}

} // namespace

const McdComponentLibrary library = {nullptr,        nullptr, nullptr, newInstance,
                                     deleteInstance, nullptr, nullptr};

void Insert(McdComponentApi* instance, u32 port, u32 slot)
{
    if (!instance || port >= ports || slot >= slots) return;
    Instance* in = of(instance);
    // This also blanks a card that is already in, and it invalidates pointers obtained from Bytes.
    in->card[port][slot].assign(cardBytes, 0xff);
    in->present[port][slot] = true;
}

void Remove(McdComponentApi* instance, u32 port, u32 slot)
{
    if (!instance || port >= ports || slot >= slots) return;
    Instance* in = of(instance);
    in->present[port][slot] = false;
    in->card[port][slot].clear();
}

u8* Bytes(McdComponentApi* instance, u32 port, u32 slot)
{
    std::vector<u8>* card = cardOf(instance, port, slot);
    return card ? card->data() : nullptr;
}

} // namespace McdMemoryCards
