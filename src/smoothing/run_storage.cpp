// Releasing a run-length image.
#include "smoothing/run_storage.h"

void ReleaseRunLength(RunLengthImage* image) {
    if (image == nullptr) return;
    ReleaseBytes(image->rowStart);
    ReleaseBytes(image->runs);
    image->rowStart = nullptr;
    image->runs = nullptr;
}
