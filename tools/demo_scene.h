// The synthetic scene of `zefo demo`, also used by the tool's tests: a
// star-shaped object with its own texture on a textured background, its true
// mask, and a rough mask a few pixels off.
#ifndef ZEFO_TOOLS_DEMO_SCENE_H
#define ZEFO_TOOLS_DEMO_SCENE_H

#include <cstdint>
#include <vector>

struct SceneOptions {
    int32_t width = 384;
    int32_t height = 288;
    double centreX = 192.0;
    double centreY = 144.0;
    double radius = 92.0;     // mean radius of the star
    double rotation = 0.0;    // radians
    uint64_t seed = 1;        // textures
    // When given (three or more vertices, in order), the object is this
    // polygon instead of the star.
    std::vector<double> polygonX;
    std::vector<double> polygonY;
};

struct Scene {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;    // interleaved RGB
    std::vector<uint8_t> truth;  // 0/1: the pixel centre lies inside the object
};

Scene MakeScene(const SceneOptions& options);

// The true mask grown by a square of radius grow (shrunk when grow < 0),
// then shifted by (dx, dy) with background coming in.
std::vector<uint8_t> MakeRoughMask(const std::vector<uint8_t>& truth, int32_t width,
                                   int32_t height, int32_t grow, int32_t dx, int32_t dy);

// Intersection over union of two masks (nonzero = object); 1 when both are
// empty.
double MaskIou(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

#endif
