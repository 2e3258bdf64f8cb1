// The host library's view of this build's bundle, shared by the LV2 test files.
#pragma once

#include <lilv/lilv.h>

#include <string>

#include "description.h"
#include "lilv_node.h"
#include "lv2_loader.h"

namespace halvenor::lv2test {

using support::lv2::Lv2Bundle;
using support::lv2::Lv2Instance;
using support::lv2::Node;

// The bundle of this build, read once for the whole run.
struct World {
    const Lv2Bundle& bundle;
    const LilvPlugin* plugin;
    LilvNode* node(const std::string& uri) const { return bundle.uri(uri); }
};

inline World& world() {
    static Lv2Bundle bundle(HALVENOR_LV2_BUNDLE, kLv2Uri);
    static World instance{bundle, bundle.plugin()};
    return instance;
}

}  // namespace halvenor::lv2test
