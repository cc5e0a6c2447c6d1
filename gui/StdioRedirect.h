// Standard output and standard error of the C runtime, moved into the console: plugins and
// libraries print there, and a desktop program has no terminal to show it. Each stream is put on
// a pipe whose reader thread writes what arrives through the main console, standard output in
// black and standard error in red.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "Utilities/Threading.h"

class StdioRedirect;

class StdioReaderThread : public Threading::koThread
{
public:
    StdioReaderThread(StdioRedirect& owner, int color);

protected:
    void RunTask() override;

    StdioRedirect& m_owner;
    int m_color;
};

class StdioRedirect
{
public:
    // Throws what the set-up met, after undoing what it had done.
    explicit StdioRedirect(FILE* stream);
    ~StdioRedirect();
    StdioRedirect(const StdioRedirect&) = delete;
    StdioRedirect& operator=(const StdioRedirect&) = delete;

    // The stream's own descriptor, kept while the stream is redirected.
    int SavedFd() const { return m_savedFd; }
    int ReadFd() const { return m_readFd; }
    bool IsStdout() const { return m_streamFd == 1; }
    StdioReaderThread& Reader() { return m_reader; }

    // Puts the stream's own descriptor back; the reader does it when it ends on its own, so that
    // later output does not fill a pipe that nobody reads.
    void RestoreStream();

private:
    void Teardown();

    int m_streamFd;
    FILE* m_stream;
    int m_savedFd = -1;
    int m_readFd = -1;
    int m_writeFd = -1;
    std::atomic<bool> m_redirected{false};
    std::atomic<bool> m_tearingDown{false};
    StdioReaderThread m_reader;

    friend class StdioReaderThread;
};

// Null when the redirection could not be set up; the reason is written to the console.
std::unique_ptr<StdioRedirect> createStdioRedirect(FILE* stream);

// Tests that share the test runner's standard output and error turn the redirection off.
extern bool stdioRedirectEnabled;

// UTF-8 bytes as text, every byte that is not part of a valid sequence as U+FFFD. An incomplete
// sequence at the end is left out; its length (at most 3) is the answer.
int utf8DecodeLenient(const char* bytes, int length, wxString& text);
