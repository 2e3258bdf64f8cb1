/*
 * Maps names and path extensions to FileType and SampleFormat values, and those values to display
 * text, libsndfile codes and size decisions. A pair of type and format should first pass holds,
 * since the code and size functions take the pair as given. containerFor then decides whether a
 * planned length fits, starting from sndfileFormat's code and swapping in RF64 where plain WAV is
 * too small. No state is shared, so the functions can be called in any order.
 */
#include "output_format.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>

namespace halvenor::render {

namespace {

std::string lowered(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a byte above 0x7f becomes where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::optional<FileType> fileTypeNamed(const std::string& name) {
    const std::string n = lowered(name);
    if (n == "wav") return FileType::kWav;
    if (n == "aiff" || n == "aif") return FileType::kAiff;
    if (n == "flac") return FileType::kFlac;
    if (n == "w64") return FileType::kW64;
    if (n == "caf") return FileType::kCaf;
    if (n == "rf64") return FileType::kRf64;
    if (n == "ogg") return FileType::kOgg;
    if (n == "opus") return FileType::kOpus;
    return std::nullopt;
}

const char* fileTypeNames() { return "wav, aiff (or aif), flac, w64, caf, rf64, ogg, opus"; }

std::optional<FileType> fileTypeOfPath(const std::string& path) {
    // extension() starts at the last dot, so "take.1.FLAC" gives ".FLAC". A name such as ".wav"
    // counts as a stem without an extension and gives an empty string.
    const std::string extension = std::filesystem::path(path).extension().string();
    // Covers both no extension and a bare trailing dot ("take." gives "."), so substr(1) always
    // has at least one character to pass on.
    if (extension.size() < 2) return std::nullopt;
    return fileTypeNamed(extension.substr(1));
}

// Unlike fileTypeNamed this compares the text as it stands, so "F32" gives nullopt.
std::optional<SampleFormat> sampleFormatNamed(const std::string& name) {
    if (name == "16") return SampleFormat::kInt16;
    if (name == "24") return SampleFormat::kInt24;
    if (name == "32") return SampleFormat::kInt32;
    if (name == "f32") return SampleFormat::kFloat32;
    if (name == "f64") return SampleFormat::kFloat64;
    return std::nullopt;
}

const char* extensionOf(FileType type) {
    switch (type) {
        case FileType::kWav: return ".wav";
        case FileType::kAiff: return ".aiff";
        case FileType::kFlac: return ".flac";
        case FileType::kW64: return ".w64";
        case FileType::kCaf: return ".caf";
        case FileType::kRf64: return ".rf64";
        case FileType::kOgg: return ".ogg";
        case FileType::kOpus: return ".opus";
    }
    // Reached only for a value outside the enumerators. With no default in the switch, a compiler
    // can warn when a new FileType has no case here.
    return "";
}

std::string describe(FileType type) {
    switch (type) {
        case FileType::kWav: return "WAV";
        case FileType::kAiff: return "AIFF";
        case FileType::kFlac: return "FLAC";
        case FileType::kW64: return "W64";
        case FileType::kCaf: return "CAF";
        case FileType::kRf64: return "RF64";
        case FileType::kOgg: return "Ogg Vorbis";
        case FileType::kOpus: return "Ogg Opus";
    }
    return "";
}

std::string describe(SampleFormat format) {
    switch (format) {
        case SampleFormat::kInt16: return "16-bit integer";
        case SampleFormat::kInt24: return "24-bit integer";
        case SampleFormat::kInt32: return "32-bit integer";
        case SampleFormat::kFloat32: return "32-bit float";
        case SampleFormat::kFloat64: return "64-bit float";
    }
    return "";
}

bool isLossy(FileType type) { return type == FileType::kOgg || type == FileType::kOpus; }

// The uncompressed types fall through to true, so a newly added type accepts every sample format
// until it gets a rule of its own here.
bool holds(FileType type, SampleFormat format) {
    if (type == FileType::kFlac) {
        return format == SampleFormat::kInt16 || format == SampleFormat::kInt24;
    }
    if (isLossy(type)) return format == SampleFormat::kFloat32;
    return true;
}

// A libsndfile code keeps the major type and the subtype in separate bits, so OR joins them
// without loss. The Ogg types return early: the codec takes the subtype's place and format is
// ignored.
int sndfileFormat(FileType type, SampleFormat format) {
    int major = SF_FORMAT_WAV;
    switch (type) {
        case FileType::kWav: major = SF_FORMAT_WAV; break;
        case FileType::kAiff: major = SF_FORMAT_AIFF; break;
        case FileType::kFlac: major = SF_FORMAT_FLAC; break;
        case FileType::kW64: major = SF_FORMAT_W64; break;
        case FileType::kCaf: major = SF_FORMAT_CAF; break;
        case FileType::kRf64: major = SF_FORMAT_RF64; break;
        case FileType::kOgg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case FileType::kOpus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    }
    int subtype = SF_FORMAT_FLOAT;
    switch (format) {
        case SampleFormat::kInt16: subtype = SF_FORMAT_PCM_16; break;
        case SampleFormat::kInt24: subtype = SF_FORMAT_PCM_24; break;
        case SampleFormat::kInt32: subtype = SF_FORMAT_PCM_32; break;
        case SampleFormat::kFloat32: subtype = SF_FORMAT_FLOAT; break;
        case SampleFormat::kFloat64: subtype = SF_FORMAT_DOUBLE; break;
    }
    return major | subtype;
}

// Only exact matches count, so the common 44100 gives false.
bool opusTakesRate(int sampleRate) {
    return sampleRate == 8000 || sampleRate == 12000 || sampleRate == 16000 || sampleRate == 24000 ||
           sampleRate == 48000;
}

int bytesPerSample(SampleFormat format) {
    switch (format) {
        case SampleFormat::kInt16: return 2;
        case SampleFormat::kInt24: return 3;
        case SampleFormat::kInt32: return 4;
        case SampleFormat::kFloat32: return 4;
        case SampleFormat::kFloat64: return 8;
    }
    // The widest size stands in for a value outside the enum, so size estimates err upwards and
    // the divisor in containerFor cannot become zero through it.
    return 8;
}

SampleFormat defaultFlacFormat(int inputSubtype) {
    // The mask drops the major type and byte order bits, so a whole libsndfile format code may be
    // passed. Mu-law and A-law store 8 bits but expand to no more than 16, hence their place among
    // the 16-bit cases.
    switch (inputSubtype & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return SampleFormat::kInt16;
        default:
            return SampleFormat::kInt24;
    }
}

Container containerFor(FileType type, SampleFormat format, int64_t frames, int channels) {
    // channels must be at least 1, because frameBytes is a divisor below. Stereo at 24 bits gives
    // 2 * 3 = 6 bytes a frame.
    const uint64_t frameBytes = static_cast<uint64_t>(channels) * static_cast<uint64_t>(bytesPerSample(format));
    const auto count = static_cast<uint64_t>(frames < 0 ? 0 : frames);
    // Beyond this the byte count no longer fits 64 bits; no file type takes that many.
    const bool countable = count <= (UINT64_MAX - kHeaderAllowance) / frameBytes;
    // Saturates instead of wrapping, as a wrapped product could look small enough to fit. Later
    // tests check countable before they use dataBytes.
    const uint64_t dataBytes = countable ? count * frameBytes : UINT64_MAX;
    const std::string size = countable ? std::to_string(dataBytes) + " bytes" : "more bytes than can be counted";
    switch (type) {
        case FileType::kWav:
            // The sum cannot overflow, since countable left room for the allowance. For 16-bit
            // stereo (4 bytes a frame) the last length that fits is 1073740799 frames; one more
            // goes to RF64.
            if (countable && dataBytes + kHeaderAllowance <= kRiffLimit) return {sndfileFormat(type, format), ""};
            if (countable && dataBytes <= static_cast<uint64_t>(INT64_MAX)) {
                // Only the major type changes: the mask keeps the subtype, so 24-bit WAV becomes
                // 24-bit RF64.
                return {SF_FORMAT_RF64 | (sndfileFormat(type, format) & SF_FORMAT_SUBMASK), ""};
            }
            return {0, "the audio would take " + size + ", more than even RF64 holds"};
        case FileType::kAiff:
            if (countable && dataBytes + kHeaderAllowance <= kRiffLimit) return {sndfileFormat(type, format), ""};
            return {0, "AIFF holds at most 4 GiB of audio, and this output would take " + size +
                           "; write WAV (RF64 beyond 4 GiB) or FLAC instead"};
        case FileType::kFlac:
            // FLAC's limit is on frames, whatever the channel count or sample width, so the byte
            // count plays no part here.
            if (count <= kFlacFrameLimit) return {sndfileFormat(type, format), ""};
            return {0, "FLAC holds at most " + std::to_string(kFlacFrameLimit) + " frames, and this output has " +
                           std::to_string(count) + "; write WAV (RF64) instead"};
        case FileType::kW64:
        case FileType::kCaf:
        case FileType::kRf64:
            if (countable && dataBytes <= static_cast<uint64_t>(INT64_MAX)) return {sndfileFormat(type, format), ""};
            return {0, "the audio would take " + size + ", more than " + describe(type) + " holds"};
        case FileType::kOgg:
        case FileType::kOpus:
            if (count <= static_cast<uint64_t>(INT64_MAX)) return {sndfileFormat(type, format), ""};
            return {0, "the output would have more frames than " + describe(type) + " counts"};
    }
    return {0, "unknown file type"};
}

uint64_t leastOutputBytes(FileType type, SampleFormat format, int64_t frames, int channels) {
    const auto count = static_cast<uint64_t>(frames < 0 ? 0 : frames);
    // Division rounds down: 48000 frames give 5, and fewer than 8192 give 0. channels is not used
    // for these types.
    if (type == FileType::kFlac || isLossy(type)) return count / 8192;
    const uint64_t frameBytes = static_cast<uint64_t>(channels) * static_cast<uint64_t>(bytesPerSample(format));
    // The same overflow bound as in containerFor; the saturated result compares as larger than any
    // real amount of space.
    if (count > (UINT64_MAX - kHeaderAllowance) / frameBytes) return UINT64_MAX;
    // For example, 1000 frames of 16-bit stereo need 4000 + 4096 = 8096 bytes.
    return count * frameBytes + kHeaderAllowance;
}

bool canStream(FileType type) { return type == FileType::kFlac || isLossy(type); }

}  // namespace halvenor::render
