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

// A host that lists the bodies starts Select at the listed point of the default's body, so the
// list shows a body and the sound is the default's; numbers start at their default.
TEST(Description, ListedDefaultIsTheListedPointOfTheDefaultsBody) {
    const ParameterInfo& select = kParameters[kParamSelect];
    const float listed = listedDefault(select);
    EXPECT_EQ(bodyIndexOf(listed), bodyIndexOf(select.defaultValue));
    EXPECT_EQ(bodyIndexOf(listed), 8);
    EXPECT_EQ(listed, selectForBody(8));
    EXPECT_NE(listed, select.defaultValue);
    for (int32_t i : {kParamReso, kParamDepth}) EXPECT_EQ(listedDefault(kParameters[i]), kParameters[i].defaultValue);
}

}  // namespace
}  // namespace halvenor
