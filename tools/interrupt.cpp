// The interrupt handlers and the record of staged files they clean up.
//
// A signal handler can reach only global state, so the record lives here,
// in the tool alone; it is changed only while the signals are held, which
// keeps it whole whenever a handler reads it.
#include "interrupt.h"

#include <atomic>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct InterruptState {
    std::vector<std::string> staged;  // an empty name is a slot already forgotten
    std::vector<std::string> madeFolders;
    size_t firstLive = 0;
    volatile std::sig_atomic_t written = 0;
    const char* unit = "files";
    int filesPerUnit = 1;
    bool terminal = false;
};

// Never destroyed, so that a signal during the tool's exit still finds it.
InterruptState& State() {
    static InterruptState* state = new InterruptState();
    return *state;
}

sigset_t InterruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals) sigaddset(&set, signal);
    return set;
}

// Only async-signal-safe calls from here on.
size_t Append(char* line, size_t at, size_t size, const char* text) {
    while (*text != '\0' && at + 1 < size) line[at++] = *text++;
    return at;
}

size_t AppendNumber(char* line, size_t at, size_t size, long value) {
    char digits[24];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < sizeof digits);
    while (count > 0 && at + 1 < size) line[at++] = digits[--count];
    return at;
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

extern "C" void OnInterrupt(int signal) {
    InterruptState& state = State();
    for (const std::string& path : state.staged)
        if (!path.empty()) unlink(path.c_str());
    for (auto folder = state.madeFolders.rbegin(); folder != state.madeFolders.rend(); ++folder)
        rmdir(folder->c_str());
    char line[200];
    size_t at = 0;
    // A progress bar may hold the line; start afresh.
    if (state.terminal) at = Append(line, at, sizeof line, "\r\033[K");
    at = Append(line, at, sizeof line, "zefo: interrupted by ");
    at = Append(line, at, sizeof line, SignalName(signal));
    at = Append(line, at, sizeof line, "; ");
    at = AppendNumber(line, at, sizeof line, static_cast<long>(state.written) / state.filesPerUnit);
    at = Append(line, at, sizeof line, " ");
    at = Append(line, at, sizeof line, state.unit);
    at = Append(line, at, sizeof line, " written\n");
    ssize_t ignored = write(STDERR_FILENO, line, at);
    (void)ignored;
    _exit(128 + signal);
}

}  // namespace

void InstallInterruptHandlers() {
    State().terminal = isatty(STDERR_FILENO) != 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    // One handler at a time: a second signal waits until the first exits.
    action.sa_mask = InterruptSet();
    for (int signal : kSignals) {
        // A signal ignored by whoever started the tool (nohup, a background
        // job) stays ignored.
        struct sigaction current;
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

HeldInterrupts::HeldInterrupts() {
    const sigset_t set = InterruptSet();
    sigprocmask(SIG_BLOCK, &set, &previous_);
}

HeldInterrupts::~HeldInterrupts() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void NoteStaged(const std::string& temporaryPath) { State().staged.push_back(temporaryPath); }

void ForgetStaged(const std::string& temporaryPath) {
    // Files are committed in the order they were staged, so the search
    // starts at the oldest live one.
    InterruptState& state = State();
    for (size_t i = state.firstLive; i < state.staged.size(); ++i) {
        if (state.staged[i] == temporaryPath) {
            state.staged[i].clear();
            break;
        }
    }
    while (state.firstLive < state.staged.size() && state.staged[state.firstLive].empty()) ++state.firstLive;
    if (state.firstLive == state.staged.size()) {
        state.staged.clear();
        state.firstLive = 0;
    }
}

void NoteMadeFolder(const std::string& path) { State().madeFolders.push_back(path); }

void ForgetMadeFolders() { State().madeFolders.clear(); }

void NoteWritten() { State().written = State().written + 1; }

void CountWrittenAs(const char* unit, int filesPerUnit) {
    HeldInterrupts held;
    State().unit = unit;
    State().filesPerUnit = filesPerUnit < 1 ? 1 : filesPerUnit;
}
