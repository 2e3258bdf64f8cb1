// What a WAV (RIFF, RIFX, RF64), AIFF/AIFC, FLAC, Sun AU, Sony W64, CAF, AVR or NIST file's header
// declares, read from the bytes themselves. libsndfile quietly fits a header to the file (a data size larger than the file
// becomes the file's size) and refuses some headers with an internal message; reading the
// header separately lets the renderer compare the declared length with the audio that is
// really there, and say what is wrong with a header libsndfile will not open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace halvenor::render {

struct DeclaredHeader {
    enum class Kind { kWav, kAiff, kFlac, kAu, kW64, kCaf, kAvr, kNist };
    Kind kind = Kind::kWav;
    // The sample rate field as written: WAV's 32-bit integer, AIFF's 80-bit float, FLAC's
    // 20-bit integer (nullopt when the field is missing or not a number).
    std::optional<double> sampleRate;
    // WAV: the data chunk's size (RF64: the ds64 value); AIFF: the sound data's size (the
    // SSND chunk's size without its offset fields); AU: the data size field (nullopt when it
    // says "unknown"); W64: the data chunk's size without its 24-byte header; CAF: the data
    // chunk's size without its edit count (nullopt for "to the end of the file"); AVR and
    // NIST: the declared frames times the bytes of a frame.
    std::optional<uint64_t> dataBytes;
    // WAV: the fact chunk's frame count, which compressed data (ADPCM, GSM, ...) carries.
    std::optional<uint64_t> factFrames;
    // WAV: the frames in each block of IMA or MS ADPCM (the format chunk's samples per
    // block) or GSM 6.10 (320).
    std::optional<uint64_t> framesPerBlock;
    // AIFF: the frame count of the COMM chunk; FLAC: the STREAMINFO's (0 is "unknown").
    std::optional<uint64_t> commFrames;
    // Bytes of the file from the start of the audio data to its end (nullopt when no data
    // chunk was found).
    std::optional<uint64_t> bytesAfterDataStart;
};

// Reads the header of the file at path. nullopt when the file is not of these types or
// cannot be read; fields the header lacks are nullopt.
std::optional<DeclaredHeader> readDeclaredHeader(const std::string& path);

// The same from bytes already in memory: the file's first bytes and its total size.
std::optional<DeclaredHeader> parseDeclaredHeader(const std::string& bytes, uint64_t fileSize);

// An Ogg file (Vorbis, Opus) declares no length, but it is a chain of pages, and every
// logical stream's last page carries an end-of-stream flag. Answers what is wrong with the
// chain of the file at path (a page cut off, bytes that are not a page, a stream without its
// last page), or nullopt when it is whole or not an Ogg file at all. A cut file shows as one of these, wherever it
// was cut.
std::optional<std::string> oggChainDamage(const std::string& path);
// The same over the whole file's bytes.
std::optional<std::string> oggChainDamageOf(const std::string& bytes);

}  // namespace halvenor::render
