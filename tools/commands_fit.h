// zefo fit: one image, one rough mask, the fitted mask.
#ifndef ZEFO_TOOLS_COMMANDS_FIT_H
#define ZEFO_TOOLS_COMMANDS_FIT_H

#include <string>

#include "commands_common.h"

struct FitOptions {
    std::string image;
    std::string mask;
    std::string output;
    std::string overlay;  // empty: none
    std::string cutout;   // empty: none
    FitSettings settings;
};

// Returns the process exit status.
int RunFit(const FitOptions& options);

#endif
