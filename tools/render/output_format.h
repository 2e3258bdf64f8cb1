// Output file types and sample formats, and their libsndfile codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace halvenor::render {

// WAV (RF64 beyond 4 GiB), AIFF, FLAC, Sony W64, CAF, RF64 from the start, Ogg Vorbis and
// Ogg Opus.
enum class FileType { kWav, kAiff, kFlac, kW64, kCaf, kRf64, kOgg, kOpus };

// --bits: 16/24/32-bit integer, 32/64-bit float.
enum class SampleFormat { kInt16, kInt24, kInt32, kFloat32, kFloat64 };

// "wav", "aiff" or "aif", "flac", "w64", "caf", "rf64", "ogg", "opus", in any letter case.
std::optional<FileType> fileTypeNamed(const std::string& name);
// The names fileTypeNamed takes, for messages: "wav, aiff, flac, ...".
const char* fileTypeNames();
// From a file name's extension: .wav, .aif, .aiff, .flac, .w64, .caf, .rf64, .ogg, .opus, in
// any letter case.
std::optional<FileType> fileTypeOfPath(const std::string& path);
// "16", "24", "32", "f32", "f64".
std::optional<SampleFormat> sampleFormatNamed(const std::string& name);

const char* extensionOf(FileType type);    // ".wav", ".aiff", ".flac", ...
std::string describe(FileType type);       // "WAV", "AIFF", "FLAC", ..., "Ogg Vorbis", "Ogg Opus"
std::string describe(SampleFormat format); // "16-bit integer", ..., "64-bit float"

// The lossy types (Ogg Vorbis, Ogg Opus): they take the float path's samples, and --bits
// does not apply to them.
bool isLossy(FileType type);

// Whether the file type can hold the sample format: FLAC holds only 16- and 24-bit integers;
// the lossy types are given 32-bit floats (see isLossy).
bool holds(FileType type, SampleFormat format);

// The libsndfile format code (major type | subtype) of a file of the type; for WAV, the one
// of a file that fits plain WAV (see containerFor).
int sndfileFormat(FileType type, SampleFormat format);

// Opus encodes at 8, 12, 16, 24 and 48 kHz only.
bool opusTakesRate(int sampleRate);

int bytesPerSample(SampleFormat format);

// The sample format a FLAC output gets when --bits is not given: 16-bit for an input of 16
// bits or fewer (libsndfile subtype inputSubtype), else 24-bit.
SampleFormat defaultFlacFormat(int inputSubtype);

// Limits of the file types, for frames of the given channel count and sample format.
// WAV's RIFF sizes are 32-bit: beyond them the file is written as RF64, whose sizes are 64-bit.
// AIFF's chunk sizes and frame count are 32-bit, with no larger form. FLAC counts at most
// 2^36 - 1 frames. W64, CAF and RF64 have 64-bit sizes; Ogg counts 64-bit positions.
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

// The bytes an output of frames frames surely needs: exactly the audio's size plus a header
// allowance for the uncompressed types; for the compressed ones a floor (one byte per 8192
// frames), as their size cannot be known in advance.
uint64_t leastOutputBytes(FileType type, SampleFormat format, int64_t frames, int channels);

// Whether the type can be written to a FIFO, a device or standard output: FLAC, Ogg Vorbis
// and Ogg Opus can; the others need their header completed after the audio, which takes a
// file that can be rewound.
bool canStream(FileType type);

}  // namespace halvenor::render
