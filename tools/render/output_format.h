// Output file types and sample formats, and their libsndfile codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace halvenor::render {

enum class FileType { kWav, kAiff, kFlac };

// --bits: 16/24/32-bit integer, 32/64-bit float.
enum class SampleFormat { kInt16, kInt24, kInt32, kFloat32, kFloat64 };

// "wav", "aiff" or "aif", "flac", in any letter case.
std::optional<FileType> fileTypeNamed(const std::string& name);
// From a file name's extension: .wav, .aif, .aiff, .flac, in any letter case.
std::optional<FileType> fileTypeOfPath(const std::string& path);
// "16", "24", "32", "f32", "f64".
std::optional<SampleFormat> sampleFormatNamed(const std::string& name);

const char* extensionOf(FileType type);    // ".wav", ".aiff", ".flac"
std::string describe(FileType type);       // "WAV", "AIFF", "FLAC"
std::string describe(SampleFormat format); // "16-bit integer", ..., "64-bit float"

// Whether the file type can hold the sample format: FLAC holds only 16- and 24-bit integers.
bool holds(FileType type, SampleFormat format);

// The libsndfile format code (major type | subtype) of a file that fits plain WAV, AIFF or
// FLAC.
int sndfileFormat(FileType type, SampleFormat format);

int bytesPerSample(SampleFormat format);

// The sample format a FLAC output gets when --bits is not given: 16-bit for an input of 16
// bits or fewer (libsndfile subtype inputSubtype), else 24-bit.
SampleFormat defaultFlacFormat(int inputSubtype);

// Limits of the file types, for frames of the given channel count and sample format.
// WAV's RIFF sizes are 32-bit: beyond them the file is written as RF64, whose sizes are 64-bit.
// AIFF's chunk sizes and frame count are 32-bit, with no larger form. FLAC counts at most
// 2^36 - 1 frames.
constexpr uint64_t kRiffLimit = 0xffffffffu;    // largest size a 32-bit field holds
constexpr uint64_t kHeaderAllowance = 4096;     // more than any header libsndfile writes
constexpr uint64_t kFlacFrameLimit = (uint64_t{1} << 36) - 1;
constexpr int kFlacRateLimit = 655350;  // the largest rate libsndfile's FLAC encoder takes

// How an output of frames frames goes into its type: the libsndfile format code, or why it
// cannot be written at all (then format is 0 and refusal says why).
struct Container {
    int format = 0;
    std::string refusal;
};
Container containerFor(FileType type, SampleFormat format, int64_t frames, int channels);

// Whether the type can be written to a FIFO, a device or standard output: FLAC can; WAV and
// AIFF need their header completed after the audio, which takes a file that can be rewound.
bool canStream(FileType type);

}  // namespace halvenor::render
