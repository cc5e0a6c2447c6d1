/*
 * Puts a C output stream on a pipe and prints what arrives there in the main console. The
 * constructor swaps the stream's descriptor for the pipe's writing end and starts a reader thread,
 * which reads, decodes UTF-8 and writes the text in its colour. A sequence cut off by the end of
 * one read is carried into the next. The reader and Teardown share the descriptors and two atomic
 * flags, which settle who puts the stream back. Teardown depends on its order: restore the stream,
 * close the writing end, end the reader, then close the rest.
 */
#include "gui/StdioRedirect.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "gui/ConsoleLogTarget.h"

bool stdioRedirectEnabled = true;

namespace
{
// The reader's buffer has one byte more than this, for a terminator. Gathering goes on only below
// gatherLimit, so each further read still has at least 2048 - 2016 = 32 bytes of room and never
// asks for zero.
const int readChunk = 2048;
// Small fragments are gathered with what follows them up to about this much.
const int gatherLimit = 2017;

bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// The sequence length a lead byte announces, 0 for a byte that cannot lead one.
int sequenceLength(unsigned char b)
{
    if (b < 0x80) return 1;
    // C0 and C1 could only lead overlong forms, and F5 and above would pass U+10FFFF, so they fall
    // through to 0 as continuation bytes do.
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Overlong forms, surrogates and values above U+10FFFF are told by the second byte.
bool validSecond(unsigned char lead, unsigned char b)
{
    // For example ED A0 80 would give the surrogate U+D800; the limit of 9F after ED rejects it at
    // the second byte.
    if (lead == 0xE0) return b >= 0xA0 && b <= 0xBF;
    if (lead == 0xED) return b >= 0x80 && b <= 0x9F;
    if (lead == 0xF0) return b >= 0x90 && b <= 0xBF;
    if (lead == 0xF4) return b >= 0x80 && b <= 0x8F;
    return isContinuation(b);
}
} // namespace

int utf8DecodeLenient(const char* bytes, int length, wxString& text)
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    std::wstring out;
    out.reserve(length);
    int i = 0;
    while (i < length) {
        const unsigned char lead = in[i];
        const int need = sequenceLength(lead);
        if (need == 1) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // Counts the bytes accepted so far, the lead included. It stays 0 for a byte that cannot
        // lead, which skips the loop below.
        int valid = need ? 1 : 0;
        while (valid && valid < need && i + valid < length &&
               (valid == 1 ? validSecond(lead, in[i + 1]) : isContinuation(in[i + valid])))
            ++valid;
        // Only a sequence that ran out of input is left for later; one stopped by a wrong byte
        // goes on to the replacement below.
        if (valid && valid < need && i + valid == length) break; // the rest comes with the next read
        // Only one byte is consumed, so the bytes after it are examined afresh: E2 82 41 gives
        // U+FFFD, U+FFFD and "A".
        if (valid != need || !need) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four
        // bytes. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
        u32 code = lead & (0x7F >> need);
        for (int k = 1; k < need; ++k)
            code = (code << 6) | (in[i + k] & 0x3F);
        out.push_back(static_cast<wchar_t>(code));
        i += need;
    }
    text = wxString(out);
    return length - i;
}

// ---------------------------------------------------------------------------------------------
// The reader

StdioReaderThread::StdioReaderThread(StdioRedirect& owner, int color) : m_owner(owner), m_color(color)
{
    SetName(color == Color_Red ? L"Redirect_Stderr" : L"Redirect_Stdout");
}

void StdioReaderThread::RunTask()
{
    // One step below normal: the console's readers must not take time from the machine.
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    // -1 is also a legal priority, so only errno, cleared first, can tell a failure.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno == 0) setpriority(PRIO_PROCESS, tid, nice + 1);

    const int fd = m_owner.m_readFd;
    if (fd < 0) return;

    // Its destructor runs on every return or exception from here on. During a teardown it does
    // nothing, because Teardown restores the stream itself.
    struct Restore {
        StdioRedirect& owner;
        ~Restore()
        {
            if (!owner.m_tearingDown.load(std::memory_order_acquire)) owner.RestoreStream();
        }
    } restore{m_owner};

    char buffer[readChunk + 1];
    int held = 0; // an incomplete sequence kept from the previous read
    try {
        for (;;) {
            // Reads in behind the held bytes. At most 3 are held, so the count is never zero and a
            // result of 0 can only mean the end of the pipe.
            const ssize_t got = ::read(fd, buffer + held, readChunk - held);
            if (got == 0) return; // every writing end is closed
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    SleepTestCancel(10);
                    continue;
                }
                throw Exception::WinApiError().SetDiagnosticText(L"ReadFile from pipe failed.");
            }
            int have = held + static_cast<int>(got);
            // An unbuffered stream can arrive in tiny pieces. A read of up to 3 bytes therefore
            // collects what is already waiting, so that it is written as one text.
            if (got <= 3) {
                for (;;) {
                    SleepTestCancel(0);
                    // Asking for the waiting count first keeps the next read from blocking on an
                    // empty pipe.
                    int waiting = 0;
                    if (ioctl(fd, FIONREAD, &waiting) != 0)
                        throw Exception::WinApiError().SetDiagnosticText(L"Error peeking Pipe.");
                    if (waiting <= 0) break;
                    const ssize_t more = ::read(fd, buffer + have, std::min(waiting, readChunk - have));
                    if (more <= 0) break;
                    have += static_cast<int>(more);
                    if (have >= gatherLimit) break;
                }
            }
            buffer[have] = 0;
            wxString text;
            held = utf8DecodeLenient(buffer, have, text);
            // Moves the tail to the front for the next read. With 10 bytes and 2 held, bytes 8 and
            // 9 go to 0 and 1; copying upwards is right even if the ranges overlap.
            for (int k = 0; k < held; ++k)
                buffer[k] = buffer[have - held + k];
            if (!text.IsEmpty()) {
                ScopedConsoleColor color(static_cast<ConsoleColor>(m_color));
                MainConsole.Current().WriteStdioFn(text);
            }
            TestCancel();
        }
    } catch (const Exception::RuntimeError& ex) {
        MainConsole.WriteError(L"%s", ex.DiagnosticText().wc_str());
    }
}

// ---------------------------------------------------------------------------------------------
// The redirection

StdioRedirect::StdioRedirect(FILE* stream)
    : m_streamFd(stream == stderr ? STDERR_FILENO : STDOUT_FILENO), m_stream(stream),
      m_reader(*this, stream == stderr ? Color_Red : Color_Black)
{
    // A constructor that throws gets no destructor call, so each handler below calls Teardown
    // itself. Descriptors still at -1 tell it which steps were not reached.
    try {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw Exception::WinApiError().SetDiagnosticText(L"CreatePipe failed.");
        m_readFd = fds[0];
        m_writeFd = fds[1];
        // Text still buffered belongs to the old destination and must leave before the descriptor
        // changes.
        std::fflush(m_stream);
        m_savedFd = fcntl(m_streamFd, F_DUPFD_CLOEXEC, 0);
        if (m_savedFd < 0)
            throw Exception::WinApiError().SetDiagnosticText(L"dup of the standard handle failed.");
        if (dup2(m_writeFd, m_streamFd) < 0)
            throw Exception::WinApiError().SetDiagnosticText(L"SetStdHandle failed.");
        // Set only once the descriptor has been swapped, and before the reader starts, since
        // RestoreStream acts on this flag.
        m_redirected.store(true, std::memory_order_release);
        std::setvbuf(m_stream, nullptr, _IONBF, 0);
        // The console's own writer keeps writing where standard output went before.
        if (IsStdout()) setConsoleTerminalFd(m_savedFd);
        m_reader.Start();
    } catch (const Exception::BaseThreadError& ex) {
        Teardown();
        // A thread error is passed on as a RuntimeError, the type createStdioRedirect turns into a
        // null result.
        Exception::RuntimeError plain;
        plain.SetDiagnosticText(ex.DiagnosticText());
        plain.SetUserText(ex.UserText());
        throw plain;
    } catch (Exception::BaseException& ex) {
        Teardown();
        ex.SetDiagnosticText(wxString(IsStdout() ? L"STDOUT" : L"STDERR") + L" Redirection Init failed: " +
                             ex.DiagMsg());
        // Rethrows the same object, so its type and the extended text both reach the caller.
        throw;
    } catch (...) {
        Teardown();
        throw;
    }
}

StdioRedirect::~StdioRedirect()
{
    Teardown();
}

void StdioRedirect::RestoreStream()
{
    // The reader and Teardown may both come here; the exchange lets only the first one through.
    // m_savedFd must still be open at this point.
    if (!m_redirected.exchange(false, std::memory_order_acq_rel)) return;
    // Flushed while the descriptor still leads to the pipe, so pending text goes to the console.
    std::fflush(m_stream);
    dup2(m_savedFd, m_streamFd);
    if (IsStdout()) setConsoleTerminalFd(-1);
}

void StdioRedirect::Teardown()
{
    // Set before anything else so that a reader ending from now on leaves the stream to this
    // thread. RestoreStream must precede the close below, because the stream's descriptor is
    // itself a writing end. Each descriptor goes back to -1, which makes a second call skip it.
    m_tearingDown.store(true, std::memory_order_release);
    RestoreStream();
    // With the last writing end closed the reader sees the end of the pipe at once.
    if (m_writeFd >= 0) {
        ::close(m_writeFd);
        m_writeFd = -1;
    }
    // Comes before the closes below because the reader reads from m_readFd and may restore from
    // m_savedFd.
    m_reader.Cancel(true);
    if (m_readFd >= 0) {
        ::close(m_readFd);
        m_readFd = -1;
    }
    if (m_savedFd >= 0) {
        ::close(m_savedFd);
        m_savedFd = -1;
    }
}

std::unique_ptr<StdioRedirect> createStdioRedirect(FILE* stream)
{
    try {
        return std::unique_ptr<StdioRedirect>(new StdioRedirect(stream));
    } catch (const Exception::RuntimeError& ex) {
        MainConsole.WriteError(L"%s", ex.DiagnosticText().wc_str());
        return nullptr;
    }
}
