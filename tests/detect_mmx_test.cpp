#include <gtest/gtest.h>

#include "base/detect_mmx.h"

using namespace zefo;

namespace {

TEST(DetectMmx, AgreesWithTheProcessorFeatures) {
    const int32_t answer = DetectMmx();
#if defined(__i386__) || defined(__x86_64__)
    // The compiler's own feature query is an independent source.
    const bool mmx = __builtin_cpu_supports("mmx");
    const bool sse = __builtin_cpu_supports("sse");
    EXPECT_EQ(answer, mmx ? (sse ? 3 : 1) : 0);
#if defined(__x86_64__)
    EXPECT_EQ(answer, 3);  // every 64-bit x86 processor has both
#endif
#else
    EXPECT_EQ(answer, 0);
#endif
    EXPECT_EQ(DetectMmx(), answer);  // no state: the same answer every time
}

}  // namespace
