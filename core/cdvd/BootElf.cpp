/*
 * Finds the boot program of the disc, or takes a host ELF, and publishes its name, serial, CRC and
 * entry point as globals. cdvdLoadBootElfInfo drives it: with no path it asks GetElfName for the
 * boot name, then derives the serial from that name, builds an ElfImage from disc or host, and
 * takes CRC and entry point from the image. ElfImage copies the whole file and tests its size and
 * header offsets before using them. Name and serial are written before the image is built, CRC and
 * entry point only after it.
 */
#include <cstdio>
#include <memory>

#include "SystemBase/LogSources.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Path.h"
#include "Utilities/StringHelpers.h"
#include "Utilities/Threading.h"
#include "Utilities/Translation.h"
#include "core/cdvd/BootInfo.h"
#include "core/cdvd/CdvdSource.h"
#include "core/cdvd/DiscBytes.h"
#include "core/cdvd/IsoFileSystem.h"
#include "core/ee/EeCpuProvider.h"

namespace
{

// A SYSTEM.CNF of any claimed size is read no further than this.
const u32 systemCnfMaxBytes = 64 * 1024;

wxString elfUserText()
{
    return guiTranslate(L"Cannot load ELF binary image.  The file may be corrupt or incomplete.") + L"\n\n" +
           guiTranslate(
               L"If loading from an ISO image, this error may be caused by an unsupported ISO image type "
               L"or a bug in LUDRA ISO image support.");
}

// "????_???.??*" gives AAAA-NNNNN.
bool serialFromName(const wxString& name, wxString& serial)
{
    // Needs 11 characters with both separators in place; what follows is ignored, so
    // "SLES_512.34;1" gives SLES-51234. On false, serial is untouched.
    if (name.length() < 11 || name[4] != L'_' || name[8] != L'.') return false;
    serial = name.Left(4) + L"-" + name.Mid(5, 3) + name.Mid(9, 2);
    return true;
}

// The boot file's name without its folders; host paths are POSIX paths.
wxString bootFileName(const wxString& path, bool hostFile)
{
    if (hostFile) return path.AfterLast(L'/');
    wxString name = path.AfterLast(L'\\');
    if (name.IsEmpty()) name = path.AfterLast(L'/');
    if (name.IsEmpty()) name = path.AfterLast(L':');
    return name;
}

const wxChar* elfTypeName(u32 type)
{
    switch (type) {
    case 0:
        return L"no file type";
    case 1:
        return L"relocatable";
    case 2:
        return L"executable";
    default:
        // ListHeader prints the bare number instead.
        return nullptr;
    }
}

const wxChar* elfMachineName(u32 machine)
{
    switch (machine) {
    case 1:
        return L"AT&T WE 32100";
    case 2:
        return L"SPARC";
    case 3:
        return L"Intel 80386";
    case 4:
        return L"Motorola 68000";
    case 5:
        return L"Motorola 88000";
    case 7:
        return L"Intel 80860";
    case 8:
        return L"mips_rs3000";
    default:
        return nullptr;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// ElfImage

ElfImage::ElfImage(const wxString& name, s64 size) : m_data(L"ELF headers"), m_name(name), m_fromDisc(false)
{
    // Comes first, since the narrowing to int and the allocation below rely on a size from 1 to
    // elfImageMaxSize - 1.
    CheckSize(size);
    m_data.ExactAlloc(int(size));
    std::FILE* file = std::fopen(name.ToUTF8().data(), "rb");
    if (!file) throw Exception::FileNotFound(name);
    const size_t got = std::fread(m_data.GetPtr(), 1, size_t(size), file);
    // Closed before the length test, which may throw.
    std::fclose(file);
    if (got < size_t(size)) throw Exception::EndOfStream().AssignStreamName(name);
    ApplyHeaders();
}

// Takes the steps of the host constructor with the disc file as source. The bytes are copied
// whole, so the IsoFile is not kept.
ElfImage::ElfImage(const wxString& name, IsoFile& file)
    : m_data(L"ELF headers"), m_name(name), m_fromDisc(true)
{
    const s64 size = file.getLength();
    CheckSize(size);
    m_data.ExactAlloc(int(size));
    if (file.read(m_data.GetPtr(), u32(size)) < u32(size))
        throw Exception::EndOfStream().AssignStreamName(name);
    ApplyHeaders();
}

// A missing host file arrives here as -1. Each refusal carries its own diagnostic text and the
// shared text for the user.
void ElfImage::CheckSize(s64 size) const
{
    // Before any allocation: the size comes from a directory record or the host's file system.
    const wxChar* problem = nullptr;
    if (size < 0)
        problem = L"ELF file does not exist!";
    else if (size == 0)
        problem = L"Unexpected end of ELF file.";
    else if (size >= elfImageMaxSize)
        problem = L"Illegal ELF file size over 2GB!";
    if (problem) throw Exception::BadStream(m_name).SetDiagnosticText(problem).SetUserText(elfUserText());
}

u32 ElfImage::Field16(u32 offset) const
{
    if (!Holds(offset, 2)) return 0;
    return discLe16(m_data.GetPtr(int(offset)));
}

u32 ElfImage::Field32(u32 offset) const
{
    if (!Holds(offset, 4)) return 0;
    return discLe32(m_data.GetPtr(int(offset)));
}

u32 ElfImage::GetEntry() const
{
    // Holds is asked directly because Field32 gives 0 for an absent field, and 0 could be a real
    // entry point.
    return Holds(24, 4) ? Field32(24) : bootElfEntryNone;
}

// A short header is reported and the image kept; the fields it lacks read as 0, which also leaves
// the table pointers null.
void ElfImage::ApplyHeaders()
{
    if (!Holds(24, 4))
        MainConsole.WriteError(L"(ELF) The ELF header is incomplete (%u bytes): no entry point is known.",
                               GetSize());

    // A table pointer only for a table that lies inside the file.
    const u32 programCount = Field16(44);
    // The end of the table is computed in 64 bits: an offset of 0xffffffe0 with one entry of 32
    // bytes would wrap to 0 in 32 bits and pass. A table at 52 with two such entries needs a file
    // of at least 116 bytes.
    const u32 programOffset = Field32(28);
    const u32 programEntrySize = Field16(42);
    if (programCount != 0 && Holds(44, 2) &&
        u64(programOffset) + u64(programCount) * programEntrySize <= u64(GetSize()))
        m_programHeaders = m_data.GetPtr() + programOffset;
    const u32 sectionCount = Field16(48);
    const u32 sectionOffset = Field32(32);
    const u32 sectionEntrySize = Field16(46);
    if (sectionCount != 0 && Holds(48, 2) &&
        u64(sectionOffset) + u64(sectionCount) * sectionEntrySize <= u64(GetSize()))
        m_sectionHeaders = m_data.GetPtr() + sectionOffset;

    // An unusual entry size is only reported. The tests above used the file's own entry size, so a
    // pointer may be set for such a table too.
    if (sectionCount != 0 && sectionEntrySize != 40)
        MainConsole.WriteError(L"(ELF) Size of section headers is not standard");
    if (programCount != 0 && programEntrySize != 32)
        MainConsole.WriteError(L"(ELF) Size of program headers is not standard");

    if (consoleLogElf.IsActive()) ListHeader();
}

// Fields go through Field16 and Field32, so a truncated header lists zeros instead of reading past
// the data.
void ElfImage::ListHeader() const
{
    const LogSource& log = consoleLogElf;
    const u32 type = Field16(16);
    const u32 machine = Field16(18);
    if (const wxChar* name = elfTypeName(type))
        log.WriteFormatted(L"type:      %s", name);
    else
        log.WriteFormatted(L"type:      unknown = %x", type);
    if (const wxChar* name = elfMachineName(machine))
        log.WriteFormatted(L"machine:  %s", name);
    else
        log.WriteFormatted(L"machine:  unknown = %x", machine);
    log.WriteFormatted(L"version:   %d", int(Field32(20)));
    log.WriteFormatted(L"entry:\t    %08x", Field32(24));
    log.WriteFormatted(L"flags:     %08x", Field32(36));
    log.WriteFormatted(L"eh size:   %08x", Field16(40));
    log.WriteFormatted(L"ph off:    %08x", Field32(28));
    log.WriteFormatted(L"ph entsiz: %08x", Field16(42));
    log.WriteFormatted(L"ph num:    %08x", Field16(44));
    log.WriteFormatted(L"sh off:    %08x", Field32(32));
    log.WriteFormatted(L"sh entsiz: %08x", Field16(46));
    log.WriteFormatted(L"sh num:    %08x", Field16(48));
    log.WriteFormatted(L"sh strndx: %08x", Field16(50));
    log.WriteFormatted(L"");
}

u32 ElfImage::ComputeCrc() const
{
    // Every whole word lies inside the image: no field bounds to test for each of them.
    u32 crc = 0;
    // One to three bytes at the end are left out: a file of 10 bytes is two words. Words 0x0f and
    // 0xf0 give 0xff.
    const u32 words = GetSize() / 4;
    const u8* const data = m_data.GetPtr();
    for (u32 i = 0; i < words; ++i)
        crc ^= discLe32(data + i * 4);
    return crc;
}

// ---------------------------------------------------------------------------------------
// SYSTEM.CNF and the boot information

int GetElfName(wxString& name)
{
    // Each line is split into key and value, and a later BOOT or BOOT2 line replaces an earlier
    // one. name may already be set when a read error turns the result into 0, so callers test the
    // result first.
    try {
        CdvdSectorSource source;
        IsoFile cnf(source, L"SYSTEM.CNF;1");
        if (cnf.getLength() == 0) return 0;
        int result = 0;
        // The offset is tested between lines; the argument of readLine bounds a single line that
        // has no end.
        while (!cnf.eof() && cnf.getOffset() < systemCnfMaxBytes) {
            // An empty line holds no key; a file of zeros is one at each byte.
            const std::string text = cnf.readLine(systemCnfMaxBytes);
            if (text.empty()) continue;
            const wxString line = utf8ToWxString(text.c_str());
            const KeyValueLine entry(line);
            if (entry.key.IsEmpty()) continue;
            if (entry.value.IsEmpty()) {
                MainConsole.WriteWarning(L"(SYSTEM.CNF) Unusual or malformed entry in SYSTEM.CNF ignored:");
                MainConsole.WithIndent(1).WriteWarning(L"%s", line.wc_str());
                continue;
            }
            if (entry.key == L"BOOT2") {
                name = entry.value;
                MainConsole.WriteLineColored(Color_StrongBlue, L"(SYSTEM.CNF) Detected PS2 Disc = %s",
                                             name.wc_str());
                result = 2;
            } else if (entry.key == L"BOOT") {
                name = entry.value;
                MainConsole.WriteLineColored(Color_StrongBlue, L"(SYSTEM.CNF) Detected PSX/PSone Disc = %s",
                                             name.wc_str());
                result = 1;
            } else if (entry.key == L"VMODE") {
                MainConsole.WriteLineColored(Color_Blue, L"(SYSTEM.CNF) Disc region type = %s",
                                             entry.value.wc_str());
            } else if (entry.key == L"VER") {
                MainConsole.WriteLineColored(Color_Blue, L"(SYSTEM.CNF) Software version = %s",
                                             entry.value.wc_str());
            }
        }
        if (result == 0)
            MainConsole.WriteError(L"(GetElfName) Disc image is *not* a Playstation or PS2 game!");
        return result;
    } catch (const Exception::FileNotFound&) {
        // A SYSTEM.CNF that is not found counts as no game, without a message; a damaged one is
        // logged below.
        return 0;
    } catch (const Exception::BadStream& ex) {
        MainConsole.WriteError(L"%s", ex.DiagnosticText().wc_str());
        return 0;
    }
}

void cdvdLoadBootElfInfo(const wxString& path)
{
    // Held from the start: SYSTEM.CNF is read through the same source, whose sector buffer a
    // notification on another thread would share.
    Threading::ScopedMutexLock lock(cdvdNewDiskLock);
    // Only a path from the caller names a host file: a name from the disc is a disc file.
    const bool fromCaller = !path.IsEmpty();
    wxString elfPath = path;
    if (!fromCaller) {
        const int found = GetElfName(elfPath);
        // Without a game the four boot values stay as they were.
        if (found == 0) return;
        if (found == 1) {
            Exception::RuntimeError refusal;
            refusal.SetDiagnosticText(L"PSX game discs are not supported by LUDRA.");
            refusal.SetUserText(guiTranslateLongText(
                L"!Notice:PsxDisc",
                L"Playstation game discs are not supported by LUDRA.  If you want to emulate PSX "
                L"games then you'll have to download a PSX-specific emulator."));
            // Handed to the running machine rather than thrown to the caller. bootElfName is not
            // set, so the next request for this disc comes here again.
            eeCpu->RethrowException(refusal);
            return;
        }
    }

    if (elfPath == bootElfName) return;
    try {
        // Set before the load, so a name whose load fails is not tried again until bootElfName is
        // changed or emptied.
        bootElfName = elfPath;
        const bool hostFile = fromCaller && elfPath.StartsWith(L"host");
        wxString serial;
        if (serialFromName(bootFileName(elfPath, hostFile), serial)) bootDiscSerial = serial;

        std::unique_ptr<ElfImage> image;
        if (hostFile) {
            // "host:/games/a.elf" gives "/games/a.elf".
            const wxString hostPath = elfPath.AfterFirst(L':');
            image = std::make_unique<ElfImage>(hostPath, pathGetFileSize(hostPath));
        } else {
            // The version is forced to 1: a name ending in ";2", or one with no suffix, is looked
            // up with ";1".
            const wxString discName = elfPath.BeforeFirst(L';') + L";1";
            if (discName != elfPath)
                MainConsole.WriteLineColored(
                    Color_Blue, L"(LoadELF) Non-conforming version suffix detected and replaced.");
            // Both live only for this block; the image has its own copy of the bytes.
            CdvdSectorSource source;
            IsoFile file(source, discName);
            image = std::make_unique<ElfImage>(discName, file);
        }
        bootElfCrc = image->ComputeCrc();
        bootElfEntry = image->GetEntry();
        MainConsole.WriteLineColored(Color_StrongBlue, L"ELF (%s) Game CRC = 0x%08X, EntryPoint = 0x%08X",
                                     elfPath.wc_str(), bootElfCrc, bootElfEntry);
    } catch (const Exception::FileNotFound& ex) {
        // FileNotFound is raised in the machine; other exceptions, such as CheckSize's BadStream,
        // go on to the caller.
        eeCpu->RethrowException(ex);
    }
}
