/* The public header compiles as C and its exports link and answer. */
#include <stdio.h>
#include <string.h>

#include "zefo_obj.h"

/* Exits with 0 when all checks pass and with a nonzero code at the first that fails. */
int main(void) {
    /* Enumerators are constant expressions in C, which the sizes of static arrays require; a const
       int is not. */
    enum { W = 32, H = 32 };
    static unsigned char plane[W * H];
    /* Each phase image has half the width and height, 16x16 bytes here. */
    static unsigned char phases[ZEFO_PHASE_IMAGE_COUNT][(W / 2) * (H / 2)];
    unsigned char* images[ZEFO_PHASE_IMAGE_COUNT];
    ImagePlanes planes;
    static unsigned char marks[W * H];
    /* Two ints per corner, x before y. */
    int corners[2 * ZEFO_MAX_CORNERS];
    /* Starting count at -1 makes a call that never writes it fail the check for one corner. */
    int x = 16, y = 16, i, count = -1;
    for (i = 0; i < W * H; ++i) plane[i] = (unsigned char)((i * 7) & 255);
    for (i = 0; i < ZEFO_PHASE_IMAGE_COUNT; ++i) images[i] = phases[i];
    planes.plane0 = plane;
    planes.plane1 = plane;
    planes.plane2 = plane;
    /* Must come first: the corner calls below read the phase images filled here. */
    if (BuildPhaseImageSet(&planes, W, H, images) != ZEFO_OK) return 1;
    /* Null outputs are accepted here, whereas GetCornerPosition must reject a null x. */
    if (GetCornerAdress(NULL, NULL, x, y, plane, plane, plane, images, W, H, 16, 0, 0) != ZEFO_OK)
        return 2;
    /* x and y carry the start position in and the refined one out. */
    if (GetCornerPosition(&x, &y, plane, plane, plane, images, W, H, 16, 0, 0) != ZEFO_OK)
        return 3;
    if (GetCornerPosition(NULL, &y, plane, plane, plane, images, W, H, 16, 0, 0) != ZEFO_INVALID_ARGUMENT)
        return 4;
    /* One mark: one corner, near the mark, and an empty polygon. */
    marks[16 * W + 16] = 1;
    if (CornerFittingWithCorners(marks, &planes, W, H, corners, ZEFO_MAX_CORNERS, &count) != ZEFO_OK)
        return 5;
    if (count != 1 || corners[0] < 0 || corners[0] >= W || corners[1] < 0 || corners[1] >= H)
        return 6;
    /* The marks buffer is also the output, so the mark set above must be gone too. */
    for (i = 0; i < W * H; ++i)
        if (marks[i] != 0) return 7;
    {
        static unsigned char mask[W * H];
        const int noBox[2] = {-1, -1};
        ColourOptions options;
        memset(&options, 0, sizeof options);
        /* Marks rows and columns 9 to 31: i = 300 is column 12 of row 9, hence object. */
        for (i = 0; i < W * H; ++i) mask[i] = (unsigned char)(i % W > 8 && i / W > 8);
        if (ColourFitting(mask, &planes, W, H, noBox, noBox, &options) != ZEFO_OK) return 8;
        if (ColourFitting(mask, &planes, W, H, noBox, noBox, NULL) != ZEFO_OK) return 9;
        /* Zeroed options and a null pointer passed above; only the negative count makes this call
           invalid. */
        options.iterations = -1;
        if (ColourFitting(mask, &planes, W, H, noBox, noBox, &options) != ZEFO_INVALID_ARGUMENT)
            return 10;
    }
    {
        static unsigned char mask[W * H];
        Tracker* tracker = NULL;
        TrackerOptions options;
        memset(&options, 0, sizeof options);
        for (i = 0; i < W * H; ++i) mask[i] = (unsigned char)(i % W > 8 && i / W > 8);
        if (TrackerCreate(&tracker, &planes, W, H, mask, &options) != ZEFO_OK) return 8;
        /* The tracker starts from the first frame and its mask, then takes the next frame; the
           same planes serve as both. */
        if (TrackerNext(tracker, &planes, mask) != ZEFO_OK) return 9;
        TrackerDestroy(tracker);
    }
    printf("corner refined to (%d, %d)\n", x, y);
    return 0;
}
