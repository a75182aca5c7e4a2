// Placeholder until this routine family is written.
#include "interface/types.h"
extern "C" {
ZEFO_API int GetCornerAdress(void*, void*, int, int, const unsigned char*, const unsigned char*, const unsigned char*, unsigned char* const*, int, int, int, int, int) { return 0; }
// A null x or y gives ZEFO_INVALID_ARGUMENT; with both present the result is 0 and *x and *y keep
// the values the caller put there.
ZEFO_API int GetCornerPosition(int* x, int* y, const unsigned char*, const unsigned char*, const unsigned char*, unsigned char* const*, int, int, int, int, int) { return (x && y) ? 0 : ZEFO_INVALID_ARGUMENT; }
ZEFO_API int BuildPhaseImageSet(const ImagePlanes*, int, int, unsigned char* const*) { return 0; }
}
