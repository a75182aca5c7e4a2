/* Fits a rough square onto a brighter square through the module and checks
 * the header's version. */
#include <stdio.h>
#include <string.h>

#include <zefo_obj.h>

#if !defined(ZEFO_VERSION_NUMBER) || ZEFO_VERSION_NUMBER < 0
#error "the header has no usable ZEFO_VERSION_NUMBER"
#endif

enum { W = 96, H = 96 };

int main(void) {
    static unsigned char plane[W * H], mask[W * H];
    /* One grey plane stands in for all three colour planes. */
    ImagePlanes planes = {plane, plane, plane};
    const int noBox[2] = {-1, -1};
    char parts[32];
    int x, y, inside = 0, outside = 0;
    snprintf(parts, sizeof parts, "%d.%d.%d", ZEFO_VERSION_MAJOR, ZEFO_VERSION_MINOR,
             ZEFO_VERSION_PATCH);
    /* The string and the three numbers must both match, so a header whose parts disagree with its
       string fails too. */
    if (strcmp(ZEFO_VERSION_STRING, EXPECTED_VERSION) != 0 || strcmp(parts, EXPECTED_VERSION) != 0) {
        fprintf(stderr, "header version %s (%s), expected %s\n", ZEFO_VERSION_STRING, parts,
                EXPECTED_VERSION);
        return 1;
    }
    /* The object is the square [32, 64); the rough mask is 4 pixels too big. */
    for (y = 0; y < H; ++y) {
        for (x = 0; x < W; ++x) {
            const int object = x >= 32 && x < 64 && y >= 32 && y < 64;
            /* Object values run from 200 to 239 and background values from 30 to 69, so the two
               textures never overlap. */
            plane[y * W + x] = (unsigned char)(object ? 200 + (x * 7 + y * 3) % 40
                                                      : 30 + (x * 5 + y * 11) % 40);
            mask[y * W + x] = x >= 28 && x < 68 && y >= 28 && y < 68;
        }
    }
    /* The mask is both input and result: the counts below read what the fit left in it. */
    if (BoundaryFitting(mask, &planes, W, H, noBox, noBox, 1, 1) != ZEFO_OK) {
        fprintf(stderr, "BoundaryFitting failed\n");
        return 1;
    }
    for (y = 0; y < H; ++y) {
        for (x = 0; x < W; ++x) {
            const int object = x >= 32 && x < 64 && y >= 32 && y < 64;
            if (mask[y * W + x] != 0) object ? ++inside : ++outside;
        }
    }
    printf("Zefo_obj %s: %d of 1024 object pixels kept, %d background pixels left\n",
           ZEFO_VERSION_STRING, inside, outside);
    /* The rough mask holds 40 * 40 = 1600 pixels, 1024 of object and 576 of background. Returned
       unchanged it would fail the limit of 200; cleared it would fail the one of 900. */
    return inside > 900 && outside < 200 ? 0 : 1;
}
