// Placeholder until this routine family is written.
#include "smoothing/run_length.h"
#include "interface/types.h"
void ReleaseRunLength(RunLengthImage*) {}
int32_t EncodeRunLength(const uint8_t*, RunLengthImage*, int32_t, int32_t) { return 0; }
int32_t CopyRunLength(RunLengthImage*, const RunLengthImage*, int32_t) { return 0; }
int32_t DecodeRunLength(const RunLengthImage*, uint8_t**, int32_t, int32_t, int32_t, int32_t*) { return 0; }
void SetBitSpan(uint8_t*, int32_t, int32_t) {}
int32_t BitRowsToBytes(const uint8_t*, uint8_t**, int32_t, int32_t, int32_t) { return 0; }
