/*
 * kivsh_signals.cpp --
 *
 *	What the shell does on SIGINT and SIGTERM: a script gets the chance to
 *	clean up (the tools remove the temporary files of outputs they had not
 *	completed), then the process ends by the signal as it would have
 *	without a handler, so a parent sees the usual status.
 *
 *	The signal handler does only what is safe in any thread at any moment:
 *	it notes the signal and writes a byte to a pipe. A helper thread waits
 *	on that pipe and marks a Tcl asynchronous handler (Tcl_AsyncMark locks
 *	and alerts the notifier, which a signal handler must not do: the signal
 *	may interrupt the notifier's own thread); the interpreter runs it at
 *	its next safe point, where the Tcl hook is evaluated. A second signal
 *	during the cleanup ends the process at once; so does the waker when the
 *	interpreter reaches no safe point in time (it waits on a child or a
 *	stalled pipe). At the interactive prompt nothing is installed.
 */
#include <atomic>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <tcl.h>

#include "kivsh_signals.h"

namespace {

Tcl_AsyncHandler asyncToken;
Tcl_Interp *mainInterp;
/* The signal being handled; 0 while none is. Written by the handler only. */
volatile sig_atomic_t pendingSignal;
/* Set when the hook starts: the waker ends the process itself when it does not, in time. */
std::atomic<bool> hookStarted{false};
/*
 * How long the interpreter has to reach a safe point after a signal. It
 * reaches none while it waits (a read from a stalled pipe, a child
 * process, the event loop without events): the process then ends by the
 * signal without the cleanup, as it would have without a handler.
 */
constexpr int kHookWaitMs = 1500;
/* The handler writes one byte here; the waker thread reads it. */
int wakePipe[2] = {-1, -1};

/* The Tcl command evaluated on a signal, with the signal's name, when it exists. */
const char *const kHook = "::kivsh::signalled";

extern "C" void OnSignal(int sig) {
    if (pendingSignal) {
        /* Already cleaning up: the second signal is not deferred. */
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    pendingSignal = sig;
    char byte = 1;
    ssize_t written = write(wakePipe[1], &byte, 1);
    (void)written; /* a full pipe already holds a wake-up */
}

/* The waker thread: marks the asynchronous handler once a signal has come. */
void *Waker(void *) {
    char byte;
    for (;;) {
        ssize_t n = read(wakePipe[0], &byte, 1);
        if (n == 1) {
            Tcl_AsyncMark(asyncToken);
            for (int waited = 0; waited < kHookWaitMs && !hookStarted.load(); waited += 10)
                usleep(10000);
            if (!hookStarted.load()) {
                /* This thread blocks every signal: the process gets it elsewhere, with
                 * the default action, which ends it. */
                int sig = pendingSignal;
                std::signal(sig, SIG_DFL);
                kill(getpid(), sig);
            }
            return nullptr;
        }
        if (n == 0)
            return nullptr;
    }
}

/*
 * RunHook --
 *	The asynchronous handler: evaluates the hook at global level (its
 *	errors are ignored), then ends the process by the signal. Never
 *	returns.
 */
int RunHook(ClientData, Tcl_Interp *, int code) {
    hookStarted.store(true);
    int sig = pendingSignal;
    Tcl_Interp *interp = mainInterp;
    if (interp && Tcl_FindCommand(interp, kHook, nullptr, TCL_GLOBAL_ONLY)) {
        Tcl_Obj *cmd = Tcl_NewListObj(0, nullptr);
        Tcl_ListObjAppendElement(nullptr, cmd, Tcl_NewStringObj(kHook, -1));
        Tcl_ListObjAppendElement(nullptr, cmd,
                                 Tcl_NewStringObj(sig == SIGINT ? "SIGINT" : "SIGTERM", -1));
        Tcl_IncrRefCount(cmd);
        Tcl_EvalObjEx(interp, cmd, TCL_EVAL_GLOBAL);
        Tcl_DecrRefCount(cmd);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    /* Not reached: the default action of both signals ends the process. */
    return code;
}

} // namespace

void KivshInstallSignalHandlers(Tcl_Interp *interp) {
    /* At the prompt (no script) the signals keep their usual effect: Ctrl-C ends the
     * shell at once, not after the next line is entered. */
    const char *interactive = Tcl_GetVar(interp, "tcl_interactive", TCL_GLOBAL_ONLY);
    if (interactive && interactive[0] == '1')
        return;
    mainInterp = interp;
    asyncToken = Tcl_AsyncCreate(RunHook, nullptr);
    /* Close-on-exec: the tools' child processes do not inherit the pipe. */
    if (pipe2(wakePipe, O_CLOEXEC) != 0)
        return;
    pthread_attr_t attr;
    pthread_t waker;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    /* The waker thread takes no signals itself. */
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    int started = pthread_create(&waker, &attr, Waker, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_attr_destroy(&attr);
    if (started != 0)
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    /* Reads and writes interrupted by the signal go on; the hook runs after them. */
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction old;
        /* A signal ignored by the parent (a background job's SIGINT) stays ignored. */
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &action, nullptr);
    }
}
