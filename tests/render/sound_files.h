// Test helpers: small sound files in a scratch folder, and the tool run as a child process.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine_reference.h"

namespace halvenor::render::testing {

// Interleaved samples of any channel count, as read or written through libsndfile.
template <class Sample>
struct Sound {
    int channels = 0;
    int sampleRate = 0;
    int format = 0;
    std::vector<Sample> samples;  // interleaved
    int64_t frames() const { return channels == 0 ? 0 : static_cast<int64_t>(samples.size()) / channels; }
};

// Writes float samples raw into float files; into integer files scaled (+-1.0 full scale)
// and clipped. Throws on failure.
void writeSound(const std::string& path, const Sound<float>& sound);
void writeSound(const std::string& path, const Sound<double>& sound);
// Reads; format/channels/rate from the file. Returns false if it cannot be opened.
bool readSound(const std::string& path, Sound<float>& sound);
bool readSound(const std::string& path, Sound<double>& sound);
// Integer samples exactly as stored (for 16/24/32-bit files), via libsndfile's int reading.
bool readSoundInt(const std::string& path, Sound<int32_t>& sound);

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the renderer with the given arguments (no shell involved). exitCode is 128 + the
// signal's number when a signal ended it.
RunResult runTool(const std::vector<std::string>& args);

// The renderer started in the background, its output and errors going to temporary files.
// fileSizeLimit >= 0 sets the child's RLIMIT_FSIZE (bytes). The child makes no core files.
struct Child {
    int pid = -1;
    std::string outName, errName;
};
// runAs >= 0 (only as root): the child runs as that user and group id.
Child startTool(const std::vector<std::string>& args, long long fileSizeLimit = -1, int runAs = -1);
// The same with another program: tool[0] (empty: the renderer) with tool[1...] before args.
Child startToolAt(const std::vector<std::string>& tool, const std::vector<std::string>& args, int runAs = -1);
RunResult waitForTool(Child& child);

// The words that run a program of this build (a cross build's emulator; none natively), and
// the renderer's command line for a shell, with them.
std::vector<std::string> emulatorWords();
std::string toolCommandLine();

// A fresh scratch folder, removed with everything in it when the object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& dir() const { return dir_; }
    // Names of all entries, hidden ones included, sorted.
    std::vector<std::string> entries() const;

private:
    std::string dir_;
};

template <class Sample>
inline bool sameBits(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Sample)) == 0;
}

// Splits interleaved frames into the two engine inputs (mono feeds both).
template <class Sample>
inline void engineInputs(const Sound<Sample>& in, std::vector<Sample>& left, std::vector<Sample>& right) {
    left.clear();
    right.clear();
    for (int64_t i = 0; i < in.frames(); ++i) {
        left.push_back(in.samples[i * in.channels]);
        right.push_back(in.samples[i * in.channels + (in.channels - 1)]);
    }
}

template <class Sample>
inline Sound<Sample> testSound(int channels, int rate, int64_t frames, uint32_t seed, int format) {
    std::vector<Sample> left, right;
    makeTestSignal(frames, seed, left, right);
    Sound<Sample> s;
    s.channels = channels;
    s.sampleRate = rate;
    s.format = format;
    for (int64_t i = 0; i < frames; ++i) {
        s.samples.push_back(left[i]);
        if (channels == 2) s.samples.push_back(right[i]);
    }
    return s;
}

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);

}  // namespace halvenor::render::testing
