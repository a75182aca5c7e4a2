// zefo demo: a made-up scene fitted, written with its overlays.
#ifndef ZEFO_TOOLS_COMMANDS_DEMO_H
#define ZEFO_TOOLS_COMMANDS_DEMO_H

#include <string>

struct DemoOptions {
    std::string outputFolder = "demo-output";
};

// Returns the process exit status.
int RunDemo(const DemoOptions& options);

#endif
