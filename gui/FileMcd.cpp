/*
 * Keeps up to eight card images open as stdio streams and carries out reads, saves, erases and
 * checksums on them. Calls arrive through a table of plain functions, which find the McdFileSet
 * from the table pointer; its methods turn port and slot into an index and add the header size,
 * worked out from the file's present length, to the caller's offset. Open needs mcdFileHooks
 * installed before it can give a slot a stream. Without a stream, reads, saves and erases do
 * nothing to a file yet report success. The slots share one merge buffer, so calls must come one
 * at a time.
 */
#include "gui/FileMcd.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/filename.h>

#include "SystemBase/CoreConfig.h"
#include "plugins/PluginInterface.h"
#include "Utilities/Console.h"
#include "Utilities/Path.h"
#include "Utilities/SysErrors.h"
#include "Utilities/Translation.h"

// filesOf and deleteInstance cast the table pointer straight back to the instance, which holds
// only while api is the first member.
static_assert(offsetof(Component_FileMcd, api) == 0, "the instance pointer is the table pointer");

const McdFileHooks* mcdFileHooks = nullptr;

u32 mcdMultitapPort(u32 slot)
{
    return slot < 5 ? 1 : 2;
}

u32 mcdMultitapSlot(u32 slot)
{
    // Both ports number their further slots 2 to 4, so slot 6 becomes 3.
    return slot < 5 ? slot : slot - 3;
}

u32 mcdSlotIndex(u32 port, u32 slot)
{
    if (slot == 0) return port;
    // Here slot counts from 1: (0, 1) gives 2, (0, 3) gives 4, (1, 1) gives 5 and (1, 3) gives 7.
    // Larger values can reach 8 or more, which the callers reject.
    return port == 0 ? slot + 1 : slot + 4;
}

u64 mcdDataStart(u64 fileLength)
{
    // Both lengths leave 0x20000 bytes behind the header, as in 0x20F40 - 0xF40. Only the exact
    // length matches; a file one byte longer is served from byte 0.
    if (fileLength == 0x20040) return 64;
    if (fileLength == 0x20F40) return 0xF40;
    return 0;
}

bool mcdCheckNewCardFileName(const wxString& name, wxString& message, int minimumLength,
                             const wxDirName& folder)
{
    if (name.IsEmpty() || static_cast<int>(name.length()) < minimumLength) {
        message = guiTranslate(L"File name empty or too short");
        return false;
    }
    // The bare file name placed in the folder is compared with the path the name really leads to:
    // sub/a.ps2 gives folder/a.ps2 against folder/sub/a.ps2 and is refused.
    const wxString inside = wxFileName(folder.GetPath(), wxFileName(name).GetFullName()).GetFullPath();
    wxFileName given(name);
    given.MakeAbsolute(folder.GetPath());
    const wxString path = given.GetFullPath();
    if (inside != path) {
        message = guiTranslate(L"File name outside of required directory");
        return false;
    }
    // A directory of that name passes this test but fails the exclusive creation below, so it is
    // refused with the other message.
    struct stat st;
    if (stat(path.fn_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        message = guiTranslate(L"File name already exists");
        return false;
    }
    // Exclusive creation, so that the probe never truncates a file that appeared meanwhile.
    const int probe = open(path.fn_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (probe < 0) {
        message = guiTranslate(L"The Operating-System prevents this file from being created");
        return false;
    }
    // The probe only proves that creation works. It is removed again, so the name is free, but not
    // reserved, on return.
    close(probe);
    unlink(path.fn_str());
    message = L"[OK - New file name is valid]";
    return true;
}

namespace
{

// The length of the open file as it is now, so that the header rule follows the file.
bool lengthOf(std::FILE* f, u64& length)
{
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return false;
    length = static_cast<u64>(st.st_size);
    return true;
}

bool seekTo(std::FILE* f, u64 position)
{
    return fseeko(f, static_cast<off_t>(position), SEEK_SET) == 0;
}

// Replace inserts the path as plain text, so a percent sign in it is not read as a format. The
// hooks are not checked here because Open, the only caller, has done so.
void showSlotProblem(const wxString& format, const wxString& path, int index)
{
    wxString text = format;
    text.Replace(L"%s", path, false);
    mcdFileHooks->reportSlotProblem(text, index);
}

} // namespace

McdFileSet::McdFileSet()
{
    // Open skips a slot that has a stream and Close closes it, so the pointers must be null before
    // either runs.
    for (int i = 0; i < mcdSlotCount; i++)
        file[i] = nullptr;
    std::memset(eraseImage, 0xFF, sizeof(eraseImage));
}

McdFileSet::~McdFileSet()
{
    Close();
}

void McdFileSet::Open()
{
    if (!mcdFileHooks) return;
    for (int i = 0; i < mcdSlotCount; i++) {
        // A repeated Open keeps the streams it finds and only tries the slots still empty.
        if (file[i]) continue;
        // MultitapEnabled is given the port counted from 0, so slot 5, on port 2, asks for 1.
        if (i >= 2 && !coreConfig.MultitapEnabled(mcdMultitapPort(i) - 1)) continue;

        const wxString path = mcdFileHooks->slotPath(i);
        wxString shown = path;
        bool use = true;
        if (wxFileName(path).GetFullName().IsEmpty()) {
            shown = L"[empty filename]";
            use = false;
        }
        if (!mcdFileHooks->slotEnabled(i)) {
            shown = L"[disabled]";
            use = false;
        }
        MainConsole.WriteLineColored(use ? Color_Green : Color_Gray, L"%s",
                                     (wxString::Format(L"McdSlot %u: ", i) + shown).wc_str());
        if (!use) continue;

        struct stat st;
        const bool missing = stat(path.fn_str(), &st) != 0;
        // An empty regular file is treated like a missing one and replaced by a blank card; a file
        // with content is left as it is.
        if ((missing || (S_ISREG(st.st_mode) && st.st_size == 0)) && !Create(path))
            showSlotProblem(guiTranslate(L"Could not create a memory card: \n\n%s\n\n"), path, i);

        ntfsSetCompression(path, mcdFileHooks->compress());

        // A folder opens for reading on POSIX; a card must be a file.
        std::FILE* f = std::fopen(path.fn_str(), "r+b");
        struct stat opened;
        if (f && (fstat(fileno(f), &opened) != 0 || !S_ISREG(opened.st_mode))) {
            std::fclose(f);
            f = nullptr;
        }
        // The r+b mode never creates a file and needs write access, so a read-only card ends here;
        // the loop goes on with the other slots.
        if (!f) {
            showSlotProblem(guiTranslate(L"Access denied to memory card: \n\n%s\n\n"), path, i);
            continue;
        }
        file[i] = f;
        fileName[i] = path;
    }
}

void McdFileSet::Close()
{
    for (int i = 0; i < mcdSlotCount; i++) {
        if (!file[i]) continue;
        if (std::fclose(file[i]) != 0)
            MainConsole.WriteError(L"%s", (L"Closing the memory card failed: " + fileName[i]).wc_str());
        // The stream is gone whatever fclose answered; keeping it would use a freed stream.
        file[i] = nullptr;
    }
}

namespace
{
// Written beside the path and renamed when complete, so that a failure leaves no partial card.
bool writeBlankCard(const wxString& path, u32 blocks)
{
    const std::vector<u8> erased(mcdEraseBlockBytes, 0xFF);
    const wxString temporary = path + L".tmp";
    std::FILE* f = std::fopen(temporary.fn_str(), "wb");
    if (!f) return false;
    bool written = true;
    for (u32 i = 0; i < blocks && written; i++)
        written = std::fwrite(erased.data(), 1, erased.size(), f) == erased.size();
    // fclose writes out what is still buffered, so its result counts too. It stands first so that
    // the stream is closed even after a failed write.
    written = std::fclose(f) == 0 && written;
    if (!written || std::rename(temporary.fn_str(), path.fn_str()) != 0) {
        std::remove(temporary.fn_str());
        return false;
    }
    return true;
}
} // namespace

bool McdFileSet::Create(const wxString& path)
{
    MainConsole.WriteLine(
        L"%s", (wxString::Format(L"(FileMcd) Creating new %uMB memory card: ", 8u) + path).wc_str());
    // 1,024 blocks of 16 pages with 512 data bytes each make the 8 MB named in the message, so the
    // two must change together.
    return writeBlankCard(path, mcdNewCardBlocks);
}

bool createMemoryCardFile(const wxString& path, u32 sizeMb)
{
    MainConsole.WriteLine(
        L"%s",
        (wxString::Format(L"(FileMcd) Creating new %uMB memory card: '", sizeMb) + path + L"'").wc_str());
    // 1,081,344 bytes per megabyte of card data: 128 erase blocks.
    return writeBlankCard(path, sizeMb * 128);
}

bool McdFileSet::IsPresent(u32 port, u32 slot) const
{
    const u32 i = mcdSlotIndex(port, slot);
    return i < mcdSlotCount && file[i];
}

// The length is divided by the full page, spare bytes included: 8,650,752 bytes give 16,384 pages.
// A failed length query reports the same default as an empty slot.
void McdFileSet::GetSizeInfo(u32 port, u32 slot, McdSizeInfo& out) const
{
    const u32 i = mcdSlotIndex(port, slot);
    u64 length = 0;
    out.sectorSize = 512;
    out.eraseBlockSizeInSectors = 16;
    if (i < mcdSlotCount && file[i] && lengthOf(file[i], length))
        out.mcdSizeInSectors = static_cast<u32>(length / mcdPageBytes);
    else
        out.mcdSizeInSectors = mcdPagesWithoutFile;
}

// One byte from the file is enough for true. A range running over the end keeps 0xFF in its tail,
// and one starting past the end returns false with the buffer all 0xFF. A slot without a file
// gives zeros instead.
bool McdFileSet::Read(u32 port, u32 slot, u8* destination, u32 offset, int size)
{
    const u32 i = mcdSlotIndex(port, slot);
    if (i >= mcdSlotCount || !file[i]) {
        if (diagConsoleEnabled)
            DiagConsole.WriteError("(FileMcd) Ignoring attempted read from disabled slot.");
        if (size > 0) std::memset(destination, 0, static_cast<size_t>(size));
        return true;
    }
    if (size <= 0) return false;
    // What lies past the end of the card reads as erased.
    std::memset(destination, 0xFF, static_cast<size_t>(size));
    u64 length = 0;
    if (!lengthOf(file[i], length) || !seekTo(file[i], mcdDataStart(length) + offset)) return false;
    return std::fread(destination, 1, static_cast<size_t>(size), file[i]) > 0;
}

// Reads the stored range, merges the new bytes into it and writes it back. After a short read only
// the bytes actually read are merged and written.
bool McdFileSet::Save(u32 port, u32 slot, const u8* source, u32 offset, int size)
{
    const u32 i = mcdSlotIndex(port, slot);
    if (i >= mcdSlotCount || !file[i]) {
        if (diagConsoleEnabled)
            DiagConsole.WriteError("(FileMcd) Ignoring attempted save/write to disabled slot.");
        return true;
    }
    if (size <= 0) return false;
    u64 length = 0;
    if (!lengthOf(file[i], length)) return false;
    const u64 position = mcdDataStart(length) + offset;
    // A card file never changes its length: only the part of the range inside it is written.
    if (position >= length) return false;
    const size_t wanted = static_cast<size_t>(std::min<u64>(static_cast<u64>(size), length - position));
    // The buffer only grows, so bytes beyond wanted may be left from earlier saves.
    if (scratch.GetLength() < static_cast<int>(wanted)) scratch.ExactAlloc(static_cast<int>(wanted));
    u8* stored = scratch.GetPtr();
    if (!seekTo(file[i], position)) return false;
    const size_t got = std::fread(stored, 1, wanted, file[i]);
    for (size_t b = 0; b < got; b++) {
        // Warns when a bit would have to go from 0 to 1: stored 0xF0 and source 0x3C give 0x0C
        // here, and the merged byte becomes 0x30.
        if (source[b] & ~stored[b]) MainConsole.WriteWarning("(FileMcd) Warning: writing to uncleared data.");
        stored[b] &= source[b];
    }
    // The read has moved the position, and an update stream also needs a reposition between
    // reading and writing.
    if (got == 0 || !seekTo(file[i], position)) return false;
    const size_t put = std::fwrite(stored, 1, got, file[i]);
    // Flushing hands the bytes to the system at each save instead of leaving them buffered until
    // Close.
    return std::fflush(file[i]) == 0 && put > 0;
}

// The offset is not rounded to a block boundary, so the caller passes the block's start. The write
// is cut at the end of the file, which therefore does not grow.
bool McdFileSet::EraseBlock(u32 port, u32 slot, u32 offset)
{
    const u32 i = mcdSlotIndex(port, slot);
    if (i >= mcdSlotCount || !file[i]) {
        if (diagConsoleEnabled) DiagConsole.WriteError("MemoryCard: Ignoring erase for disabled slot.");
        return true;
    }
    u64 length = 0;
    if (!lengthOf(file[i], length)) return false;
    const u64 position = mcdDataStart(length) + offset;
    if (position >= length || !seekTo(file[i], position)) return false;
    const size_t n = static_cast<size_t>(std::min<u64>(sizeof(eraseImage), length - position));
    const size_t put = std::fwrite(eraseImage, 1, n, file[i]);
    return std::fflush(file[i]) == 0 && put > 0;
}

// XORs the card's 64-bit words. A blank 8 MB card holds an even number of all-ones words and gives
// 0, the same as a slot without a file.
u64 McdFileSet::GetChecksum(u32 port, u32 slot)
{
    const u32 i = mcdSlotIndex(port, slot);
    if (i >= mcdSlotCount || !file[i]) return 0;
    u64 length = 0;
    if (!lengthOf(file[i], length)) return 0;
    const u64 start = mcdDataStart(length);
    if (!seekTo(file[i], start)) return 0;
    // Only whole chunks of four erase blocks count: 8,650,752 bytes make 256 of them.
    const u64 chunks = length / 0x8400;
    u64 sum = 0;
    u8 chunk[0x8400];
    for (u64 c = 0; c < chunks; c++) {
        const size_t got = std::fread(chunk, 1, sizeof(chunk), file[i]);
        for (size_t w = 0; w + 8 <= got; w += 8) {
            u64 word = 0;
            // Going from the highest byte down makes byte w the lowest, so the sum does not depend
            // on the host's byte order.
            for (int b = 7; b >= 0; b--)
                word = (word << 8) | chunk[w + b];
            sum ^= word;
        }
        if (got < sizeof(chunk)) break;
    }
    return sum;
}

namespace
{

// files is not null here, because newInstance hands out no instance without it.
McdFileSet& filesOf(McdComponentApi* self)
{
    return *reinterpret_cast<Component_FileMcd*>(self)->files;
}

void apiOpen(McdComponentApi* self, int)
{
    filesOf(self).Open();
}
void apiClose(McdComponentApi* self)
{
    filesOf(self).Close();
}
s32 apiIsPresent(McdComponentApi* self, u32 port, u32 slot)
{
    return filesOf(self).IsPresent(port, slot);
}
void apiGetSizeInfo(McdComponentApi* self, u32 port, u32 slot, McdSizeInfo* out)
{
    if (out) filesOf(self).GetSizeInfo(port, slot, *out);
}
s32 apiRead(McdComponentApi* self, u32 port, u32 slot, u8* destination, u32 offset, int size)
{
    return filesOf(self).Read(port, slot, destination, offset, size);
}
s32 apiSave(McdComponentApi* self, u32 port, u32 slot, const u8* source, u32 offset, int size)
{
    return filesOf(self).Save(port, slot, source, offset, size);
}
s32 apiEraseBlock(McdComponentApi* self, u32 port, u32 slot, u32 offset)
{
    return filesOf(self).EraseBlock(port, slot, offset);
}
u64 apiGetChecksum(McdComponentApi* self, u32 port, u32 slot)
{
    return filesOf(self).GetChecksum(port, slot);
}

McdComponentApi* newInstance(int type)
{
    if (type != PluginComponent_Mcd) return nullptr;
    Component_FileMcd* instance = new (std::nothrow) Component_FileMcd();
    // Either allocation can fail with a null pointer. Deleting null does nothing, so one branch
    // cleans up after both.
    if (!instance || !instance->files) {
        delete instance;
        MainConsole.WriteError("Allocation failed on Component_FileMcd! (out of memory?)");
        return nullptr;
    }
    return &instance->api;
}

// Destroying the file set closes its streams, so a Close need not come first.
void deleteInstance(McdComponentApi* instance)
{
    delete reinterpret_cast<Component_FileMcd*>(instance);
}

} // namespace

Component_FileMcd::Component_FileMcd() : api(), files(new (std::nothrow) McdFileSet())
{
    api.Open = apiOpen;
    api.Close = apiClose;
    api.IsPresent = apiIsPresent;
    api.GetSizeInfo = apiGetSizeInfo;
    api.Read = apiRead;
    api.Save = apiSave;
    api.EraseBlock = apiEraseBlock;
    api.GetChecksum = apiGetChecksum;
}

Component_FileMcd::~Component_FileMcd()
{
    delete files;
}

namespace
{
const char* getName()
{
    return "DivurAver Mcd";
}
McdComponentVersion getVersion(int)
{
    return {0, 1, 0, 5409};
}
s32 test(int type)
{
    return type == PluginComponent_Mcd;
}
void ignored() {}
} // namespace

// Entries are matched by position and must follow the field order of McdComponentLibrary.
const McdComponentLibrary fileMcdLibrary = {getName,        getVersion, test,   newInstance,
                                            deleteInstance, ignored,    ignored};
