// Placeholder until this routine family is written.
#include "interface/types.h"
extern "C" ZEFO_API int CornerFitting(unsigned char*, const ImagePlanes*, int, int) { return 0; }
