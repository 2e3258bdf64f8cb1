// Test helpers: small sound files in a scratch folder, and the tool run as a child process.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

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

// Writes raw (no normalisation or clipping); aborts the test binary on failure.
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

// Runs the renderer with the given arguments (no shell involved).
RunResult runTool(const std::vector<std::string>& args);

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

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);

}  // namespace halvenor::render::testing
