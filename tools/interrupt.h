// What happens when the tool is interrupted (SIGINT, SIGTERM or SIGHUP)
// while a command writes: every staged temporary file is removed (and the
// folders made for the outputs, while they are empty), the
// outputs already renamed into place stay, one line on standard error says
// how many were written, and the tool exits with 128 + the signal number.
//
// The staging code records each temporary file here while the signals are
// held, so that a file is never created or renamed without the record
// knowing.
#ifndef ZEFO_TOOLS_INTERRUPT_H
#define ZEFO_TOOLS_INTERRUPT_H

#include <csignal>
#include <string>

// Installs the handlers; called once at the start of the tool.  Without it
// the records below are kept but nothing reacts to the signals.
void InstallInterruptHandlers();

// Holds the three signals for the life of the record.
class HeldInterrupts {
public:
    HeldInterrupts();
    ~HeldInterrupts();
    HeldInterrupts(const HeldInterrupts&) = delete;
    HeldInterrupts& operator=(const HeldInterrupts&) = delete;

private:
    sigset_t previous_;
};

// A temporary file now exists / no longer exists under this name.  Call
// both with the signals held.
void NoteStaged(const std::string& temporaryPath);
void ForgetStaged(const std::string& temporaryPath);

// A folder made for the outputs; the handler removes it again, deepest
// first and only while it is empty.  Forget them once the outputs are
// committed.  Call both with the signals held.
void NoteMadeFolder(const std::string& path);
void ForgetMadeFolders();

// One more output renamed into place.
void NoteWritten();

// What the line counts: "frames" with two files each for a command that
// writes a mask and an overlay per frame; "files" one each by default.
void CountWrittenAs(const char* unit, int filesPerUnit);

#endif
