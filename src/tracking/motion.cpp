// Motion of the object between two frames.
//
// Blocks of 16 x 16 pixels that lie inside the previous mask are compared,
// at half resolution, with the new frame's 2:1 reductions in every sampling
// phase; this is the library's parent-block cost with a block of the
// previous frame's reduction, so each candidate is a full-resolution shift
// compared on a quarter of the pixels.  A coarse search on even shifts finds
// the object's shift, a fine one each block's own, refined below a pixel from
// the costs beside it; a similarity is then fitted with the blocks
// that disagree most left out.
#include "tracking/motion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include "imaging/phase_images.h"

namespace zefo {

namespace {

constexpr int32_t HalfBlock = 8;  // block side at half resolution
constexpr int32_t FullBlock = 2 * HalfBlock;
constexpr int32_t CoarseBlocks = 16;
constexpr int32_t FineRange = 3;
// Sum of neighbour differences over a half-resolution block below which it
// has too little texture to be matched.
constexpr int32_t MinTexture = 2 * HalfBlock * HalfBlock;

struct MotionBlock {
    int32_t bx, by;    // half-resolution top-left
    int32_t texture;
    double dx, dy;     // measured shift, full resolution
    bool valid;
};

struct Frames {
    const MotionFrames* frames;
    PlaneSet previous;
    int32_t halfWidth, halfHeight;
    const KernelTable* kernels;
};

int32_t BlockTexture(const Frames& f, int32_t bx, int32_t by) {
    const size_t stride = static_cast<size_t>(2 * f.halfWidth);
    const uint8_t* plane = f.previous.plane0;
    int32_t sum = 0;
    for (int32_t r = 0; r < HalfBlock; ++r) {
        const uint8_t* row = plane + static_cast<size_t>(by + r) * stride + static_cast<size_t>(bx);
        const uint8_t* below = r + 1 < HalfBlock ? row + stride : nullptr;
        for (int32_t c = 0; c < HalfBlock; ++c) {
            if (c + 1 < HalfBlock) sum += std::abs(row[c] - row[c + 1]);
            if (below != nullptr) sum += std::abs(row[c] - below[c]);
        }
    }
    return sum;
}

int32_t ObjectPixels(const MotionFrames& frames, int32_t bx, int32_t by) {
    const size_t stride = static_cast<size_t>(frames.width);
    int32_t count = 0;
    for (int32_t r = 0; r < FullBlock; ++r) {
        const uint8_t* row = frames.previousMask + static_cast<size_t>(2 * by + r) * stride +
                             static_cast<size_t>(2 * bx);
        for (int32_t c = 0; c < FullBlock; ++c) count += row[c] != 0;
    }
    return count;
}

// Cost of moving the block by (dx, dy), or -1 when the moved block leaves
// the new frame's reductions.
int32_t ShiftCost(const Frames& f, const MotionBlock& block, int32_t dx, int32_t dy) {
    const int32_t px = 2 * block.bx + dx, py = 2 * block.by + dy;
    if (px < 0 || py < 0) return -1;
    if ((px >> 1) + HalfBlock > f.halfWidth || (py >> 1) + HalfBlock > f.halfHeight) return -1;
    // The previous frame's half-size planes, read with a stride of twice
    // their width, stand where the block cost reads a full-size level.
    const LevelView level{f.previous, f.frames->current, 2 * f.halfWidth, 2 * f.halfHeight};
    return f.kernels->blockCost(level, BlockRect{block.bx, block.by, HalfBlock, HalfBlock},
                                PixelPoint{px, py}, false, INT32_MAX);
}

// Best shift on a grid of spacing step within range of (centreX, centreY).
bool SearchShift(const Frames& f, const MotionBlock& block, int32_t centreX, int32_t centreY,
                 int32_t range, int32_t step, int32_t* bestX, int32_t* bestY, int32_t* bestCost) {
    *bestCost = -1;
    for (int32_t dy = centreY - range; dy <= centreY + range; dy += step) {
        for (int32_t dx = centreX - range; dx <= centreX + range; dx += step) {
            const int32_t cost = ShiftCost(f, block, dx, dy);
            if (cost < 0) continue;
            if (*bestCost < 0 || cost < *bestCost) {
                *bestCost = cost;
                *bestX = dx;
                *bestY = dy;
            }
        }
    }
    return *bestCost >= 0;
}

// Offset of the lowest point of a V through three costs from the middle
// one: sums of absolute differences grow linearly away from the match, and
// a parabola through them would pull every estimate towards whole pixels.
double VertexOffset(int32_t before, int32_t middle, int32_t after) {
    if (before < 0 || after < 0) return 0.0;
    const double rise = static_cast<double>(std::max(before, after)) - middle;
    if (rise <= 0.0) return 0.0;
    const double offset = 0.5 * (static_cast<double>(before) - after) / rise;
    return std::clamp(offset, -0.5, 0.5);
}

double Median(double* values, int32_t count) {
    std::nth_element(values, values + count / 2, values + count);
    return values[count / 2];
}

// Least squares similarity of the valid blocks (closed form about their
// centroid); false when the blocks are too few or too close together to
// tell a rotation, and then only the mean shift is set.
bool FitSimilarity(const MotionBlock* blocks, int32_t count, SimilarityMotion* motion) {
    double sumX = 0, sumY = 0, sumDx = 0, sumDy = 0;
    int32_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!blocks[i].valid) continue;
        sumX += 2.0 * blocks[i].bx + (FullBlock - 1) * 0.5;
        sumY += 2.0 * blocks[i].by + (FullBlock - 1) * 0.5;
        sumDx += blocks[i].dx;
        sumDy += blocks[i].dy;
        ++used;
    }
    if (used == 0) return false;
    motion->cx = sumX / used;
    motion->cy = sumY / used;
    motion->tx = sumDx / used;
    motion->ty = sumDy / used;
    motion->a = 1.0;
    motion->b = 0.0;
    double spread = 0, alongA = 0, alongB = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!blocks[i].valid) continue;
        const double u = 2.0 * blocks[i].bx + (FullBlock - 1) * 0.5 - motion->cx;
        const double v = 2.0 * blocks[i].by + (FullBlock - 1) * 0.5 - motion->cy;
        // The moved position relative to the moved centroid.
        const double mu = u + blocks[i].dx - motion->tx;
        const double mv = v + blocks[i].dy - motion->ty;
        spread += u * u + v * v;
        alongA += u * mu + v * mv;
        alongB += u * mv - v * mu;
    }
    if (used < 6 || spread < used * 24.0 * 24.0) return false;
    const double a = alongA / spread, b = alongB / spread;
    // A fit far from a plain motion comes from mismatched blocks.
    if (a < 0.8 || a > 1.25 || std::fabs(b) > 0.2) return false;
    motion->a = a;
    motion->b = b;
    return true;
}

double Residual(const MotionBlock& block, const SimilarityMotion& m) {
    const double x = 2.0 * block.bx + (FullBlock - 1) * 0.5;
    const double y = 2.0 * block.by + (FullBlock - 1) * 0.5;
    const double u = x - m.cx, v = y - m.cy;
    const double ex = m.a * u - m.b * v + m.tx - u - block.dx;
    const double ey = m.b * u + m.a * v + m.ty - v - block.dy;
    return std::sqrt(ex * ex + ey * ey);
}

// Solves the 4 x 4 system m x = r by elimination with pivoting; false when
// it is singular.
bool Solve4(double m[4][4], double r[4], double x[4]) {
    for (int32_t col = 0; col < 4; ++col) {
        int32_t pivot = col;
        for (int32_t row = col + 1; row < 4; ++row)
            if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
        if (std::fabs(m[pivot][col]) < 1e-9) return false;
        for (int32_t k = 0; k < 4; ++k) std::swap(m[col][k], m[pivot][k]);
        std::swap(r[col], r[pivot]);
        for (int32_t row = col + 1; row < 4; ++row) {
            const double factor = m[row][col] / m[col][col];
            for (int32_t k = col; k < 4; ++k) m[row][k] -= factor * m[col][k];
            r[row] -= factor * r[col];
        }
    }
    for (int32_t row = 3; row >= 0; --row) {
        double sum = r[row];
        for (int32_t k = row + 1; k < 4; ++k) sum -= m[row][k] * x[k];
        x[row] = sum / m[row][row];
    }
    return true;
}

// The block matches are whole pixels made finer from their neighbours'
// costs, which still leans towards whole pixels; a few Gauss-Newton steps
// of the similarity on the matched blocks' pixels themselves remove that
// lean, which would otherwise add up from frame to frame.
void RefineSimilarity(const Frames& f, const MotionBlock* blocks, int32_t count,
                      SimilarityMotion* motion) {
    const int32_t hw = f.halfWidth, hh = f.halfHeight;
    const size_t prevStride = static_cast<size_t>(2 * hw);
    const uint8_t* previous[3] = {f.previous.plane0, f.previous.plane1, f.previous.plane2};
    for (int32_t step = 0; step < 2; ++step) {
        double m[4][4] = {}, r[4] = {};
        int64_t used = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (!blocks[i].valid) continue;
            for (int32_t y = blocks[i].by; y < blocks[i].by + HalfBlock; ++y) {
                if (y < 1 || y + 1 >= hh) continue;
                // Every other pixel, in a checkerboard: enough for four
                // unknowns, at half the work.
                for (int32_t x = blocks[i].bx + (y & 1); x < blocks[i].bx + HalfBlock; x += 2) {
                    if (x < 1 || x + 1 >= hw) continue;
                    // Half-size pixel (x, y) covers full-size pixels 2x, 2x + 1.
                    const double u = 2.0 * x + 0.5 - motion->cx, v = 2.0 * y + 0.5 - motion->cy;
                    const double mx = motion->cx + motion->a * u - motion->b * v + motion->tx;
                    const double my = motion->cy + motion->b * u + motion->a * v + motion->ty;
                    // The moved cell starts at (mx - 0.5, my - 0.5); between whole
                    // starts the four phase images give the reductions one
                    // full-size pixel apart.
                    const double startX = mx - 0.5, startY = my - 0.5;
                    if (!(startX >= 0.0 && startY >= 0.0)) continue;
                    const int32_t n = static_cast<int32_t>(startX), k = static_cast<int32_t>(startY);
                    if (((n + 1) >> 1) >= hw || ((k + 1) >> 1) >= hh) continue;
                    const double fx = startX - n, fy = startY - k;
                    const size_t at00 = static_cast<size_t>(k >> 1) * hw + (n >> 1);
                    const size_t at10 = static_cast<size_t>(k >> 1) * hw + ((n + 1) >> 1);
                    const size_t at01 = static_cast<size_t>((k + 1) >> 1) * hw + (n >> 1);
                    const size_t at11 = static_cast<size_t>((k + 1) >> 1) * hw + ((n + 1) >> 1);
                    const int32_t q00 = PhaseIndex(n, k), q10 = PhaseIndex(n + 1, k);
                    const int32_t q01 = PhaseIndex(n, k + 1), q11 = PhaseIndex(n + 1, k + 1);
                    for (int32_t p = 0; p < 3; ++p) {
                        const uint8_t* a = previous[p] + static_cast<size_t>(y) * prevStride + x;
                        const uint8_t* const* c = f.frames->current + 4 * p;
                        const double sample = (c[q00][at00] * (1 - fx) + c[q10][at10] * fx) * (1 - fy) +
                                              (c[q01][at01] * (1 - fx) + c[q11][at11] * fx) * fy;
                        // Gradients per full-size pixel.
                        const double gx = (a[1] - a[-1]) * 0.25;
                        const double gy = (a[prevStride] - a[-static_cast<ptrdiff_t>(prevStride)]) * 0.25;
                        const double j[4] = {gx * u + gy * v, -gx * v + gy * u, gx, gy};
                        const double e = sample - a[0];
                        for (int32_t k = 0; k < 4; ++k) {
                            r[k] -= j[k] * e;
                            for (int32_t l = 0; l < 4; ++l) m[k][l] += j[k] * j[l];
                        }
                    }
                    ++used;
                }
            }
        }
        if (used < 32) return;
        double delta[4];
        if (!Solve4(m, r, delta)) return;
        if (!(std::fabs(delta[2]) < 2.0 && std::fabs(delta[3]) < 2.0 &&
              std::fabs(delta[0]) < 0.05 && std::fabs(delta[1]) < 0.05))
            return;
        motion->a += delta[0];
        motion->b += delta[1];
        motion->tx += delta[2];
        motion->ty += delta[3];
        if (std::fabs(delta[2]) < 0.01 && std::fabs(delta[3]) < 0.01) return;
    }
}

}  // namespace

Status EstimateMotion(const MotionFrames* frames, const MotionSettings* settings,
                       const SimilarityMotion* predicted, SimilarityMotion* motion) {
    const double predictedX = predicted->tx, predictedY = predicted->ty;
    Frames f{};
    f.frames = frames;
    f.previous.plane0 = frames->previous[0];
    f.previous.plane1 = frames->previous[1];
    f.previous.plane2 = frames->previous[2];
    f.halfWidth = frames->width / 2;
    f.halfHeight = frames->height / 2;
    f.kernels = settings->kernels;
    *motion = SimilarityMotion{frames->width * 0.5, frames->height * 0.5, 1.0, 0.0,
                               predictedX, predictedY};

    // Candidates: every grid block wholly inside the mask with some texture;
    // a thin object whose mask holds no whole block lends its half-covered
    // ones.
    // The grid blocks that can touch the mask's box.
    if (frames->maskBox[2] < frames->maskBox[0]) return Status::Refused;
    const int32_t firstX = std::max(0, frames->maskBox[0] / 2) / HalfBlock * HalfBlock;
    const int32_t firstY = std::max(0, frames->maskBox[1] / 2) / HalfBlock * HalfBlock;
    const int32_t endX = std::min(f.halfWidth, frames->maskBox[2] / 2 + 1);
    const int32_t endY = std::min(f.halfHeight, frames->maskBox[3] / 2 + 1);
    int32_t accepted = 0;
    int32_t need = FullBlock * FullBlock;
    for (int32_t pass = 0; pass < 2 && accepted < 8; ++pass) {
        need = pass == 0 ? FullBlock * FullBlock : FullBlock * FullBlock / 2;
        accepted = 0;
        for (int32_t by = firstY; by + HalfBlock <= f.halfHeight && by < endY; by += HalfBlock)
            for (int32_t bx = firstX; bx + HalfBlock <= f.halfWidth && bx < endX; bx += HalfBlock)
                accepted += ObjectPixels(*frames, bx, by) >= need &&
                            BlockTexture(f, bx, by) >= MinTexture;
    }
    if (accepted == 0) return Status::Refused;
    MotionBlock blocks[MaxMotionBlocks];
    int32_t count = 0;
    {
        // Spread the kept blocks evenly over the candidates.
        int64_t index = 0;
        for (int32_t by = firstY; by + HalfBlock <= f.halfHeight && by < endY; by += HalfBlock) {
            for (int32_t bx = firstX; bx + HalfBlock <= f.halfWidth && bx < endX; bx += HalfBlock) {
                if (ObjectPixels(*frames, bx, by) < need) continue;
                const int32_t texture = BlockTexture(f, bx, by);
                if (texture < MinTexture) continue;
                const int64_t slot = index * MaxMotionBlocks / accepted;
                const int64_t next = (index + 1) * MaxMotionBlocks / accepted;
                ++index;
                if (next == slot || count >= MaxMotionBlocks) continue;
                blocks[count++] = MotionBlock{bx, by, texture, 0.0, 0.0, false};
            }
        }
    }
    if (count == 0) return Status::Refused;

    // Coarse: the most textured blocks on even shifts around the prediction.
    int32_t order[MaxMotionBlocks];
    for (int32_t i = 0; i < count; ++i) order[i] = i;
    const int32_t coarseCount = std::min(count, CoarseBlocks);
    std::partial_sort(order, order + coarseCount, order + count, [&](int32_t p, int32_t q) {
        return blocks[p].texture > blocks[q].texture;
    });
    const int32_t range = std::max(settings->searchRange, 2);
    const int32_t startX = 2 * static_cast<int32_t>(std::lround(predictedX * 0.5));
    const int32_t startY = 2 * static_cast<int32_t>(std::lround(predictedY * 0.5));
    double coarseX[CoarseBlocks], coarseY[CoarseBlocks];
    int32_t found = 0;
    for (int32_t k = 0; k < coarseCount; ++k) {
        int32_t bestX = 0, bestY = 0, bestCost = 0;
        if (SearchShift(f, blocks[order[k]], startX, startY, range, 2, &bestX, &bestY, &bestCost)) {
            coarseX[found] = bestX;
            coarseY[found] = bestY;
            ++found;
        }
    }
    if (found == 0) return Status::Refused;
    const int32_t baseX = static_cast<int32_t>(Median(coarseX, found));
    const int32_t baseY = static_cast<int32_t>(Median(coarseY, found));

    // Fine: every block on whole shifts near the object's shift, turned and
    // scaled as the previous motion was, then below a pixel; a best shift on
    // the rim of the window is a mismatch.
    double meanX = 0, meanY = 0;
    for (int32_t i = 0; i < count; ++i) {
        meanX += 2.0 * blocks[i].bx + (FullBlock - 1) * 0.5;
        meanY += 2.0 * blocks[i].by + (FullBlock - 1) * 0.5;
    }
    meanX /= count;
    meanY /= count;
    int32_t valid = 0;
    for (int32_t i = 0; i < count; ++i) {
        MotionBlock& block = blocks[i];
        const double u = 2.0 * block.bx + (FullBlock - 1) * 0.5 - meanX;
        const double v = 2.0 * block.by + (FullBlock - 1) * 0.5 - meanY;
        const int32_t centreX = baseX + static_cast<int32_t>(
                                            std::lround((predicted->a - 1.0) * u - predicted->b * v));
        const int32_t centreY = baseY + static_cast<int32_t>(
                                            std::lround(predicted->b * u + (predicted->a - 1.0) * v));
        int32_t bestX = 0, bestY = 0, bestCost = 0;
        if (!SearchShift(f, block, centreX, centreY, FineRange, 1, &bestX, &bestY, &bestCost)) continue;
        if (std::abs(bestX - centreX) == FineRange || std::abs(bestY - centreY) == FineRange) continue;
        block.dx = bestX + VertexOffset(ShiftCost(f, block, bestX - 1, bestY), bestCost,
                                          ShiftCost(f, block, bestX + 1, bestY));
        block.dy = bestY + VertexOffset(ShiftCost(f, block, bestX, bestY - 1), bestCost,
                                          ShiftCost(f, block, bestX, bestY + 1));
        block.valid = true;
        ++valid;
    }
    if (valid == 0) {
        motion->tx = baseX;
        motion->ty = baseY;
        return Status::Done;
    }

    // Fit, leave out the blocks far from the fit, fit again.
    double residuals[MaxMotionBlocks];
    for (int32_t round = 0; round < 3; ++round) {
        FitSimilarity(blocks, count, motion);
        int32_t n = 0;
        for (int32_t i = 0; i < count; ++i)
            if (blocks[i].valid) residuals[n++] = Residual(blocks[i], *motion);
        if (n < 4) break;
        const double limit = std::max(0.75, 2.5 * Median(residuals, n));
        int32_t dropped = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (blocks[i].valid && Residual(blocks[i], *motion) > limit) {
                blocks[i].valid = false;
                ++dropped;
            }
        }
        if (dropped == 0) break;
    }
    FitSimilarity(blocks, count, motion);
    RefineSimilarity(f, blocks, count, motion);
    return Status::Done;
}

SimilarityMotion ComposeMotions(const SimilarityMotion& first, const SimilarityMotion& second) {
    // Each as x' = a x - b y + ox, y' = b x + a y + oy about the origin.
    const double ox1 = first.cx + first.tx - first.a * first.cx + first.b * first.cy;
    const double oy1 = first.cy + first.ty - first.b * first.cx - first.a * first.cy;
    const double ox2 = second.cx + second.tx - second.a * second.cx + second.b * second.cy;
    const double oy2 = second.cy + second.ty - second.b * second.cx - second.a * second.cy;
    SimilarityMotion both{};
    both.a = second.a * first.a - second.b * first.b;
    both.b = second.b * first.a + second.a * first.b;
    // About the first motion's centre, so that the shift stays small.
    both.cx = first.cx;
    both.cy = first.cy;
    const double ox = second.a * ox1 - second.b * oy1 + ox2;
    const double oy = second.b * ox1 + second.a * oy1 + oy2;
    both.tx = ox - both.cx + both.a * both.cx - both.b * both.cy;
    both.ty = oy - both.cy + both.b * both.cx + both.a * both.cy;
    return both;
}

SimilarityMotion StillMotion() { return SimilarityMotion{0.0, 0.0, 1.0, 0.0, 0.0, 0.0}; }

}  // namespace zefo
