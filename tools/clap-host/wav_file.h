// Reads and writes the WAV files the host checks use: IEEE float samples, 32 or 64 bits, one
// or two channels (a mono file feeds both). No library, so every build of the host has it.
#pragma once

#include <string>
#include <vector>

namespace halvenor::claphost {

struct StereoAudio {
    int rate = 0;
    std::vector<double> left, right;
};

// False, with why set, for a file that is not such a WAV file.
bool readFloatWav(const std::string& path, StereoAudio& audio, std::string& why);

// Writes 32-bit (bits 32) or 64-bit (bits 64) float samples, two channels.
bool writeFloatWav(const std::string& path, const StereoAudio& audio, int bits);

}  // namespace halvenor::claphost
