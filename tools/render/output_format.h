// Output file types and sample formats, and their libsndfile codes.
#pragma once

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
bool isInteger(SampleFormat format);

// Whether the file type can hold the sample format: FLAC holds only 16- and 24-bit integers.
bool holds(FileType type, SampleFormat format);

// The libsndfile format code (major type | subtype).
int sndfileFormat(FileType type, SampleFormat format);

}  // namespace halvenor::render
