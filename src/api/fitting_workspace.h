// The host's handle on a workspace: the library's working memory, kept from
// one call to the next.
#ifndef ZEFO_API_FITTING_WORKSPACE_H
#define ZEFO_API_FITTING_WORKSPACE_H

#include "base/workspace.h"
#include "zefo_obj.h"

struct FittingWorkspace {
    zefo::Workspace memory;
};

#endif
