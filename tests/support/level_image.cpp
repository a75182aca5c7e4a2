/*
 * Fills a level's planes and half-size phase images. Each filling step ends in Refresh, because
 * replacing a vector's contents can move its storage and leave the view's pointers stale.
 */
#include "support/level_image.h"

#include <cstddef>

#include "imaging/phase_images.h"

LevelImage::LevelImage(int32_t w, int32_t h, uint8_t planeValue, uint8_t phaseValue)
    : width(w), height(h) {
    for (auto& p : planes) p.assign(static_cast<size_t>(w) * static_cast<size_t>(h), planeValue);
    // Halves round down: a width of 5 gives phase images 2 wide.
    for (auto& p : phases) p.assign(static_cast<size_t>(w / 2) * static_cast<size_t>(h / 2), phaseValue);
    Refresh();
}

void LevelImage::Randomize(Rng& rng, int32_t lo, int32_t hi) {
    for (auto& p : planes) p = RandomBytes(rng, static_cast<int64_t>(p.size()), lo, hi);
    for (auto& p : phases) p = RandomBytes(rng, static_cast<int64_t>(p.size()), lo, hi);
    Refresh();
}

void LevelImage::BuildPhases() {
    std::array<uint8_t*, 12> out{};
    for (int i = 0; i < 12; ++i) out[i] = phases[i].data();
    for (int p = 0; p < 3; ++p) {
        // Plane p writes images 4 * p to 4 * p + 3, so plane 2 fills 8 to 11.
        zefo::BuildPhaseImages(planes[p].data(), out.data() + 4 * p, width, height,
                               /*averaging=*/true, /*phaseZeroOnly=*/false);
    }
    Refresh();
}

void LevelImage::Refresh() {
    for (int i = 0; i < 12; ++i) phasePointers[i] = phases[i].data();
    imagePlanes = {planes[0].data(), planes[1].data(), planes[2].data()};
}
