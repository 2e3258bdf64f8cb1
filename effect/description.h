// The product, described once: who it is (names, vendor, contact, the identifiers hosts store),
// its version, the kind of effect from which every format's category is taken, its buses, and
// its parameters (the table in parameters.h). Every format fills its own records from these
// and restates none of them. The names and identifiers never change once released.
#pragma once

#include <cstdint>

#include "parameters.h"
#include "product_version.h"

namespace halvenor {

constexpr const char* kEffectName = "Halvenor";
constexpr const char* kVendorName = "Quillmere";
constexpr const char* kProductName = "Quillmere Halvenor";
constexpr const char* kDescription = "Stereo resonator: sixteen short delay lines per channel";
// The project's home and contact. Placeholders under a reserved domain until the project has a
// public address; hosts show them only as text.
constexpr const char* kProjectUrl = "https://quillmere.example/halvenor";
constexpr const char* kContactEmail = "halvenor@quillmere.example";
constexpr const char* kContactUrl = "mailto:halvenor@quillmere.example";

// The version: kVersionText ("major.minor.patch") and its parts come from the project's version
// in the build (product_version.h). The single number that VST 2.4 hosts compare gives each
// part one decimal digit: major * 1000 + minor * 100 + patch * 10, so 1.0.0 is 1000 and every
// later release a larger number.
static_assert(kVersionMinor >= 0 && kVersionMinor <= 9 && kVersionPatch >= 0 && kVersionPatch <= 9,
              "minor and patch are one decimal digit each in the vendor version");
constexpr int32_t kVendorVersion = kVersionMajor * 1000 + kVersionMinor * 100 + kVersionPatch * 10;

// The VST 2.4 unique identifier: the characters "hlvr", packed big-endian as hosts show a
// four-character code.
constexpr int32_t kUniqueID = 0x686C7672;
// The plug-in id of the CLAP build and the URI of the LV2 build.
constexpr const char* kClapId = "com.quillmere.halvenor";
constexpr const char* kLv2Uri = "urn:quillmere:halvenor";
// The VST 3 class id, as its four 32-bit words.
constexpr uint32_t kVst3ClassIdWords[4] = {0xEAF9A079, 0xDEB7DB8A, 0x3CE56E73, 0xFC16DA10};

// What kind of effect hosts file it under. Each kind names its place in every format's list of
// categories; the effect is a filter: its sixteen short lines with feedback shape the spectrum
// with the resonances of a small body and ring for a fifth of a second at most, where a delay
// repeats the sound and a reverb adds a room. Every kind here is an audio effect, which is
// also the one VST 2.4 category that fits.
enum class EffectKind { kFilter, kDelay, kReverb };

struct KindCategories {
    const char* clapFeature;      // the CLAP feature after "audio-effect"
    const char* vst3SubCategory;  // the VST 3 sub-category
    const char* lv2Class;         // the LV2 plug-in class, a name in the lv2core vocabulary
};

constexpr KindCategories categoriesOf(EffectKind kind) {
    switch (kind) {
        case EffectKind::kFilter:
            return {"filter", "Fx|Filter", "FilterPlugin"};
        case EffectKind::kDelay:
            return {"delay", "Fx|Delay", "DelayPlugin"};
        case EffectKind::kReverb:
            return {"reverb", "Fx|Reverb", "ReverbPlugin"};
    }
    return {"", "Fx", "Plugin"};
}

constexpr EffectKind kEffectKind = EffectKind::kFilter;
constexpr KindCategories kCategories = categoriesOf(kEffectKind);

// The buses: one main stereo input and one main stereo output. LV2 has a port per channel and
// groups the two of each bus under the bus's name.
struct MainBus {
    const char* name;
    int32_t channels;
};
constexpr MainBus kInputBus = {"Stereo In", 2};
constexpr MainBus kOutputBus = {"Stereo Out", 2};
// How the formats that name a layout in their categories name this one.
static_assert(kInputBus.channels == 2 && kOutputBus.channels == 2, "the layout names below are the stereo ones");
constexpr const char* kClapLayoutFeature = "stereo";
constexpr const char* kVst3LayoutSubCategory = "Stereo";

}  // namespace halvenor
