// A level's three planes and twelve phase images for the tests, each buffer
// exactly its size, so that a read past one is a heap overflow under the
// sanitizers; and the view the matching reads.
#ifndef ZEFO_TESTS_LEVEL_IMAGE_H
#define ZEFO_TESTS_LEVEL_IMAGE_H

#include <array>
#include <cstdint>
#include <vector>

#include "base/types.h"
#include "support/synthetic.h"

struct LevelImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> planes[3];
    std::vector<uint8_t> phases[12];  // image 4 * plane + phase
    std::array<const uint8_t*, 12> phasePointers{};
    zefo::PlaneSet imagePlanes{};

    // Planes and phase images filled with one value each; the phase images
    // need not be the planes' reductions (the matching only reads them).
    LevelImage(int32_t w, int32_t h, uint8_t planeValue = 0, uint8_t phaseValue = 0);

    // Random bytes lo .. hi in the planes, then in the phase images.
    void Randomize(Rng& rng, int32_t lo = 0, int32_t hi = 255);
    // Makes the phase images the averaged reductions of the planes.
    void BuildPhases();
    // Points the view's pointers at the buffers again (after they were replaced).
    void Refresh();

    zefo::LevelView View() const { return {imagePlanes, phasePointers.data(), width, height}; }
};

#endif
