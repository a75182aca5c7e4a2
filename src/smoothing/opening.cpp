// Placeholder until this routine family is written.
#include "smoothing/opening.h"
void FindBorderContact(const uint8_t*, int32_t, int32_t, int32_t*, int32_t*, int32_t*, int32_t*) {}
int32_t RunLengthAnd(RunLengthImage*, const RunLengthImage*, const RunLengthImage*, int32_t, int32_t) { return 0; }
int32_t RunLengthOr(RunLengthImage*, const RunLengthImage*, const RunLengthImage*, int32_t, int32_t) { return 0; }
int32_t ShiftRunLength(RunLengthImage*, const RunLengthImage*, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t ErodeRunLength(RunLengthImage*, const RunLengthImage*, int32_t, int32_t, int32_t) { return 0; }
int32_t DilateRunLength(RunLengthImage*, const RunLengthImage*, int32_t, int32_t, int32_t) { return 0; }
int32_t OpenMask(uint8_t*, int32_t, int32_t, int32_t) { return 0; }
