// The fitting calls' block of working memory.
#include "base/workspace.h"

namespace zefo {

Status BeginWorkspaceCall(Workspace* workspace, size_t bytes) {
    // Rewinding hands the same bytes out again, so no buffer carved by an earlier call may still
    // be in use.
    workspace->used = 0;
    // An empty workspace has capacity 0, so a request for 0 bytes passes the size test; the null
    // test still sends it on to allocate.
    if (bytes <= workspace->capacity && workspace->block != nullptr) return Status::Done;
    ReleaseWorkspace(workspace);
    workspace->block = static_cast<uint8_t*>(AllocateBytes(bytes == 0 ? 1 : bytes));
    if (workspace->block == nullptr) return Status::NoMemory;
    workspace->capacity = bytes;
    return Status::Done;
}

uint8_t* CarveBytes(Workspace* workspace, int64_t bytes) {
    const size_t size = CarvedSize(bytes);
    // used never exceeds capacity, so the subtraction cannot wrap. With 128 bytes and 64 used, a
    // request for 65 rounds up to 128 and gets null.
    if (workspace->block == nullptr || size > workspace->capacity - workspace->used) return nullptr;
    uint8_t* buffer = workspace->block + workspace->used;
    workspace->used += size;
    return buffer;
}

bool IsCarved(const Workspace* workspace, const void* buffer) {
    if (workspace == nullptr || workspace->block == nullptr || buffer == nullptr) return false;
    const auto* byte = static_cast<const uint8_t*>(buffer);
    // Compared as addresses: pointers into different objects have no order.
    const auto at = reinterpret_cast<uintptr_t>(byte);
    const auto start = reinterpret_cast<uintptr_t>(workspace->block);
    // Subtracting start avoids forming an end address that could overflow.
    return at >= start && at - start < workspace->capacity;
}

uint8_t* TakeBuffer(Workspace* workspace, int64_t bytes) {
    if (workspace != nullptr) {
        if (uint8_t* carved = CarveBytes(workspace, bytes)) return carved;
    }
    return static_cast<uint8_t*>(AllocateBytes(static_cast<size_t>(bytes < 1 ? 1 : bytes)));
}

void GiveBackBuffer(const Workspace* workspace, void* buffer) {
    // Call this before the block is released or replaced, or a carved pointer would pass for a
    // heap buffer.
    if (!IsCarved(workspace, buffer)) ReleaseBytes(buffer);
}

void ReleaseWorkspace(Workspace* workspace) {
    ReleaseBytes(workspace->block);
    *workspace = Workspace{};
}

}  // namespace zefo
