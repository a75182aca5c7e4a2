// Working memory of the fitting calls in one block.
//
// A call works out up front how many bytes its working images take and gets
// them as one block, carved in the order the call asks for them.  One large
// block instead of a handful of images keeps the system heap from handing
// memory back and forth with the operating system on every call; and a
// host that fits many frames can keep the block between calls (the
// workspace exports), so that a call of the same size reuses its images.
#ifndef ZEFO_BASE_WORKSPACE_H
#define ZEFO_BASE_WORKSPACE_H

#include <cstddef>
#include <cstdint>

#include "base/allocate.h"
#include "base/status.h"

namespace zefo {

// The block and how much of it the running call has handed out.  A
// workspace serves one call at a time.
struct Workspace {
    uint8_t* block = nullptr;
    size_t capacity = 0;
    size_t used = 0;
};

// A buffer's share of the block: rounded up to 64 bytes, so that every
// carved buffer keeps the block's alignment.
inline size_t CarvedSize(int64_t bytes) {
    const auto size = static_cast<size_t>(bytes < 1 ? 1 : bytes);
    return (size + 63) & ~size_t{63};
}

// Starts a call that needs `bytes` (a sum of CarvedSize values): keeps the
// block when it is large enough, else replaces it by one of that size.
// Returns Done, or NoMemory with the workspace empty.
Status BeginWorkspaceCall(Workspace* workspace, size_t bytes);

// The next `bytes` of the block, or null when the call asks for more than it
// planned (the caller then takes the buffer from the heap).
uint8_t* CarveBytes(Workspace* workspace, int64_t bytes);

// Whether a buffer lies in the block (and so is not released on its own).
bool IsCarved(const Workspace* workspace, const void* buffer);

// A buffer from the block when it fits there, else from the heap; and its
// release, which only heap buffers need.
uint8_t* TakeBuffer(Workspace* workspace, int64_t bytes);
void GiveBackBuffer(const Workspace* workspace, void* buffer);

void ReleaseWorkspace(Workspace* workspace);

}  // namespace zefo

#endif
