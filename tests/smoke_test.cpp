/*
 * Checks that a mask compared with itself gives full overlap and zero distance.
 */
#include <gtest/gtest.h>

#include "support/synthetic.h"

TEST(Synthetic, IouOfIdenticalMasksIsOne) {
    const auto m = RectangleMask(20, 10, 2, 2, 9, 7);
    EXPECT_DOUBLE_EQ(Iou(m, m), 1.0);
    EXPECT_DOUBLE_EQ(BoundaryDistance(m, m, 20, 10), 0.0);
}
