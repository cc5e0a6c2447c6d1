#include "gui/StateArchive.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>

#include <wx/mstream.h>

#include "System/CorePlugins.h"
#include "System/CpuProviders.h"
#include "System/VmMemory.h"
#include "SystemBase/StateBuffer.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/NamedStreams.h"
#include "Utilities/Translation.h"
#include "gui/AppCoreThread.h"
#include "gui/LudraApp.h"
#include "gui/MainFrame.h"
#include "gui/SysExecRequests.h"
#include "gui/ZipArchive.h"

const char stateVersionEntryName[] = "LUDRA Savestate Version.id";
const char stateInternalsEntryName[] = "LUDRA Internal Structures.dat";

Threading::Mutex stateArchiveMutex;

namespace
{
// The bytes the writer compresses between two of its yields.
const u32 writerChunkBytes = 0x64000;
const wxChar* const notAnArchiveUserText =
    L"This savestate cannot be loaded because it is not a valid gzip archive.  It may have been created "
    L"by an older unsupported version of LUDRA, or it may be corrupted.";

Exception::SaveStateLoadError loadError(const wxString& fileName, const wxString& diagnostic,
                                        const wxChar* userText)
{
    Exception::SaveStateLoadError error;
    error.AssignStreamName(fileName);
    error.SetDiagnosticText(diagnostic).SetUserText(guiTranslate(userText));
    return error;
}

bool sameName(const std::string& name, const char* wanted)
{
    return strcasecmp(name.c_str(), wanted) == 0;
}

// Reads an entry whole, checked by the zip library: a damaged or truncated archive stops the
// load here, before anything of the machine is touched. Sizes are taken from the archive's
// directory, so one that declares more than any savestate holds is refused first.
void readEntry(ZipArchiveReader& zip, const ZipArchiveReader::EntryInfo& info, SafeArray<u8>& buffer,
               u64 keepBytes)
{
    if (info.size > stateArchiveEntryLimit)
        throw loadError(
            zip.FileName(),
            wxString::Format(L"Savestate entry '%s' declares 0x%llx bytes, more than a savestate holds.",
                             wxString::FromUTF8(info.name.c_str()).wc_str(),
                             static_cast<unsigned long long>(info.size)),
            notAnArchiveUserText);
    try {
        zip.ReadWhole(info, buffer, keepBytes);
    } catch (const Exception::BadStream& e) {
        throw loadError(zip.FileName(),
                        wxString::Format(L"Savestate entry '%s' is damaged or incomplete: %s",
                                         wxString::FromUTF8(info.name.c_str()).wc_str(),
                                         e.DiagMsg().wc_str()),
                        notAnArchiveUserText);
    }
}

NamedInputStream* memoryReader(const wxString& name, SafeArray<u8>& bytes)
{
    return new NamedInputStream(name, new wxMemoryInputStream(bytes.GetPtr(), bytes.GetSizeInBytes()));
}

// The archive writes in flight, by place and file; places grow in the order the zip requests ran.
struct ArchiveWrites {
    std::mutex lock;
    std::condition_variable closed;
    std::vector<std::pair<u64, wxString>> inFlight;
    u64 nextPlace = 0;

    bool WrittenBefore(const wxString& file, u64 place) const
    {
        for (const auto& write : inFlight)
            if (write.first < place && write.second == file) return true;
        return false;
    }
    // The waits end when writers close their files, which they always do: nothing to cancel.
    void WaitUntilClosed(const wxString& file, u64 place)
    {
        Threading::ScopedNoCancel noCancel;
        std::unique_lock<std::mutex> hold(lock);
        closed.wait(hold, [&] { return !WrittenBefore(file, place); });
    }
};

ArchiveWrites& archiveWrites()
{
    static ArchiveWrites writes;
    return writes;
}
} // namespace

StateArchiveTicket::StateArchiveTicket(const wxString& destination) : m_destination(destination)
{
    ArchiveWrites& writes = archiveWrites();
    std::lock_guard<std::mutex> hold(writes.lock);
    m_place = writes.nextPlace++;
    writes.inFlight.emplace_back(m_place, destination);
}

StateArchiveTicket::~StateArchiveTicket()
{
    ArchiveWrites& writes = archiveWrites();
    {
        std::lock_guard<std::mutex> hold(writes.lock);
        for (auto at = writes.inFlight.begin(); at != writes.inFlight.end(); ++at)
            if (at->first == m_place) {
                writes.inFlight.erase(at);
                break;
            }
    }
    writes.closed.notify_all();
}

bool StateArchiveTicket::IsFirst() const
{
    ArchiveWrites& writes = archiveWrites();
    std::lock_guard<std::mutex> hold(writes.lock);
    return !writes.WrittenBefore(m_destination, m_place);
}

void StateArchiveTicket::WaitForTurn() const
{
    archiveWrites().WaitUntilClosed(m_destination, m_place);
}

int stateArchiveWritesInFlight()
{
    ArchiveWrites& writes = archiveWrites();
    std::lock_guard<std::mutex> hold(writes.lock);
    return int(writes.inFlight.size());
}

int unfinishedStateSaves(int counted)
{
    return std::max(counted, stateArchiveWritesInFlight());
}

// ---------------------------------------------------------------------------------------
// Saving

void SysExecEvent_DownloadState::Run()
{
    VmPauseScope pause;
    SysCoreThread* const core = GetSysCoreThread();
    if (!core || !core->IsMachineActive())
        throw Exception::RuntimeError()
            .SetDiagnosticText(L"SysExecEvent_DownloadState: Cannot freeze/download an invalid VM state!")
            .SetUserText(guiTranslate(L"There is no active virtual machine state to download or save."));
    if (!m_list) return;

    StateBufferSaver saver(m_list->buffer);
    const auto append = [&](const wxString& name, int start) {
        m_list->entries.push_back({name, u32(start), u32(saver.GetPosition() - start)});
    };
    int start = saver.GetPosition();
    saver.SerializeBios();
    saver.SerializeInternals();
    append(stateInternalsEntryName, start);

    // The images in one step instead of a growth each.
    int images = 0;
    for (StateArchiveEntry* entry : savestateEntries)
        if (auto* image = dynamic_cast<MemoryImageEntry*>(entry)) images += int(image->GetDataSize());
    saver.Reserve(images);
    for (StateArchiveEntry* entry : savestateEntries) {
        start = saver.GetPosition();
        entry->WriteOut(saver);
        append(entry->GetFilename(), start);
    }
    m_list->complete = true;
    enableStateMenusAsync();
    pause.PermitResume();
}

NamedOutputStream* openStateArchive(const wxString& temporary)
{
    ZipArchiveWriter* const zip = ZipArchiveWriter::Create(temporary);
    if (!zip) throw Exception::CannotCreateStream(temporary);
    std::unique_ptr<NamedOutputStream> stream(new NamedOutputStream(temporary, zip));
    Threading::SleepMs(4);

    zip->BeginEntry(stateVersionEntryName, true);
    const u8 version[4] = {u8(stateBufferVersion), u8(stateBufferVersion >> 8), u8(stateBufferVersion >> 16),
                           u8(stateBufferVersion >> 24)};
    stream->Write(version, sizeof(version));
    zip->EndEntry();
    return stream.release();
}

void SysExecEvent_VM_ZipToDisk::Run()
{
    // A download that failed left nothing worth an archive: the destination keeps what it holds.
    if (!m_list || !m_list->complete) return;

    std::unique_ptr<StateArchiveTicket> ticket(new StateArchiveTicket(m_fileName));
    // While an earlier save of the file is still being written its writer owns the temporary
    // file: this save's writer creates it afresh once that one has moved its archive into place.
    std::unique_ptr<NamedOutputStream> stream;
    if (ticket->IsFirst()) stream.reset(openStateArchive(m_fileName + L".tmp"));
    std::unique_ptr<StateArchiveWriterThread> writer(
        new StateArchiveWriterThread(stream.release(), m_list, m_fileName, std::move(ticket)));
    m_list.reset();
    StateArchiveWriterThread::StartOwned(std::move(writer));
}

void StateArchiveWriterThread::StartOwned(std::unique_ptr<StateArchiveWriterThread> writer)
{
    try {
        writer->Start();
    } catch (...) {
        // Start has joined the thread, or made none: the object and its file are this caller's.
        // The file goes before the writer's place: the next write of the file creates it anew.
        writer->m_stream.reset();
        if (writer->m_madeTemporary) std::remove((writer->m_destination + L".tmp").fn_str());
        throw;
    }
    int expected = starting;
    if (writer->m_owner.compare_exchange_strong(expected, selfOwned)) {
        writer.release();
        return;
    }
    // The thread ended before its start returned and left the object here.
    writer.release()->Dispose();
}

void StateArchiveWriterThread::Dispose()
{
    m_ticket.reset();
    if (wxAppWithHelpers* app = appWithHelpers())
        app->ScheduleThreadDeletion(this);
    else
        delete this;
}

StateArchiveWriterThread::StateArchiveWriterThread(NamedOutputStream* stream,
                                                   std::shared_ptr<ArchiveEntryList> list,
                                                   const wxString& destination,
                                                   std::unique_ptr<StateArchiveTicket> ticket)
    : m_stream(stream), m_list(list), m_destination(destination), m_ticket(std::move(ticket)),
      m_archiveLock(nullptr), m_madeTemporary(stream != nullptr)
{
}

StateArchiveWriterThread::~StateArchiveWriterThread()
{
    try {
        Cancel();
    } catch (const Exception::BaseException& e) {
        MainConsole.WriteError(L"Unhandled BaseException in %ls (ignored!):\n%ls",
                               L"StateArchiveWriterThread", e.DiagnosticText().wc_str());
    }
    if (m_countedAsPending)
        if (LudraApp* app = existingLudraApp()) app->ClearPendingSave();
}

void StateArchiveWriterThread::RunTask()
{
    // Both waits here rather than while entering: the thread's start returns only after it has
    // entered, and the executor that starts a second writer must not wait for the first. Earlier
    // saves of the same file go first, whichever writer would get the lock first.
    if (m_ticket) m_ticket->WaitForTurn();
    m_archiveLock.AssignAndLock(stateArchiveMutex);
    if (!m_list) return;
    if (LudraApp* app = existingLudraApp()) {
        app->StartPendingSave();
        m_countedAsPending = true;
    }
    if (!m_stream) {
        m_madeTemporary = true;
        m_stream.reset(openStateArchive(m_destination + L".tmp"));
    }
    SleepTestCancel(3);

    auto* const zip = static_cast<ZipArchiveWriter*>(m_stream->GetStream());
    for (const ArchiveEntry& entry : m_list->entries) {
        if (entry.dataSize == 0) continue;
        zip->BeginEntry(entry.name.ToAscii(), false);
        for (u32 done = 0; done < entry.dataSize;) {
            const u32 chunk = std::min(writerChunkBytes, entry.dataSize - done);
            m_stream->Write(m_list->buffer.GetPtr(int(entry.dataIndex + done)), chunk);
            done += chunk;
            // Compression must not starve the machine running beside it.
            SleepTestCancel(2);
        }
        zip->EndEntry();
    }
    const wxString temporary = m_stream->GetStreamName();
    zip->Finish();
    m_stream->Close();

    // rename(2) replaces the destination in one step: a reader sees the old archive or the new.
    if (std::rename(temporary.fn_str(), m_destination.fn_str()) != 0)
        throw Exception::BadStream(m_destination)
            .SetDiagnosticText(L"Failed to move or copy the temporary archive to the destination filename.")
            .SetUserText(guiTranslate(L"The savestate was not properly saved. The temporary file was created "
                                      L"successfully but could not be moved to its final resting place."));
    MainConsole.WriteLine("(gzipThread) Data saved to disk without error.");
}

void StateArchiveWriterThread::OnLeaveThread()
{
    // An archive given up on is closed before the next writer may start.
    m_stream.reset();
    m_list.reset();
    int expected = starting;
    const bool starterFrees = m_owner.compare_exchange_strong(expected, starterOwned);
    // After a failed start the starter gives up the place, once it has removed the file.
    if (!starterFrees) m_ticket.reset();
    m_archiveLock.Release();
    koThread::OnLeaveThread();
    if (starterFrees) return;
    if (wxAppWithHelpers* app = appWithHelpers()) app->ScheduleThreadDeletion(this);
}

void saveStateToFile(const wxString& fileName)
{
    disableStateMenusAsync();
    std::shared_ptr<ArchiveEntryList> list = std::make_shared<ArchiveEntryList>();
    postExecutorRequest(new SysExecEvent_DownloadState(list));
    postExecutorRequest(new SysExecEvent_VM_ZipToDisk(list, fileName));
}

// ---------------------------------------------------------------------------------------
// Loading

void checkStateArchiveVersion(NamedInputStream& reader)
{
    u8 bytes[4];
    reader.Read(bytes, sizeof(bytes));
    const u32 version = u32(bytes[0]) | u32(bytes[1]) << 8 | u32(bytes[2]) << 16 | u32(bytes[3]) << 24;
    if (version > stateBufferVersion)
        throw loadError(reader.GetStreamName(),
                        wxString::Format(L"Savestate uses an unsupported or unknown savestate version.\n"
                                         L"(LUDRA ver=%x, state ver=%x)",
                                         stateBufferVersion, version),
                        L"Cannot load this savestate.  The state is an unsupported version.");
    if ((version >> 16) != (stateBufferVersion >> 16))
        throw loadError(reader.GetStreamName(),
                        wxString::Format(L"Savestate uses an unknown savestate version.\n"
                                         L"(LUDRA ver=%x, state ver=%x)",
                                         stateBufferVersion, version),
                        L"Cannot load this savestate. The state is an unsupported version.");
}

void SysExecEvent_VM_UnzipFromDisk::Run()
{
    // A save of the file asked for before this load has a writer that may not hold the lock yet.
    archiveWrites().WaitUntilClosed(m_fileName, ~u64(0));
    Threading::ScopedMutexLock archiveLock(stateArchiveMutex);
    if (std::FILE* file = std::fopen(m_fileName.fn_str(), "rb"))
        std::fclose(file);
    else
        throw Exception::CannotCreateStream(m_fileName).SetDiagnosticText(L"Cannot open file for reading.");
    ZipArchiveReader zip(m_fileName);
    if (!zip.IsOk())
        throw loadError(m_fileName, L"Savestate file is not a valid gzip archive.", notAnArchiveUserText);
    Threading::koThread::TestCancel();

    bool foundVersion = false, foundInternals = false;
    ZipArchiveReader::EntryInfo internals = {}, places[savestateEntryCount] = {};
    bool found[savestateEntryCount] = {};
    const auto recognised = [](const std::string& name) {
        if (diagConsoleEnabled) DiagConsole.WriteLineColored(Color_Green, " ... found '%s'", name.c_str());
    };
    ZipArchiveReader::EntryInfo info;
    for (bool more = zip.First(info); more; more = zip.Next(info)) {
        if (sameName(info.name, stateVersionEntryName)) {
            recognised(info.name);
            foundVersion = true;
            SafeArray<u8> version(L"Savestate version");
            readEntry(zip, info, version, info.size);
            std::unique_ptr<NamedInputStream> reader(memoryReader(m_fileName, version));
            checkStateArchiveVersion(*reader);
        } else if (sameName(info.name, stateInternalsEntryName)) {
            recognised(info.name);
            foundInternals = true;
            internals = info;
        } else {
            for (int i = 0; i < savestateEntryCount; ++i)
                if (sameName(info.name, savestateEntries[i]->GetFilename())) {
                    recognised(info.name);
                    found[i] = true;
                    places[i] = info;
                }
        }
        Threading::koThread::TestCancel();
    }

    if (!foundVersion || !foundInternals)
        throw loadError(m_fileName,
                        wxString::Format(L"Savestate file does not contain '%s'",
                                         foundVersion ? stateInternalsEntryName : stateVersionEntryName),
                        L"This file is not a valid LUDRA savestate.  See the logfile for details.");
    bool missing = false;
    for (int i = 0; i < savestateEntryCount; ++i)
        if (!found[i] && savestateEntries[i]->IsRequired()) {
            MainConsole.WriteLineColored(Color_Red, " ... not found '%s'!",
                                         savestateEntries[i]->GetFilename());
            missing = true;
        }
    if (missing)
        throw loadError(
            m_fileName,
            L"Savestate cannot be loaded: some required components were not found or are incomplete.",
            L"This savestate cannot be loaded due to missing critical components.  See the log file "
            L"for details.");

    // Every entry read and checked before the machine is touched; an image is kept no longer than
    // its area.
    SafeArray<u8> internalsData(L"StateBuffer_UnzipFromDisk");
    readEntry(zip, internals, internalsData, internals.size);
    std::unique_ptr<SafeArray<u8>> data[savestateEntryCount];
    for (int i = 0; i < savestateEntryCount; ++i) {
        if (!found[i]) continue;
        data[i].reset(new SafeArray<u8>(wxString::FromUTF8(savestateEntries[i]->GetFilename())));
        const auto* image = dynamic_cast<const MemoryImageEntry*>(savestateEntries[i]);
        readEntry(zip, places[i], *data[i], image ? image->GetDataSize() : places[i].size);
        Threading::koThread::TestCancel();
    }

    VmPauseScope pause;
    // Before the first start and after a shutdown the guest memory is not committed.
    sysGetVmMemory().CommitAll();
    sysFlushAllCodeCaches();
    // A state that does not apply (a section out of place, a plugin that refuses its data) must
    // leave the machine as it was: the error handler resumes it.
    SafeArray<u8> rollback(L"StateBuffer_Rollback");
    {
        StateBufferSaver saver(rollback);
        saver.SerializeAll();
    }
    try {
        for (int i = 0; i < savestateEntryCount; ++i) {
            if (!data[i]) continue;
            std::unique_ptr<NamedInputStream> reader(memoryReader(m_fileName, *data[i]));
            savestateEntries[i]->ReadIn(*reader);
        }
        StateBufferLoader loader(internalsData);
        loader.SerializeBios();
        loader.SerializeInternals();
    } catch (...) {
        try {
            StateBufferLoader back(rollback);
            back.SerializeAll();
        } catch (const Exception::BaseException& e) {
            MainConsole.WriteError(L"The machine could not be restored after a failed load: %ls",
                                   e.DiagnosticText().wc_str());
        }
        try {
            throw;
        } catch (Exception::BadStream& e) {
            if (e.StreamName().IsEmpty()) e.AssignStreamName(m_fileName);
            throw;
        }
    }
    pause.PermitResume();
}

void loadStateFromFile(const wxString& fileName)
{
    disableVmMenusWhileLoading();
    postExecutorRequest(new SysExecEvent_VM_UnzipFromDisk(fileName));
}
