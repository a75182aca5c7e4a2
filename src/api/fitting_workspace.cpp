// Creating and destroying the workspaces that hosts hand to the workspace
// forms of the fitting exports.
#include "api/fitting_workspace.h"

#include <new>

extern "C" ZEFO_API FittingWorkspace* CreateFittingWorkspace(void) {
    void* storage = zefo::AllocateBytes(sizeof(FittingWorkspace));
    if (storage == nullptr) return nullptr;
    return new (storage) FittingWorkspace{};
}

extern "C" ZEFO_API void DestroyFittingWorkspace(FittingWorkspace* workspace) {
    if (workspace == nullptr) return;
    zefo::ReleaseWorkspace(&workspace->memory);
    workspace->~FittingWorkspace();
    zefo::ReleaseBytes(workspace);
}
