// The POSIX side of page-fault dispatch: the SIGSEGV handler and the alternate signal stacks
// of the threads that run guest code.
#include "Utilities/PageFaultSource.h"

#include <algorithm>
#include <cerrno>

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "Utilities/Console.h"

namespace
{

pthread_mutex_t installLock = PTHREAD_MUTEX_INITIALIZER;
bool handlerInstalled = false;
struct sigaction previousAction;

// Bit 1 of the x86 page-fault error code is set for writes.
constexpr greg_t pageFaultWriteBit = 2;

void restorePreviousHandler()
{
    struct sigaction fallback = previousAction;
    if (!(fallback.sa_flags & SA_SIGINFO) && fallback.sa_handler == SIG_IGN) fallback.sa_handler = SIG_DFL;
    sigaction(SIGSEGV, &fallback, nullptr);
}

// Returning from a SIGSEGV handler runs the faulting instruction again: after a listener
// made the access possible it succeeds; after the previous handler is back in place, the
// fault recurs there and the system reports it (core dump included), instead of the fault
// being swallowed.
void pageFaultExceptionFilterThunk(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    if (pageFaultExceptionFilter(signal, info, context) != pageFaultContinueExecution) {
        restorePreviousHandler();
        // A sent signal does not come back by itself: send it again, to the previous handler.
        if (!info || info->si_code <= 0) raise(signal);
    }
    errno = savedErrno;
}

} // namespace

int pageFaultExceptionFilter(int signal, const siginfo_t* info, const void* context)
{
    // A SIGSEGV sent with kill() or sigqueue() has no faulting access behind it.
    if (signal != SIGSEGV || !info || info->si_code <= 0) return pageFaultContinueSearch;
    PageFaultRecord record{info->si_addr, false};
    if (context) {
        const ucontext_t* uc = static_cast<const ucontext_t*>(context);
        record.write = (uc->uc_mcontext.gregs[REG_ERR] & pageFaultWriteBit) != 0;
    }
    return pageFaultDispatch(record) ? pageFaultContinueExecution : pageFaultContinueSearch;
}

void pageFaultInstallHandler()
{
    pthread_mutex_lock(&installLock);
    if (!handlerInstalled) {
        struct sigaction action = {};
        action.sa_sigaction = pageFaultExceptionFilterThunk;
        sigemptyset(&action.sa_mask);
        // SA_NODEFER: a listener that faults is dispatched again instead of being killed.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        if (sigaction(SIGSEGV, &action, &previousAction) == 0)
            handlerInstalled = true;
        else
            MainConsole.WriteError("(PageFault) The SIGSEGV handler could not be installed: errno %d", errno);
    }
    pthread_mutex_unlock(&installLock);
}

PageFaultThreadScope::PageFaultThreadScope() : m_stack(nullptr), m_stackBytes(0), m_previous()
{
    // Room for the listeners' commits and for the memory-pressure callback they may call.
    const size_t bytes = std::max<size_t>(64 * 1024, SIGSTKSZ);
    void* stack = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) {
        MainConsole.WriteError("(PageFault) No alternate signal stack for this thread: errno %d", errno);
        return;
    }
    stack_t ours = {};
    ours.ss_sp = stack;
    ours.ss_size = bytes;
    if (sigaltstack(&ours, &m_previous) != 0) {
        MainConsole.WriteError("(PageFault) No alternate signal stack for this thread: errno %d", errno);
        munmap(stack, bytes);
        return;
    }
    m_stack = stack;
    m_stackBytes = bytes;
}

PageFaultThreadScope::~PageFaultThreadScope()
{
    if (!m_stack) return;
    sigaltstack(&m_previous, nullptr);
    munmap(m_stack, m_stackBytes);
}
