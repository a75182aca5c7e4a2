// Placeholder until this routine family is written.
#include "interface/detect_mmx.h"
int32_t DetectMmx() { return 0; }
