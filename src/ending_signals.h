// The signals that end a process by default and come from outside it, which
// treegen and treekit both handle alike (POSIX only).
#ifndef TREEGEN_ENDING_SIGNALS_H_
#define TREEGEN_ENDING_SIGNALS_H_

#include <signal.h>

namespace treegen {

/// The signals from a terminal, a shell, kill, timeout, a timer or a resource limit. The
/// faults of a program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS and SIGABRT)
/// are not among them, as running more code after one is not safe; SIGPIPE and SIGXFSZ make
/// writes fail instead. SIGPOLL, SIGPWR and SIGSTKFLT are not on every system. The real-time
/// signals, whose numbers are known only when the program runs, are handled beside these.
inline constexpr int kEndingSignals[] = {
    // The terminal, the shell, kill and timeout.
    SIGHUP,
    SIGINT,
    SIGQUIT,
    SIGTERM,
    // Timers, the user's own signals and the CPU time limit.
    SIGALRM,
    SIGUSR1,
    SIGUSR2,
    SIGVTALRM,
    SIGPROF,
    SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

}  // namespace treegen

#endif  // TREEGEN_ENDING_SIGNALS_H_
