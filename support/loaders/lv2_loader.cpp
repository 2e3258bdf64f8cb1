/*
 * Reads one plug-in bundle through lilv and runs its plug-in on the caller's stereo buffers. The
 * bundle object owns the lilv world in which the plug-in record lives; an instance is made from
 * that record and keeps the port numbers and control values it needs afterwards. Control inputs
 * are connected once, to floats inside the instance, while audio ports are connected anew at each
 * run. A failed lookup leaves the bundle with an error text, and creating an instance from it then
 * gives null.
 */
#include "lv2_loader.h"

#include <dlfcn.h>

#include <cmath>

namespace halvenor::support::lv2 {

namespace {
constexpr const char* kCore = "http://lv2plug.in/ns/lv2core#";
}

void Lv2Bundle::load(const std::string& folder) {
    std::string path = folder;
    // lilv takes a bundle by the URI of its directory, which must end in a slash: /opt/a.lv2
    // becomes /opt/a.lv2/.
    if (path.empty() || path.back() != '/') path += '/';
    LilvNode* node = lilv_new_file_uri(world_, nullptr, path.c_str());
    lilv_world_load_bundle(world_, node);
    lilv_node_free(node);
}

Lv2Bundle::Lv2Bundle(const std::string& folder, const std::string& uri) : world_(lilv_world_new()) {
    load(HALVENOR_LV2_CORE_BUNDLE);
    // The plug-in classes are read out of the specifications, so these are loaded first, on top of
    // the core bundle.
    lilv_world_load_specifications(world_);
    lilv_world_load_plugin_classes(world_);
    load(folder);
    LilvNode* wanted = lilv_new_uri(world_, uri.c_str());
    // The record belongs to the world and is not freed here; it stays valid until the destructor
    // frees the world.
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), wanted);
    lilv_node_free(wanted);
    if (plugin_ == nullptr) {
        error_ = "no plug-in " + uri + " in " + folder;
        return;
    }
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the library stays mapped for good, although the host library
    // unloads it with each instance: a report can then name it, and what its C++ runtime keeps
    // for the life of the module stays reachable rather than reported as leaked.
    const std::string library = libraryPath();
    if (!library.empty()) keep_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#endif
}

Lv2Bundle::~Lv2Bundle() {
    lilv_world_free(world_);
    if (keep_ != nullptr) dlclose(keep_);
}

std::string Lv2Bundle::libraryPath() const {
    if (plugin_ == nullptr) return "";
    const LilvNode* library = lilv_plugin_get_library_uri(plugin_);
    if (library == nullptr) return "";
    char* path = lilv_file_uri_parse(lilv_node_as_uri(library), nullptr);
    std::string out = path != nullptr ? path : "";
    lilv_free(path);
    return out;
}

std::unique_ptr<Lv2Instance> Lv2Instance::create(const Lv2Bundle& bundle, double rate, bool activated) {
    if (!bundle.ok()) return nullptr;
    std::unique_ptr<Lv2Instance> out(new Lv2Instance());
    out->instance_ = lilv_plugin_instantiate(bundle.plugin(), rate, nullptr);
    // out is destroyed here with a null instance_, on which the destructor returns at once.
    if (out->instance_ == nullptr) return nullptr;
    LilvNode* audio = bundle.uri(std::string(kCore) + "AudioPort");
    LilvNode* control = bundle.uri(std::string(kCore) + "ControlPort");
    LilvNode* input = bundle.uri(std::string(kCore) + "InputPort");
    const uint32_t ports = lilv_plugin_get_num_ports(bundle.plugin());
    // A port without a default value is left as NaN, which the loop below turns into 0.
    std::vector<float> defaults(ports, NAN);
    lilv_plugin_get_port_ranges_float(bundle.plugin(), nullptr, nullptr, defaults.data());
    int ins = 0, outs = 0;
    for (uint32_t p = 0; p < ports; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(bundle.plugin(), p);
        const bool isInput = lilv_port_is_a(bundle.plugin(), port, input);
        if (lilv_port_is_a(bundle.plugin(), port, audio)) {
            // At most two ports are recorded each way, in port order. A mono plug-in fills only
            // slot 0; slot 1 keeps UINT32_MAX, which run skips.
            if (isInput && ins < 2) out->audioIn_[ins++] = p;
            if (!isInput && outs < 2) out->audioOut_[outs++] = p;
        } else if (lilv_port_is_a(bundle.plugin(), port, control) && isInput) {
            out->controls_.push_back({p, std::isnan(defaults[p]) ? 0.0f : defaults[p]});
        }
    }
    lilv_node_free(audio);
    lilv_node_free(control);
    lilv_node_free(input);
    // The vector is complete: its elements no longer move.
    for (Control& c : out->controls_) lilv_instance_connect_port(out->instance_, c.port, &c.value);
    if (activated) out->activate();
    return out;
}

Lv2Instance::~Lv2Instance() {
    if (instance_ == nullptr) return;
    if (active_) lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

void Lv2Instance::setControl(std::size_t i, float value) {
    // The port is connected to this very float, so the next run reads the new value without
    // another connect.
    if (i < controls_.size()) controls_[i].value = value;
}

void Lv2Instance::activate() {
    lilv_instance_activate(instance_);
    active_ = true;
}

void Lv2Instance::deactivate() {
    lilv_instance_deactivate(instance_);
    active_ = false;
}

void Lv2Instance::run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                      uint32_t frames) {
    const float* ins[2] = {inLeft, inRight};
    float* outs[2] = {outLeft, outRight};
    for (int c = 0; c < 2; ++c) {
        if (audioIn_[c] != UINT32_MAX) lilv_instance_connect_port(instance_, audioIn_[c], const_cast<float*>(ins[c]));
        if (audioOut_[c] != UINT32_MAX) lilv_instance_connect_port(instance_, audioOut_[c], outs[c]);
    }
    lilv_instance_run(instance_, frames);
}

}  // namespace halvenor::support::lv2
