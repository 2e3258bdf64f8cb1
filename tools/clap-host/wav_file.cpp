/*
 * Converts between WAV bytes and separate left and right channels of doubles. The reader loads the
 * whole file and walks its RIFF chunks, and the writer builds the file in memory and writes it in
 * one go. A format chunk has to come before the data chunk, because the reader interprets the
 * sample bytes with the values gathered up to then. Header fields are assembled byte by byte in
 * little-endian order, while samples are copied in the machine's own order, so both directions
 * rely on a little-endian machine.
 */
#include "wav_file.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace halvenor::claphost {

namespace {

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put16(std::vector<unsigned char>& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

}  // namespace

bool readFloatWav(const std::string& path, StereoAudio& audio, std::string& why) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        why = "not a WAV file: " + path;
        return false;
    }
    int channels = 0, bits = 0;
    bool isFloat = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = le32(bytes.data() + at + 4);
        const unsigned char* body = bytes.data() + at + 8;
        // A chunk that claims more bytes than the file holds ends the walk, so a cut-off data
        // chunk is reported as missing sample data, not read in part.
        if (at + 8 + size > bytes.size()) break;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
            uint16_t tag = le16(body);
            // WAVE_FORMAT_EXTENSIBLE carries the real tag at the start of its sub-format.
            if (tag == 0xFFFE && size >= 26) tag = le16(body + 24);
            // Tag 3 is IEEE float. Files with another tag still pass here and are turned away at
            // the data chunk.
            isFloat = tag == 3;
            channels = le16(body + 2);
            // Stored straight away, so a read that fails later can still have changed the caller's
            // rate.
            audio.rate = static_cast<int>(le32(body + 4));
            bits = le16(body + 14);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (!isFloat || (bits != 32 && bits != 64) || (channels != 1 && channels != 2)) {
                why = "not a 32-bit or 64-bit float WAV file of one or two channels: " + path;
                return false;
            }
            const std::size_t frameBytes = static_cast<std::size_t>(channels) * static_cast<std::size_t>(bits / 8);
            // The division drops an incomplete last frame: 20 bytes of 32-bit stereo, at 8 bytes a
            // frame, give 2 frames.
            const std::size_t frames = size / frameBytes;
            audio.left.resize(frames);
            audio.right.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                double v[2] = {0.0, 0.0};
                for (int c = 0; c < channels; ++c) {
                    const unsigned char* p = body + i * frameBytes + static_cast<std::size_t>(c) * (bits / 8);
                    if (bits == 32) {
                        float f;
                        std::memcpy(&f, p, 4);
                        v[c] = f;
                    } else {
                        std::memcpy(&v[c], p, 8);
                    }
                }
                audio.left[i] = v[0];
                audio.right[i] = channels == 2 ? v[1] : v[0];
            }
            return true;
        }
        // Chunks start at even offsets and size leaves out the pad byte, so a chunk of 5 bytes
        // advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    why = "no float sample data in " + path;
    return false;
}

bool writeFloatWav(const std::string& path, const StereoAudio& audio, int bits) {
    // The left channel sets the frame count and the right is read at the same indices, so right
    // must be at least as long.
    const uint32_t frames = static_cast<uint32_t>(audio.left.size());
    const uint32_t dataSize = frames * 2u * static_cast<uint32_t>(bits / 8);
    std::vector<unsigned char> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data header make 36.
    put32(out, 36 + dataSize);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 3);
    put16(out, 2);
    put32(out, static_cast<uint32_t>(audio.rate));
    put32(out, static_cast<uint32_t>(audio.rate) * 2u * static_cast<uint32_t>(bits / 8));
    put16(out, static_cast<uint16_t>(2 * bits / 8));
    put16(out, static_cast<uint16_t>(bits));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataSize);
    for (uint32_t i = 0; i < frames; ++i) {
        for (const std::vector<double>* channel : {&audio.left, &audio.right}) {
            unsigned char sample[8];
            if (bits == 32) {
                const float f = static_cast<float>((*channel)[i]);
                std::memcpy(sample, &f, 4);
            } else {
                std::memcpy(sample, &(*channel)[i], 8);
            }
            out.insert(out.end(), sample, sample + bits / 8);
        }
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

}  // namespace halvenor::claphost
