// halvenor-hostcheck: helpers for the third-party host checks.
//
//   halvenor-hostcheck signal OUT.wav [--frames N] [--rate R] [--bits 16|24|float] [--split]
//                            [--lead L]
//       a fixed stereo test signal (different on each channel); --split also writes
//       OUT-L.wav and OUT-R.wav as mono files for hosts that import channels one by one;
//       --lead puts L frames of digital silence before it (for references of hosts that
//       run the plug-in on silence before the signal arrives)
//   halvenor-hostcheck compare HOST.wav REFERENCE.wav [--frames N] [--reference-offset K]
//                             [--lsb-bits B] [--tolerance T]
//       compares the first N frames of HOST with REFERENCE from its frame K on; the
//       difference is counted in steps of the last bit of a B-bit integer sample (B 0:
//       absolute difference); fails above T
//   halvenor-hostcheck fxp OUT.fxp --params A,B,C
//       a preset holding parameter values, for hosts that set parameters from a preset file
//   halvenor-hostcheck chunk OUT --params A,B,C
//       the plug-in's 12-byte state chunk (the values as little-endian 32-bit floats), for
//       hosts whose project files hold the chunk the plug-in handed out
#include <CLI/CLI.hpp>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Audio {
    int channels = 0;
    int rate = 0;
    std::vector<double> samples;  // interleaved
    long frames() const { return channels ? static_cast<long>(samples.size()) / channels : 0; }
};

bool readAudio(const std::string& path, Audio& audio) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    audio.channels = info.channels;
    audio.rate = info.samplerate;
    audio.samples.resize(static_cast<size_t>(info.frames) * info.channels);
    // Integer samples come back as value / 2^(bits-1), floats unchanged.
    sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    const sf_count_t got = sf_readf_double(f, audio.samples.data(), info.frames);
    sf_close(f);
    audio.samples.resize(static_cast<size_t>(got) * info.channels);
    return true;
}

bool writeAudio(const std::string& path, const Audio& audio, int format) {
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    // Integer formats take 32-bit integers (the file keeps their top bits), so a sample that is
    // a multiple of the format's step is stored exactly; floats are written as floats.
    sf_count_t put = 0;
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
        std::vector<float> v(audio.samples.begin(), audio.samples.end());
        put = sf_writef_float(f, v.data(), audio.frames());
    } else {
        std::vector<int> v;
        for (double x : audio.samples) v.push_back(static_cast<int>(std::ldexp(x, 31)));
        put = sf_writef_int(f, v.data(), audio.frames());
    }
    sf_close(f);
    return put == audio.frames();
}

// Left: a few decaying tone bursts and clicks; right: a slow sweep with pink-ish noise.
// Integer generator and plain double arithmetic: the same samples on every machine.
Audio testSignal(long frames, int rate, double quantum) {
    Audio a;
    a.channels = 2;
    a.rate = rate;
    a.samples.resize(static_cast<size_t>(frames) * 2);
    uint32_t noise = 12345;
    double lowpass = 0.0;
    const double pi = 3.14159265358979323846;
    for (long i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double burst = std::fmod(t, 0.25);
        double left = 0.25 * std::exp(-burst * 18.0) * std::sin(2.0 * pi * (220.0 + 110.0 * std::floor(t * 4.0)) * t);
        if (i % 5000 == 0) left += 0.2;
        noise = noise * 1664525u + 1013904223u;
        const double white = (static_cast<double>(noise >> 8) / 16777216.0) - 0.5;
        lowpass = 0.97 * lowpass + 0.03 * white;
        const double right = 0.2 * std::sin(2.0 * pi * (60.0 + 900.0 * t) * t) + 0.5 * lowpass;
        // Quantize here so that every format holds the signal exactly.
        a.samples[2 * i] = quantum > 0 ? std::round(left / quantum) * quantum : left;
        a.samples[2 * i + 1] = quantum > 0 ? std::round(right / quantum) * quantum : right;
    }
    return a;
}

int runSignal(const std::string& out, long frames, int rate, const std::string& bits, bool split,
              long lead) {
    int format = SF_FORMAT_FLOAT;
    double quantum = 0.0;
    if (bits == "16") {
        format = SF_FORMAT_PCM_16;
        quantum = 1.0 / 32768.0;
    } else if (bits == "24") {
        format = SF_FORMAT_PCM_24;
        quantum = 1.0 / 8388608.0;
    } else if (bits != "float") {
        std::fprintf(stderr, "--bits must be 16, 24 or float\n");
        return 2;
    }
    Audio a = testSignal(frames, rate, quantum);
    a.samples.insert(a.samples.begin(), static_cast<size_t>(lead) * 2, 0.0);
    if (format == SF_FORMAT_FLOAT)
        for (double& v : a.samples) v = static_cast<float>(v);
    if (!writeAudio(out, a, format)) return 1;
    if (split) {
        const std::string stem = out.size() > 4 ? out.substr(0, out.size() - 4) : out;
        for (int ch = 0; ch < 2; ++ch) {
            Audio mono;
            mono.channels = 1;
            mono.rate = rate;
            for (long i = 0; i < a.frames(); ++i) mono.samples.push_back(a.samples[2 * i + ch]);
            if (!writeAudio(stem + (ch ? "-R.wav" : "-L.wav"), mono, format)) return 1;
        }
    }
    return 0;
}

int runCompare(const std::string& hostPath, const std::string& refPath, long frames, long offset,
               int lsbBits, double tolerance) {
    Audio host, ref;
    if (!readAudio(hostPath, host) || !readAudio(refPath, ref)) return 1;
    if (host.channels != 2 || ref.channels != 2) {
        std::fprintf(stderr, "FAIL: expected stereo files, got %d and %d channels\n", host.channels,
                     ref.channels);
        return 1;
    }
    if (offset < 0 || offset > ref.frames()) {
        std::fprintf(stderr, "FAIL: the reference has no frame %ld\n", offset);
        return 1;
    }
    if (frames <= 0) frames = ref.frames() - offset;
    if (host.frames() < frames || ref.frames() - offset < frames) {
        std::fprintf(stderr, "FAIL: need %ld frames, host file has %ld, reference %ld after frame %ld\n",
                     frames, host.frames(), ref.frames() - offset, offset);
        return 1;
    }
    const double step = lsbBits > 0 ? std::ldexp(1.0, -(lsbBits - 1)) : 1.0;
    double worst = 0.0, refPeak = 0.0, hostPeak = 0.0;
    long worstFrame = 0;
    int worstChannel = 0;
    for (long i = 0; i < frames; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            const double h = host.samples[2 * i + ch], r = ref.samples[2 * (i + offset) + ch];
            const double d = std::fabs(h - r) / step;
            refPeak = std::fmax(refPeak, std::fabs(r));
            hostPeak = std::fmax(hostPeak, std::fabs(h));
            if (!(d <= worst)) {
                worst = d;
                worstFrame = i;
                worstChannel = ch;
            }
        }
    }
    const char* unit = lsbBits > 0 ? "LSB" : "";
    std::printf("%ld frames, peak %.4f (host %.4f), largest difference %.6g %s at frame %ld %s\n",
                frames, refPeak, hostPeak, worst, unit, worstFrame, worstChannel ? "right" : "left");
    // A silent result would match a silent reference; the test signal never is.
    if (refPeak < 0.01) {
        std::fprintf(stderr, "FAIL: the reference is silent\n");
        return 1;
    }
    if (!(worst <= tolerance)) {
        std::fprintf(stderr, "FAIL: difference above %g %s\n", tolerance, unit);
        return 1;
    }
    return 0;
}

void putBigEndian32(std::vector<unsigned char>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

// A regular program preset: chunk 'CcnK', type 'FxCk', the plug-in's id and the values as
// big-endian floats.
// The bytes as the whole file out; 1, with a message, when it cannot be written.
int writeBytes(const std::string& out, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        if (f) std::fclose(f);
        return 1;
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

int runFxp(const std::string& out, const std::vector<float>& params, const std::string& id) {
    if (id.size() != 4) {
        std::fprintf(stderr, "--id takes four characters\n");
        return 2;
    }
    std::vector<unsigned char> body;
    const auto fourcc = [](const char* c) {
        return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
               (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
    };
    putBigEndian32(body, fourcc("FxCk"));
    putBigEndian32(body, 1);                 // format version
    putBigEndian32(body, fourcc(id.c_str()));
    putBigEndian32(body, 1);                 // plug-in version
    putBigEndian32(body, static_cast<uint32_t>(params.size()));
    const char name[28] = "host check";
    body.insert(body.end(), name, name + 28);
    for (float p : params) {
        uint32_t bits = 0;
        std::memcpy(&bits, &p, 4);
        putBigEndian32(body, bits);
    }
    std::vector<unsigned char> file;
    putBigEndian32(file, fourcc("CcnK"));
    putBigEndian32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return writeBytes(out, file);
}

int runChunk(const std::string& out, const std::vector<float>& params) {
    if (params.size() != 3) {
        std::fprintf(stderr, "--params takes three values\n");
        return 2;
    }
    std::vector<unsigned char> chunk;
    for (float p : params) {
        uint32_t bits = 0;
        std::memcpy(&bits, &p, 4);
        for (int s = 0; s < 32; s += 8) chunk.push_back(static_cast<unsigned char>(bits >> s));
    }
    return writeBytes(out, chunk);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Helpers for the third-party host checks"};
    app.require_subcommand(1);

    std::string out, bits = "16";
    long frames = 88200;
    int rate = 44100;
    bool split = false;
    long lead = 0;
    auto* signal = app.add_subcommand("signal", "write the test signal");
    signal->add_option("OUT", out)->required();
    signal->add_option("--frames", frames)->capture_default_str();
    signal->add_option("--rate", rate)->capture_default_str();
    signal->add_option("--bits", bits, "16, 24 or float")->capture_default_str();
    signal->add_flag("--split", split, "also write OUT-L.wav and OUT-R.wav");
    signal->add_option("--lead", lead, "frames of silence before the signal")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();

    std::string hostPath, refPath;
    long compareFrames = 0, referenceOffset = 0;
    int lsbBits = 16;
    double tolerance = 2.0;
    auto* compare = app.add_subcommand("compare", "compare a host's output with a reference");
    compare->add_option("HOST", hostPath)->required()->check(CLI::ExistingFile);
    compare->add_option("REFERENCE", refPath)->required()->check(CLI::ExistingFile);
    compare->add_option("--frames", compareFrames, "frames to compare (default: the reference's)");
    compare->add_option("--reference-offset", referenceOffset,
                        "frames of the reference to skip (a host's silent lead-in)")
        ->check(CLI::NonNegativeNumber);
    compare->add_option("--lsb-bits", lsbBits, "count differences in LSB of this integer width")
        ->capture_default_str();
    compare->add_option("--tolerance", tolerance)->capture_default_str();

    std::string fxpOut, id = "hlvr";
    std::vector<float> params;
    auto* fxp = app.add_subcommand("fxp", "write a parameter preset");
    fxp->add_option("OUT", fxpOut)->required();
    fxp->add_option("--params", params)->required()->delimiter(',');
    fxp->add_option("--id", id)->capture_default_str();

    std::string chunkOut;
    std::vector<float> chunkParams;
    auto* chunk = app.add_subcommand("chunk", "write the state chunk for parameter values");
    chunk->add_option("OUT", chunkOut)->required();
    chunk->add_option("--params", chunkParams)->required()->delimiter(',');

    CLI11_PARSE(app, argc, argv);
    if (*signal) return runSignal(out, frames, rate, bits, split, lead);
    if (*compare)
        return runCompare(hostPath, refPath, compareFrames, referenceOffset, lsbBits, tolerance);
    if (*chunk) return runChunk(chunkOut, chunkParams);
    return runFxp(fxpOut, params, id);
}
