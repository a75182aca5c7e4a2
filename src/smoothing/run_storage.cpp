// Releasing a run-length image.
#include "smoothing/run_storage.h"

namespace zefo {

void ReleaseRunLength(RunLengthImage* image) {
    if (image == nullptr) return;
    ReleaseBytes(image->rowStart);
    ReleaseBytes(image->runs);
    image->rowStart = nullptr;
    image->runs = nullptr;
}

}  // namespace zefo
