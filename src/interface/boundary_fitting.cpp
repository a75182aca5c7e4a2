// Placeholder until this routine family is written.
#include "interface/types.h"
extern "C" ZEFO_API int BoundaryFitting(unsigned char*, const ImagePlanes*, int, int, const int*, const int*, int, int) { return 0; }
