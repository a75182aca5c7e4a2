// Masks as run-length rows.  Each row starts with a background run (possibly
// of length 0) and alternates background and object; its lengths sum to the
// width.  Lengths are 32-bit so any width the library accepts is exact.
#ifndef ZEFO_SMOOTHING_RUN_LENGTH_H
#define ZEFO_SMOOTHING_RUN_LENGTH_H

#include <cstdint>

#include "base/status.h"
#include "smoothing/run_storage.h"

namespace zefo {

// Every routine below returns Done, or NoMemory having released whatever
// it allocated (outputs then hold null pointers).
Status EncodeRunLength(const uint8_t* mask, RunLengthImage* out,
                        int32_t width, int32_t height);
Status CopyRunLength(RunLengthImage* out, const RunLengthImage* source,
                      int32_t height);
// New byte image of stride P (width rounded up to a multiple of 8) x height;
// object pixels hold value, every other byte 0.
Status DecodeRunLength(const RunLengthImage* source, uint8_t** image,
                        int32_t width, int32_t height, int32_t value,
                        int32_t* stride);
// ORs bits first..last (inclusive, most significant bit first) into row.
void SetBitSpan(uint8_t* row, int32_t first, int32_t last);
Status BitRowsToBytes(const uint8_t* bits, uint8_t** image, int32_t width,
                       int32_t height, int32_t value);

}  // namespace zefo

#endif
