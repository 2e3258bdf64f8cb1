// The description's derived parts: the category every format files the effect under, and where
// a host that lists the bodies starts Select.
#include <gtest/gtest.h>

#include "description.h"
#include "resonator.h"

namespace halvenor {
namespace {

// The effect is filed as a filter in every format; a new kind would show in all of them at once.
TEST(Description, OneKindNamesTheCategoryOfEveryFormat) {
    EXPECT_EQ(kEffectKind, EffectKind::kFilter);
    EXPECT_STREQ(kCategories.clapFeature, "filter");
    EXPECT_STREQ(kCategories.vst3SubCategory, "Fx|Filter");
    EXPECT_STREQ(kCategories.lv2Class, "FilterPlugin");
}

// A host that lists the bodies shows a fresh instance's Select as one of the listed points: the
// default's body is listed at the default, every other body at the middle of its span, and
// each point chooses its own body.
TEST(Description, TheDefaultIsTheListedPointOfItsBody) {
    const float fallback = kParameters[kParamSelect].defaultValue;
    EXPECT_EQ(bodyIndexOf(fallback), 8);
    for (int32_t body = 0; body < kNumBodies; ++body) {
        EXPECT_EQ(bodyIndexOf(listedSelect(body)), body) << "body " << body;
        EXPECT_EQ(listedSelect(body), body == 8 ? fallback : selectForBody(body)) << "body " << body;
    }
}

}  // namespace
}  // namespace halvenor
