#include <gtest/gtest.h>

#include "resonator.h"

using namespace halvenor;

TEST(Mix4, UnitImpulseSpreadsWithInvertedSigns) {
    const double x[4] = {1.0, 0.0, 0.0, 0.0};
    double o[4];
    mix4(x, o);
    EXPECT_EQ(o[0], 1.0);
    EXPECT_EQ(o[1], -1.0);
    EXPECT_EQ(o[2], -1.0);
    EXPECT_EQ(o[3], -1.0);
}
