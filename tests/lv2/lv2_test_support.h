// The host library's view of this build's bundle, shared by the LV2 test files.
#pragma once

#include <dlfcn.h>
#include <lilv/lilv.h>

#include <string>

#include "identity.h"

namespace halvenor::lv2test {

// One world for the whole run: the installed LV2 core vocabulary (for the class tree) and the
// bundle of this build, and nothing else of the machine's.
class World {
public:
    World() : world(lilv_world_new()) {
        loadBundle(HALVENOR_LV2_CORE_BUNDLE);
        lilv_world_load_specifications(world);
        lilv_world_load_plugin_classes(world);
        loadBundle(HALVENOR_LV2_BUNDLE);
        // The library stays mapped for the whole run although the host library unloads it with
        // each instance: a sanitizer report can then name it, and what its C++ runtime keeps
        // for the life of the module is still reachable at exit rather than reported as leaked.
        keep = dlopen(HALVENOR_LV2_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        LilvNode* uri = lilv_new_uri(world, kLv2Uri);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
    }
    ~World() {
        lilv_world_free(world);
        if (keep != nullptr) dlclose(keep);
    }

    LilvNode* node(const std::string& uri) { return lilv_new_uri(world, uri.c_str()); }

    void loadBundle(const char* folder) {
        const std::string path = std::string(folder) + "/";
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, path.c_str());
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
    }

    LilvWorld* world;
    const LilvPlugin* plugin = nullptr;
    void* keep = nullptr;
};

inline World& world() {
    static World instance;
    return instance;
}

// A node that frees itself.
struct Node {
    LilvNode* node;
    explicit Node(LilvNode* n) : node(n) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    operator const LilvNode*() const { return node; }
};

}  // namespace halvenor::lv2test
