// Who the effect is, in every format: names, vendor, version and the fixed identifiers that
// hosts store in their projects. These never change once released.
#pragma once

#include <cstdint>

namespace halvenor {

constexpr const char* kEffectName = "Halvenor";
constexpr const char* kVendorName = "Quillmere";
constexpr const char* kProductName = "Quillmere Halvenor";
constexpr const char* kVersionText = "1.0.0";
constexpr int32_t kVendorVersion = 1000;
constexpr const char* kDescription = "Stereo resonator: sixteen short delay lines per channel";
constexpr const char* kVendorUrl = "";

// The VST 2.4 unique identifier: the characters "hlvr", packed big-endian as hosts show a
// four-character code.
constexpr int32_t kUniqueID = 0x686C7672;
// The plug-in id of the CLAP build and the URI of the LV2 build.
constexpr const char* kClapId = "com.quillmere.halvenor";
constexpr const char* kLv2Uri = "urn:quillmere:halvenor";

}  // namespace halvenor
