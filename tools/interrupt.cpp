#include "interrupt.h"

namespace {

// Only a signal handler writes it; nothing else can be touched safely there.
volatile std::sig_atomic_t caught = 0;

constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void Catch(int signal) { caught = signal; }

}  // namespace

InterruptGuard::InterruptGuard() {
    caught = 0;
    struct sigaction action {};
    action.sa_handler = Catch;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous_[i]);
}

InterruptGuard::~InterruptGuard() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
}

bool InterruptGuard::Interrupted() { return caught != 0; }

int InterruptGuard::Signal() { return caught; }
