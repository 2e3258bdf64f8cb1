// The LV2 side of loading a plug-in as a host does: a bundle folder read through the LV2 host
// library, and instances of its plug-in with every control input held and connected here and
// the audio connected at each run (Linux).
//
// Lv2Bundle   : the world of the installed core vocabulary (for the class tree) and the bundle,
//               nothing else of the machine's; the plug-in of the given URI in it.
// Lv2Instance : one instance at a rate, activated, with its control inputs at their defaults.
#pragma once

#include <lilv/lilv.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halvenor::support::lv2 {

class Lv2Bundle {
public:
    Lv2Bundle(const std::string& folder, const std::string& uri);
    ~Lv2Bundle();
    Lv2Bundle(const Lv2Bundle&) = delete;
    Lv2Bundle& operator=(const Lv2Bundle&) = delete;

    bool ok() const { return plugin_ != nullptr; }
    const std::string& error() const { return error_; }

    LilvWorld* world() const { return world_; }
    const LilvPlugin* plugin() const { return plugin_; }
    // The path of the plug-in's library, or empty.
    std::string libraryPath() const;

    // A node of that URI, owned by the caller (free it with lilv_node_free).
    LilvNode* uri(const std::string& text) const { return lilv_new_uri(world_, text.c_str()); }

private:
    void load(const std::string& folder);

    LilvWorld* world_;
    const LilvPlugin* plugin_ = nullptr;
    void* keep_ = nullptr;
    std::string error_;
};

class Lv2Instance {
public:
    // Instantiates at the rate, connects every control input to its held value (the port's
    // default), activates unless told not to. Null when the plug-in gives no instance.
    static std::unique_ptr<Lv2Instance> create(const Lv2Bundle& bundle, double rate, bool activated = true);
    ~Lv2Instance();  // deactivates when active, then frees the instance
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    // Sets the value held for the i-th control input (in port order); a bad i changes nothing.
    void setControl(std::size_t i, float value);

    void activate();
    void deactivate();
    bool active() const { return active_; }

    // Connects the first two audio inputs and outputs (in port order) to these buffers, which
    // may be the same, and runs. A null pointer leaves that port unconnected.
    void run(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames);

    LilvInstance* raw() const { return instance_; }

private:
    struct Control {
        uint32_t port;
        float value;
    };
    Lv2Instance() = default;

    LilvInstance* instance_ = nullptr;
    std::vector<Control> controls_;
    uint32_t audioIn_[2] = {UINT32_MAX, UINT32_MAX};
    uint32_t audioOut_[2] = {UINT32_MAX, UINT32_MAX};
    bool active_ = false;
};

}  // namespace halvenor::support::lv2
