// Savestates on disk: zip archives of a version word, the machine's internal structures, one raw
// image per guest memory area and one entry per plugin. A save pauses the machine only while its
// state is copied into memory; a writer thread compresses the archive while the machine runs on
// and moves the finished file into place. A load reads and checks every entry before it touches
// the machine, and puts the machine back as it was when the state does not apply.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "System/SaveState.h"
#include "SystemBase/PluginDesc.h"
#include "Utilities/SafeArray.h"
#include "Utilities/Threading.h"
#include "gui/ExecutorThread.h"

class NamedInputStream;
class NamedOutputStream;
class StateBufferSaver;

// The stored names, matched without regard to case when loading.
extern const char stateVersionEntryName[];   // "LUDRA Savestate Version.id"
extern const char stateInternalsEntryName[]; // "LUDRA Internal Structures.dat"

// One finished entry of a download: a slice of the download buffer.
struct ArchiveEntry {
    wxString name;
    u32 dataIndex;
    u32 dataSize;
};

class ArchiveEntryList
{
public:
    ArchiveEntryList() : buffer(L"Zippable Savestate") {}
    DeclareNoncopyableObject(ArchiveEntryList);

    std::vector<ArchiveEntry> entries;
    SafeArray<u8> buffer;
    // Set by a download that ran to its end: only then is there an archive to write.
    bool complete = false;
};

// Serialises archive writes among themselves and keeps a load from reading a file being written.
extern Threading::Mutex stateArchiveMutex;

// A save's place among the archive writes of its file, taken by its zip request (so in the order
// the saves were asked for) and given up once its writer has closed the file. The writes of one
// file share its temporary name: each waits for the ones before it, and a load of the file waits
// for them all.
class StateArchiveTicket
{
public:
    explicit StateArchiveTicket(const wxString& destination);
    ~StateArchiveTicket();
    DeclareNoncopyableObject(StateArchiveTicket);

    // No earlier write of the file is still in flight.
    bool IsFirst() const;
    // Returns once every earlier write of the file has closed it; never a cancellation point.
    void WaitForTurn() const;

private:
    u64 m_place;
    wxString m_destination;
};

// The archive writes in flight: each from its zip request until its writer has closed the file.
// A writer counts itself as a pending save only later, from inside its thread.
int stateArchiveWritesInFlight();
// The saves not finished, given those counted as pending: a writer counts itself only once its
// thread has had its turn and the archive lock (and the count reaches the GUI thread through an
// event), so until then its archive write in flight stands for it.
int unfinishedStateSaves(int counted);

// Compresses a downloaded state into the open archive and moves it onto the destination.
class StateArchiveWriterThread : public Threading::koThread
{
public:
    // Takes over the stream (which holds the archive's writer), the list and the ticket. Without a
    // stream the writer creates the archive itself once its turn has come.
    StateArchiveWriterThread(NamedOutputStream* stream, std::shared_ptr<ArchiveEntryList> list,
                             const wxString& destination,
                             std::unique_ptr<StateArchiveTicket> ticket = nullptr);
    ~StateArchiveWriterThread() override;

    // Starts the writer's thread and hands the object to it: the thread hands itself to the
    // deferred deletion once it has ended. A start that fails frees the writer here, removes the
    // temporary file it made and rethrows the start's error.
    static void StartOwned(std::unique_ptr<StateArchiveWriterThread> writer);

protected:
    void RunTask() override;
    void OnLeaveThread() override;

    std::unique_ptr<NamedOutputStream> m_stream;
    std::shared_ptr<ArchiveEntryList> m_list;
    bool m_countedAsPending = false;
    wxString m_destination;
    std::unique_ptr<StateArchiveTicket> m_ticket;
    Threading::ScopedMutexLock m_archiveLock;

private:
    void Dispose();

    // Who frees the object. The thread may end before its start has returned (and a failed start
    // cancels and joins it after it has ended), so it frees itself only once its starter is done.
    enum Owner : int { starting, selfOwned, starterOwned };
    std::atomic<int> m_owner{starting};
    // The temporary file is this writer's: no earlier write of the file is in flight.
    bool m_madeTemporary = false;
};

class SysExecEvent_DownloadState : public SysExecEvent
{
public:
    explicit SysExecEvent_DownloadState(std::shared_ptr<ArchiveEntryList> list = nullptr) : m_list(list) {}
    SysExecEvent_DownloadState* Clone() const override { return new SysExecEvent_DownloadState(*this); }
    bool RunsDuringShutdown() const override { return true; }
    bool IsCancelable() const override { return false; }
    wxString NameForLog() const override { return L"VM_Download"; }

protected:
    void Run() override;

    std::shared_ptr<ArchiveEntryList> m_list;
};

class SysExecEvent_VM_ZipToDisk : public SysExecEvent
{
public:
    explicit SysExecEvent_VM_ZipToDisk(std::shared_ptr<ArchiveEntryList> list = nullptr,
                                       const wxString& fileName = wxString())
        : m_list(list), m_fileName(fileName)
    {
    }
    SysExecEvent_VM_ZipToDisk* Clone() const override { return new SysExecEvent_VM_ZipToDisk(*this); }
    bool RunsDuringShutdown() const override { return true; }
    bool IsCancelable() const override { return false; }
    wxString NameForLog() const override { return L"VM_ZipToDisk"; }

protected:
    void Run() override;
    // Nobody waits for the writer.
    void Finish() override {}

    std::shared_ptr<ArchiveEntryList> m_list;
    wxString m_fileName;
};

class SysExecEvent_VM_UnzipFromDisk : public SysExecEvent
{
public:
    explicit SysExecEvent_VM_UnzipFromDisk(const wxString& fileName = wxString()) : m_fileName(fileName) {}
    SysExecEvent_VM_UnzipFromDisk* Clone() const override { return new SysExecEvent_VM_UnzipFromDisk(*this); }
    wxString NameForLog() const override { return L"VM_UnzipFromDisk"; }

protected:
    void Run() override;

    wxString m_fileName;
};

// Creates the archive under its temporary name with the version entry written: the writer
// thread's stream. Throws Exception::CannotCreateStream naming the file.
NamedOutputStream* openStateArchive(const wxString& temporary);

// Both post their requests to the executor; without one nothing happens.
void saveStateToFile(const wxString& fileName);
void loadStateFromFile(const wxString& fileName);
// Reads the 4-byte version word and throws Exception::SaveStateLoadError for one this program
// cannot load.
void checkStateArchiveVersion(NamedInputStream& reader);
// The largest entry a load reads into memory.
const u32 stateArchiveEntryLimit = 64 * 1024 * 1024;
