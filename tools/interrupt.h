// Interrupts during a long command: while a guard lives, SIGINT, SIGTERM and
// SIGHUP only raise a flag that the command polls between frames, so that it
// can stop and remove its temporary files before it exits.
#ifndef ZEFO_TOOLS_INTERRUPT_H
#define ZEFO_TOOLS_INTERRUPT_H

#include <csignal>

class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // Whether a signal came, and which.
    static bool Interrupted();
    static int Signal();

private:
    struct sigaction previous_[3];
};

// Exit status of a command stopped by signal number signal (128 + signal,
// as a shell reports it).
inline int InterruptedStatus(int signal) { return 128 + signal; }

#endif
