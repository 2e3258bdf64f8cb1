// halvenor-render's file types and sample formats, --body, --tail and several inputs at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "body.h"
#include "sound_files.h"

using namespace halvenor::render::testing;
namespace fs = std::filesystem;

namespace {

// Runs the command-line tool through runTool on sound files written into a ScratchDir, then reads
// its outputs back and holds them against a second rendering made in the test process by
// renderDirectly. floatReference and doubleReference make that second rendering from the same
// input file, so the reader and the sample rate are shared and only the tool's own path is under
// test. Lossless float results must match bit for bit; integer outputs are compared in quantiser
// steps, and lossy ones by energy. Other tests build WAV and AIFF files with chosen metadata and
// look for it in the output, or compare a run over several inputs with one run per input.
constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// The float path's output for a file, read back as libsndfile gives it.
std::vector<float> floatReference(const std::string& inPath, const EngineRun& run) {
    Sound<float> in;
    // A non-fatal check, because GoogleTest's ASSERT macros expand to a bare return and cannot be
    // used in a function that returns a value.
    EXPECT_TRUE(readSound(inPath, in));
    std::vector<float> left, right;
    engineInputs(in, left, right);
    EngineRun r = run;
    // The file's rate replaces whatever the caller put in run, so callers only need to set the
    // other fields, such as select. The copy is there because run is const.
    r.sampleRate = static_cast<float>(in.sampleRate);
    return renderDirectly(r, left, right);
}

// Works like floatReference, but the samples are read as double and stay double through the
// rendering. It is the reference for --double only: the float path rounds differently, so its
// output would not match this bit for bit.
std::vector<double> doubleReference(const std::string& inPath, const EngineRun& run) {
    Sound<double> in;
    EXPECT_TRUE(readSound(inPath, in));
    std::vector<double> left, right;
    engineInputs(in, left, right);
    EngineRun r = run;
    r.sampleRate = static_cast<float>(in.sampleRate);
    return renderDirectly(r, left, right);
}

// One output to ask for. The options go before the two file names on the command line, and
// outName's extension picks the file type unless the options hold --format. The expected format is
// the container and the sample format together and is compared whole.
struct FormatCase {
    const char* name;
    const char* outName;
    std::vector<std::string> options;
    int format;  // expected libsndfile format of the output
};

// GoogleTest finds this by argument-dependent lookup and uses it in its messages; for a struct it
// cannot print, it would show the raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class OutputFormats : public ::testing::TestWithParam<FormatCase> {};

// Float outputs hold the engine's samples exactly; integer outputs hold the float path's
// samples as libsndfile converts them (checked by converting the reference the same way).
TEST_P(OutputFormats, HoldTheEngineOutput) {
    const FormatCase& c = GetParam();
    ScratchDir dir;
    // Loud enough that some output samples pass full scale and must clip, not wrap.
    Sound<float> input = testSound<float>(2, 48000, 2000, 21, kFloatWav);
    // The input is a float WAV, so values beyond 1.0 survive in the file and reach the tool
    // unclipped. The integer branch below checks that some samples really did get there.
    for (float& v : input.samples) v *= 10.0f;
    writeSound(dir.path("in.wav"), input);

    std::vector<std::string> args = c.options;
    args.push_back(dir.path("in.wav"));
    args.push_back(dir.path(c.outName));
    const RunResult r = runTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // libsndfile wants the format field to be zero when a file is opened for reading, hence the
    // empty braces.
    SF_INFO info{};
    SNDFILE* f = sf_open(dir.path(c.outName).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    // sf_open has already filled info from the header, so the file can be closed before the
    // checks; the samples are read separately below.
    sf_close(f);
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.frames, 2000);

    // The path is decided by the option, not by the output's format, since a 64-bit float file can
    // come from either path. WavF64FromFloatPath has no --double and must match the float
    // reference.
    const bool doublePath = std::find(c.options.begin(), c.options.end(), "--double") != c.options.end();
    const int subtype = c.format & SF_FORMAT_SUBMASK;
    // This has to be tested before the subtype: a --double output also has the DOUBLE subtype and
    // would otherwise be compared with the widened float samples.
    if (doublePath) {
        Sound<double> out;
        ASSERT_TRUE(readSound(dir.path(c.outName), out));
        EXPECT_TRUE(sameBits(out.samples, doubleReference(dir.path("in.wav"), EngineRun{})));
    } else if (subtype == SF_FORMAT_DOUBLE) {  // the float path's samples, widened exactly
        Sound<double> out;
        ASSERT_TRUE(readSound(dir.path(c.outName), out));
        const auto reference = floatReference(dir.path("in.wav"), EngineRun{});
        EXPECT_TRUE(sameBits(out.samples, std::vector<double>(reference.begin(), reference.end())));
    } else if (subtype == SF_FORMAT_FLOAT) {
        Sound<float> out;
        ASSERT_TRUE(readSound(dir.path(c.outName), out));
        EXPECT_TRUE(sameBits(out.samples, floatReference(dir.path("in.wav"), EngineRun{})));
    } else {
        // Integers: +-1.0 is full scale; rounded to the nearest step, after TPDF dither of
        // up to one step either side at 16 and 24 bits unless --no-dither; clipped beyond.
        const auto reference = floatReference(dir.path("in.wav"), EngineRun{});
        const int bits = subtype == SF_FORMAT_PCM_16 ? 16 : subtype == SF_FORMAT_PCM_24 ? 24 : 32;
        // 32-bit output is expected without dither, so it takes the exact comparison even though
        // --no-dither is not among its options.
        const bool dithered = bits < 32 && std::find(c.options.begin(), c.options.end(), "--no-dither") == c.options.end();
        // Samples come back as 32-bit integers with the file's bits at the top, whatever its
        // width: step 3 of a 16-bit file reads as 3 * 65536 = 196608.
        Sound<int32_t> out;
        ASSERT_TRUE(readSoundInt(dir.path(c.outName), out));
        ASSERT_EQ(out.samples.size(), reference.size());
        // Steps from zero to full scale: 32768 at 16 bits, 8388608 at 24 bits.
        const double scale = std::ldexp(1.0, bits - 1);
        bool clipped = false;
        double errorSum = 0.0;
        int64_t differing = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            // The bits below the file's own width must be zero, which shows that the value is a
            // whole number of steps. At 16 bits the divisor is 65536; at 32 bits it is 1 and the
            // check always holds.
            ASSERT_EQ(out.samples[i] % (int64_t{1} << (32 - bits)), 0) << i;
            // Undoes the shift to the top bits, so that steps and exact are in the same unit. A
            // 16-bit file's 196608 becomes 3.
            const double steps = out.samples[i] / std::ldexp(1.0, 32 - bits);
            // The unrounded value in steps, computed in double because scale is one: 0.25 at 16
            // bits is 8192.
            const double exact = reference[i] * scale;
            if (std::fabs(reference[i]) >= 1.0) {
                clipped = true;
                // The two ends differ by one step: at 16 bits the largest value is 32767 and the
                // smallest -32768. A wrapped sample would come out with the opposite sign.
                ASSERT_EQ(steps, reference[i] > 0 ? scale - 1 : -scale) << "sample " << i << " wrapped";
            } else if (dithered) {
                // The bound is one step of dither plus half a step of rounding. An exact value of
                // 100.4 may thus end up at 99, 100 or 101.
                ASSERT_LE(std::fabs(steps - exact), 1.5) << "sample " << i;
                // The signed error is summed, so that errors up and down cancel and only a
                // constant offset remains.
                errorSum += steps - exact;
                // Counts the samples that dither moved away from plain rounding. Without this, an
                // output that had not been dithered at all would pass the checks on size and
                // offset.
                differing += steps != std::round(exact) ? 1 : 0;
            } else {
                // A value just under 1.0 can round up to a step that does not exist. At 16 bits
                // 0.99999 is 32767.67 steps, which rounds to 32768 and has to be held at 32767.
                ASSERT_EQ(steps, std::min(std::round(exact), scale - 1)) << "sample " << i;
            }
        }
        EXPECT_TRUE(clipped) << "the test signal should reach past full scale";
        if (dithered) {
            // No offset, and the noise really is there (a quarter or more of the samples move).
            EXPECT_LT(std::fabs(errorSum / static_cast<double>(reference.size())), 0.05);
            // With 2000 stereo frames there are 4000 samples, so more than 500 must differ from
            // plain rounding. Clipped samples are not counted as moved but are part of the 4000.
            EXPECT_GT(differing, static_cast<int64_t>(reference.size()) / 8);
        }
    }
}

// The mixed-case names (out.WAV, out.Flac, out.W64) require extensions to be matched without
// regard to case. Without --bits, the types other than FLAC are expected to hold 32-bit float, or
// 64-bit float under --double. The cases whose name and --format disagree check that --format
// wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFormats,
    ::testing::Values(
        FormatCase{"WavDefault", "out.wav", {}, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        FormatCase{"WavF32", "out.WAV", {"--bits", "f32"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        FormatCase{"WavF64FromFloatPath", "out.wav", {"--bits", "f64"}, SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        FormatCase{"WavDouble", "out.wav", {"--double"}, SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        FormatCase{"Wav16", "out.wav", {"--bits", "16"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        FormatCase{"Wav24", "out.wav", {"--bits", "24"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        FormatCase{"Wav32", "out.wav", {"--bits", "32"}, SF_FORMAT_WAV | SF_FORMAT_PCM_32},
        FormatCase{"AiffDefault", "out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        FormatCase{"AifDouble", "out.aif", {"--double", "--bits", "f64"}, SF_FORMAT_AIFF | SF_FORMAT_DOUBLE},
        FormatCase{"Aiff16", "out.aiff", {"--bits", "16"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        FormatCase{"Aif24", "out.aif", {"--bits", "24"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        FormatCase{"Aiff32", "out.aiff", {"--bits", "32"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_32},
        FormatCase{"Flac16", "out.flac", {"--bits", "16"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        FormatCase{"Flac24", "out.Flac", {"--bits", "24"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        // Without --bits: 24-bit from this float input (16-bit only from 16-bit input).
        FormatCase{"FlacDefault", "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        FormatCase{"FormatOverridesExtension", "out.wav", {"--format", "flac", "--bits", "24"},
                   SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        FormatCase{"FormatWithoutExtension", "out", {"--format", "aif"}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        FormatCase{"Wav16NoDither", "out.wav", {"--bits", "16", "--no-dither"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        FormatCase{"Aiff24NoDither", "out.aiff", {"--bits", "24", "--no-dither"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        FormatCase{"Flac16NoDither", "out.flac", {"--bits", "16", "--no-dither"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        FormatCase{"W64Default", "out.w64", {}, SF_FORMAT_W64 | SF_FORMAT_FLOAT},
        FormatCase{"W64Sixteen", "out.W64", {"--bits", "16"}, SF_FORMAT_W64 | SF_FORMAT_PCM_16},
        FormatCase{"CafDouble", "out.caf", {"--double"}, SF_FORMAT_CAF | SF_FORMAT_DOUBLE},
        FormatCase{"Caf24", "out.caf", {"--bits", "24"}, SF_FORMAT_CAF | SF_FORMAT_PCM_24},
        FormatCase{"Rf64Default", "out.rf64", {}, SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
        FormatCase{"Rf64ByFormat", "out.wav", {"--format", "rf64", "--bits", "32"}, SF_FORMAT_RF64 | SF_FORMAT_PCM_32}),
    [](const auto& info) { return std::string(info.param.name); });

// The same integers in every integer type, dithered or not.
TEST(IntegerOutput, IsTheSameInEveryFileType) {
    ScratchDir dir;
    writeSound(dir.path("in.wav"), testSound<float>(2, 48000, 3000, 12, kFloatWav));
    // The first setting is dithered, so equal integers across file types also require the dither
    // to repeat from run to run. The failure message prints options[1], so each list needs at
    // least two entries.
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--bits", "16"},
                                                    {"--bits", "24", "--no-dither"}}) {
        // Declared inside the options loop, so each setting starts with a fresh reference.
        std::vector<int32_t> first;
        for (const char* name : {"o.wav", "o.aiff", "o.flac", "o.w64", "o.caf", "o.rf64"}) {
            std::vector<std::string> args = options;
            args.insert(args.end(), {dir.path("in.wav"), dir.path(name)});
            const RunResult r = runTool(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            Sound<int32_t> out;
            ASSERT_TRUE(readSoundInt(dir.path(name), out));
            // The WAV comes first and becomes the reference for the five other types; its own
            // comparison below is with itself. The vector is not empty after that, so it is set
            // once per setting.
            if (first.empty()) first = out.samples;
            EXPECT_EQ(out.samples, first) << name << " " << options[1];
        }
    }
}

// Silence in: no offset. Undithered it stays (almost all) zero; dithered it is the dither's
// noise of one step, with no offset, and the seed chooses it.
TEST(IntegerOutput, SilenceHasNoOffset) {
    ScratchDir dir;
    // One second of stereo, 96000 samples: enough for the proportions below to settle within their
    // tolerances.
    writeSound(dir.path("silence.wav"), Sound<float>{2, 48000, kFloatWav, std::vector<float>(2 * 48000, 0.0f)});
    // Each call is a new run of the tool that writes over the same out.wav, so the samples are
    // returned by value for later comparison. The checks are EXPECT ones because the lambda
    // returns a value.
    auto render = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--bits", "16", dir.path("silence.wav"), dir.path("out.wav")});
        EXPECT_EQ(runTool(args).exitCode, 0);
        Sound<int32_t> out;
        EXPECT_TRUE(readSoundInt(dir.path("out.wav"), out));
        return out.samples;
    };
    const auto count = [](const std::vector<int32_t>& v, int32_t value) {
        // One 16-bit step is 65536 in the 32-bit integers that readSoundInt gives, so a value of
        // -1 looks for -65536.
        return std::count(v.begin(), v.end(), value * 65536);
    };
    const std::vector<int32_t> plain = render({"--no-dither"});
    // Of 96000 samples more than 95040 must be zero, which leaves room for the few that the
    // engine's own output may push over half a step.
    EXPECT_GT(count(plain, 0), static_cast<long>(plain.size() * 99 / 100));
    const std::vector<int32_t> dithered = render({});
    const long zeros = count(dithered, 0), ups = count(dithered, 1), downs = count(dithered, -1);
    // Only if no sample lies more than one step from zero do the three counts add up to the whole.
    EXPECT_EQ(zeros + ups + downs, static_cast<long>(dithered.size()));
    // Triangular dither over one step either side changes a zero only when it passes half a step.
    // That has a probability of 0.5 * 0.5 / 2 = 0.125 on each side, 0.25 together.
    EXPECT_NEAR(static_cast<double>(ups + downs) / static_cast<double>(dithered.size()), 0.25, 0.03);
    // Steps up and down must balance, or the noise would carry a constant offset.
    EXPECT_NEAR(static_cast<double>(ups - downs) / static_cast<double>(dithered.size()), 0.0, 0.01);
    // Two runs without a seed must agree, and the next line shows that the default seed is 1. A
    // different seed has to give different noise, or the option would have no effect.
    EXPECT_EQ(render({}), dithered);
    EXPECT_EQ(render({"--dither-seed", "1"}), dithered);
    EXPECT_NE(render({"--dither-seed", "2"}), dithered);
}

// Ogg Vorbis and Opus: lossy, so only about as loud as the engine's output (the test signal is
// noise, which a perceptual coder does not keep sample for sample), with every frame; to a
// pipe too.
TEST(LossyOutput, HoldsEveryFrameNearTheEngineOutput) {
    ScratchDir dir;
    writeSound(dir.path("in.wav"), testSound<float>(2, 48000, 24000, 13, kFloatWav));
    const auto reference = floatReference(dir.path("in.wav"), EngineRun{});
    for (const char* name : {"o.ogg", "o.opus", "stream.ogg"}) {
        // This name stands for the run that writes to standard output. The tool is given "-"
        // there, which has no extension to tell the type, so --format must be passed.
        const bool stream = std::string(name) == "stream.ogg";
        const RunResult r = stream ? runTool({"--format", "ogg", dir.path("in.wav"), "-"})
                                   : runTool({dir.path("in.wav"), dir.path(name)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The captured standard output is saved to a file, so that the pipe's result goes through
        // the same reading and checks as the others.
        if (stream) writeBytes(dir.path(name), r.out);
        Sound<float> out;
        ASSERT_TRUE(readSound(dir.path(name), out)) << name;
        EXPECT_EQ(out.sampleRate, 48000);
        ASSERT_EQ(out.samples.size(), reference.size()) << name;
        double signal = 0.0, decoded = 0.0;
        for (size_t i = 0; i < reference.size(); ++i) {
            // Checked for each sample, so that a NaN or an infinity is reported as such rather
            // than as a puzzling energy sum.
            ASSERT_TRUE(std::isfinite(out.samples[i])) << name;
            signal += reference[i] * reference[i];
            decoded += out.samples[i] * out.samples[i];
        }
        // The sums of squares may differ by a factor of two at most, about 3 dB either way. That
        // catches silence, a wrong gain or a lost channel without asking for matching waveforms.
        EXPECT_GT(decoded, signal * 0.5) << name;
        EXPECT_LT(decoded, signal * 2.0) << name;
    }
    // Opus takes five rates only, and neither format takes --bits or --double.
    writeSound(dir.path("cd.wav"), testSound<float>(2, 44100, 100, 13, kFloatWav));
    RunResult r = runTool({dir.path("cd.wav"), dir.path("cd.opus")});
    // A rate that the encoder cannot take is found from the input file and ends with exit code 1,
    // while the conflicting options below end with 2.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Opus encodes at 8000, 12000, 16000, 24000 and 48000 Hz only"), std::string::npos) << r.err;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bits", "16"}, {"--double"}}) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {dir.path("in.wav"), dir.path("x.ogg")});
        r = runTool(all);
        EXPECT_EQ(r.exitCode, 2) << args[0];
        EXPECT_NE(r.err.find("encoded from the float path"), std::string::npos) << r.err;
    }
    // Both kinds of refusal must leave no output file behind.
    EXPECT_FALSE(exists(dir.path("cd.opus")));
    EXPECT_FALSE(exists(dir.path("x.ogg")));
}

// A field recording's metadata: broadcast extension, cue points, sampler loop, text fields
// and iXML. WAV keeps them all; the other types keep what they have a place for, and the
// rest is named in a warning.
TEST(Metadata, IsKeptWhereTheOutputTypeHasAPlaceForIt) {
    ScratchDir dir;
    {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE* f = sf_open(dir.path("take.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        // Zeroed first, so that the fields not set below are empty in the file.
        SF_BROADCAST_INFO bext{};
        std::strcpy(bext.description, "scene 12 take 3");
        std::strcpy(bext.originator, "field recorder");
        std::strcpy(bext.origination_date, "2024-05-06");
        std::strcpy(bext.origination_time, "07:08:09");
        bext.time_reference_low = 123456789;
        // The metadata is set before the first audio is written, because libsndfile writes the
        // header chunks ahead of the sample data.
        ASSERT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
        // SF_CUES_VAR(2) declares a cue structure with room for just two points; the size passed
        // to sf_command tells libsndfile how much there is. Reading back uses the full-size
        // SF_CUES instead.
        SF_CUES_VAR(2) cues{};
        cues.cue_count = 2;
        cues.cue_points[0] = {1, 100, 0x61746164, 0, 0, 100, "slate"};
        cues.cue_points[1] = {2, 900, 0x61746164, 0, 0, 900, "action"};
        ASSERT_EQ(sf_command(f, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
        SF_INSTRUMENT instrument{};
        instrument.basenote = 60;
        instrument.key_hi = instrument.velocity_hi = 127;
        instrument.loop_count = 1;
        // A loop with a start and an end that differ from the cue positions, so the loop found in
        // an output cannot have been derived from the cues.
        instrument.loops[0] = {SF_LOOP_FORWARD, 200, 800, 0};
        ASSERT_EQ(sf_command(f, SFC_SET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
        ASSERT_EQ(sf_set_string(f, SF_STR_TITLE, "Door slam"), 0);
        ASSERT_EQ(sf_set_string(f, SF_STR_ARTIST, "Sound team"), 0);
        const std::string ixml = "<BWFXML><SCENE>12</SCENE><TAKE>3</TAKE></BWFXML>";
        SF_CHUNK_INFO chunk{};
        std::strcpy(chunk.id, "iXML");
        chunk.id_size = 4;
        chunk.datalen = static_cast<unsigned>(ixml.size());
        // The field is a non-const pointer because the same structure is used for reading chunks;
        // here the text is only read from.
        chunk.data = const_cast<char*>(ixml.data());
        ASSERT_EQ(sf_set_chunk(f, &chunk), SF_ERR_NO_ERROR);
        const std::vector<float> audio(2 * 1000, 0.25f);
        // sf_writef_float counts frames, not samples: 1000 frames take the 2000 floats of the
        // stereo buffer. The cues and the loop all lie within these frames.
        ASSERT_EQ(sf_writef_float(f, audio.data(), 1000), 1000);
        sf_close(f);
    }
    // Which of the five kinds of metadata an output is expected to hold, in the order of the
    // braces in the table below.
    struct Held {
        bool bext, cues, loop, text, ixml;
    };
    struct Case {
        const char* out;
        std::vector<std::string> options;
        Held held;
    };
    // The second WAV case also changes the sample format and the length, which must not cost any
    // metadata. RF64 is expected to lose the cues and the loop although it is close to WAV, and
    // FLAC and Ogg to keep the text fields alone.
    for (const Case& c : {Case{"o.wav", {}, {true, true, true, true, true}},
                          Case{"o16.wav", {"--bits", "16", "--tail", "0.5"}, {true, true, true, true, true}},
                          Case{"o.rf64", {}, {true, false, false, true, true}},
                          Case{"o.aiff", {}, {false, false, false, true, true}},
                          Case{"o.flac", {}, {false, false, false, true, false}},
                          Case{"o.ogg", {}, {false, false, false, true, false}}}) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {dir.path("take.wav"), dir.path(c.out)});
        const RunResult r = runTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const bool all = c.held.bext && c.held.cues && c.held.loop && c.held.text && c.held.ixml;
        // Compared in both directions: a warning must appear when something is lost, and nothing
        // may be printed when all of it is kept.
        EXPECT_EQ(r.err.empty(), all) << c.out << ": " << r.err;
        if (!c.held.bext) {
            EXPECT_NE(r.err.find("bext"), std::string::npos) << r.err;
        }

        SF_INFO info{};
        SNDFILE* f = sf_open(dir.path(c.out).c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << c.out;
        SF_BROADCAST_INFO bext{};
        const bool hasBext = sf_command(f, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE;
        EXPECT_EQ(hasBext, c.held.bext) << c.out;
        if (hasBext) {
            EXPECT_STREQ(bext.description, "scene 12 take 3");
            // The date is a fixed field of ten characters without a terminator, so its length is
            // given explicitly.
            EXPECT_EQ(std::string(bext.origination_date, 10), "2024-05-06");
            EXPECT_EQ(bext.time_reference_low, 123456789u);
        }
        SF_CUES cues{};
        // The count is part of the condition, so an output with only one of the two cues is
        // treated as not having kept them.
        const bool hasCues = sf_command(f, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE && cues.cue_count == 2;
        EXPECT_EQ(hasCues, c.held.cues) << c.out;
        if (hasCues) {
            EXPECT_EQ(cues.cue_points[1].sample_offset, 900u);
        }
        SF_INSTRUMENT instrument{};
        const bool hasLoop = sf_command(f, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE;
        EXPECT_EQ(hasLoop, c.held.loop) << c.out;
        if (hasLoop) {
            EXPECT_EQ(instrument.loops[0].end, 800u);
        }
        const char* title = sf_get_string(f, SF_STR_TITLE);
        // The null check comes first, since a std::string must not be built from a null pointer. A
        // missing title and a wrong one both count as not held.
        EXPECT_EQ(title != nullptr && std::string(title) == "Door slam", c.held.text) << c.out;
        SF_CHUNK_INFO chunk{};
        std::strcpy(chunk.id, "iXML");
        chunk.id_size = 4;
        // The iterator is limited to chunks with the id set above and is null when the file has
        // none.
        SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(f, &chunk);
        EXPECT_EQ(it != nullptr, c.held.ixml) << c.out;
        if (it != nullptr) {
            // The size has to be asked for first: it fills datalen, from which the buffer is made
            // that sf_get_chunk_data then copies into.
            ASSERT_EQ(sf_get_chunk_size(it, &chunk), SF_ERR_NO_ERROR);
            std::string data(chunk.datalen, '\0');
            chunk.data = data.data();
            ASSERT_EQ(sf_get_chunk_data(it, &chunk), SF_ERR_NO_ERROR);
            // Only the first 16 characters are compared, so padding at the end of the chunk does
            // not matter.
            EXPECT_EQ(data.substr(0, 16), "<BWFXML><SCENE>1");
        }
        sf_close(f);
    }
}

// Files from other programs name them in their software field (WAV's ISFT). libsndfile adds
// its own name to that field when it writes it, which is no loss: no warning is given.
TEST(Metadata, TheSoftwareFieldIsKeptWithoutAWarning) {
    ScratchDir dir;
    writeSound(dir.path("plain.wav"), testSound<float>(2, 48000, 1000, 6, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::string bytes = readBytes(dir.path("plain.wav"));
    // A RIFF field is a four-character id, a little-endian 32-bit size and the text. The text has
    // 12 characters, hence the byte 0x0c and three zero bytes; an even length needs no pad byte.
    const std::string field = std::string("ISFT") + '\x0c' + std::string(3, '\0') + "Recorder 2.1";
    // The list's size covers "INFO" and the field: 4 + (4 + 4 + 12) = 24, which fits the single
    // low byte written here.
    const std::string list = std::string("LIST") + static_cast<char>(4 + field.size()) + std::string(3, '\0') + "INFO" + field;
    bytes += list;
    // The RIFF size leaves out its own id and size field, hence the 8. It is written again in
    // little-endian order at bytes 4 to 7, because with the old value the appended list would lie
    // outside the RIFF chunk.
    const uint32_t riff = static_cast<uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[4 + static_cast<size_t>(i)] = static_cast<char>((riff >> (8 * i)) & 0xff);
    writeBytes(dir.path("take.wav"), bytes);
    for (const char* out : {"o.wav", "o.flac", "o.aiff"}) {
        const RunResult r = runTool({dir.path("take.wav"), dir.path(out)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "") << out;
        SF_INFO info{};
        SNDFILE* f = sf_open(dir.path(out).c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << out;
        const char* software = sf_get_string(f, SF_STR_SOFTWARE);
        // rfind with position 0 is a test for the start of the string, so whatever libsndfile adds
        // after the name is allowed. A missing field becomes an empty string and fails the check
        // instead of crashing.
        EXPECT_EQ(std::string(software == nullptr ? "" : software).rfind("Recorder 2.1", 0), 0u) << out;
        sf_close(f);
    }
}

// An AIFF's markers (MARK) are its cue points, also when its sampler data (INST) uses them
// for a loop: a WAV output keeps both (libsndfile reads such markers only for the loop).
TEST(Metadata, AiffMarkersBecomeCuePoints) {
    ScratchDir dir;
    writeSound(dir.path("plain.aiff"), testSound<float>(2, 48000, 1000, 6, SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
    const std::string plain = readBytes(dir.path("plain.aiff"));
    // Takes the highest byte first, as AIFF stores its numbers: be(900, 4) gives 00 00 03 84.
    auto be = [](uint64_t v, int n) {  // n big-endian bytes of v
        std::string out;
        for (int i = n - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
        return out;
    };
    // An AIFF chunk is its id, a four-byte size and the body. No pad byte is added here, so the
    // body must have an even length: the markers take 2 + 12 + 10 = 24 bytes and the instrument
    // data 20.
    auto chunk = [&](const char* id, const std::string& body) { return id + be(static_cast<uint32_t>(body.size()), 4) + body; };
    // Two markers: "slate" at 100 (a name of odd length, no pad) and "go" at 900 (padded).
    const std::string marks = be(2, 2) + be(1, 2) + be(100, 4) + '\x05' + "slate" + be(2, 2) + be(900, 4) + '\x02' + "go" + '\0';
    // Base note 60, full key and velocity range, gain 0; a forward sustain loop from marker 1
    // to marker 2, no release loop.
    const std::string inst = std::string("\x3c\x00\x00\x7f\x01\x7f", 6) + be(0, 2) + be(1, 2) + be(1, 2) + be(2, 2) + be(0, 6);
    // Without the loop there is no INST chunk and the output must have no instrument; with it, the
    // same two cue points must still arrive.
    for (const bool withLoop : {false, true}) {
        std::string bytes = plain;
        // The new chunks go in front of the sound data, so the search is for the id that starts
        // that chunk.
        bytes.insert(bytes.find("SSND"), chunk("MARK", marks) + (withLoop ? chunk("INST", inst) : ""));
        // Done after the insertion, since the FORM size must include the new chunks: 32 bytes for
        // the markers and 28 more for the instrument data. As in RIFF, the first 8 bytes are not
        // counted.
        bytes.replace(4, 4, be(static_cast<uint32_t>(bytes.size() - 8), 4));
        writeBytes(dir.path("take.aiff"), bytes);

        const RunResult r = runTool({dir.path("take.aiff"), dir.path("o.wav")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        SF_INFO info{};
        SNDFILE* f = sf_open(dir.path("o.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        SF_CUES cues{};
        const bool hasCues = sf_command(f, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE;
        SF_INSTRUMENT instrument{};
        const bool hasLoop = sf_command(f, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE;
        // Closed before the fatal checks, so that a failing one does not leave the file open.
        sf_close(f);
        ASSERT_TRUE(hasCues) << withLoop;
        ASSERT_EQ(cues.cue_count, 2u) << withLoop;
        EXPECT_EQ(cues.cue_points[0].sample_offset, 100u);
        EXPECT_EQ(cues.cue_points[1].sample_offset, 900u);
        EXPECT_EQ(hasLoop, withLoop);
        if (hasLoop) {
            EXPECT_EQ(instrument.loops[0].start, 100u);
        }
    }
}

// One input to write and render. The channel count is part of the case because some formats are
// limited: GSM 6.10 takes mono only.
struct InputCase {
    const char* name;
    const char* inName;
    int format;
    int channels;
    int64_t frames = 1500;  // rendered of the 1500 written
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class InputFormats : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputFormats, ReachTheEngineAsLibsndfileReadsThem) {
    const InputCase& c = GetParam();
    ScratchDir dir;
    writeSound(dir.path(c.inName), testSound<float>(c.channels, 44100, 1500, 8, c.format));
    // The second pass writes over out.wav from the first. It puts --double after the file names,
    // so options must be accepted there too.
    for (const bool doublePath : {false, true}) {
        std::vector<std::string> args = {dir.path(c.inName), dir.path("out.wav")};
        if (doublePath) args.push_back("--double");
        const RunResult r = runTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The frames written, not the padding of a compressed last block; the engine is
        // causal, so they are the reference's first.
        const auto check = [&](auto out, auto reference) {
            ASSERT_TRUE(readSound(dir.path("out.wav"), out));
            EXPECT_EQ(out.frames(), c.frames);
            // The reference may be longer, as it is rendered from all the frames that libsndfile
            // returns. Checking this first makes sure that resize only cuts and never fills up
            // with zeros that would then be compared.
            ASSERT_GE(reference.size(), out.samples.size());
            reference.resize(out.samples.size());
            EXPECT_TRUE(sameBits(out.samples, reference));
        };
        if (doublePath) {
            // The empty Sound only tells the generic lambda which sample type to read; both paths
            // then share the same checks.
            check(Sound<double>{}, doubleReference(dir.path(c.inName), EngineRun{}));
        } else {
            check(Sound<float>{}, floatReference(dir.path(c.inName), EngineRun{}));
        }
    }
}

// The compressed WAV cases write whole blocks, so 1500 frames do not end on a block boundary and
// the output's length shows whether the padding was left out.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputFormats,
    ::testing::Values(InputCase{"AiffFloat", "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2},
                      InputCase{"Aiff16Mono", "in.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1},
                      InputCase{"Flac24", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2},
                      InputCase{"Flac16Mono", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1},
                      InputCase{"Wav24", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2},
                      InputCase{"W64Float", "in.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 2},
                      InputCase{"CafMono16", "in.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 1},
                      InputCase{"AuStereo24", "in.au", SF_FORMAT_AU | SF_FORMAT_PCM_24, 2},
                      // libsndfile's IMA writer gives no true length (its fact chunk holds
                      // 1020): the whole block is rendered.
                      InputCase{"ImaAdpcmWav", "in.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, 2041},
                      InputCase{"MsAdpcmWav", "in.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2},
                      InputCase{"GsmWav", "in.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BodyOption, RendersAsTheMiddleSelectValueAndPrintsItsDisplay) {
    ScratchDir dir;
    writeSound(dir.path("in.wav"), testSound<float>(2, 44100, 1200, 4, kFloatWav));
    // Both ends of the range, their neighbours and the middle.
    for (int body : {0, 1, 8, 15, 16}) {
        const RunResult r = runTool({"--body", std::to_string(body), dir.path("in.wav"), dir.path("out.wav")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Body 0 is expected to show a pair of quotes with nothing between them, the others their
        // number: body 8 gives "8" in quotes.
        const std::string display = body == 0 ? "\"\"" : "\"" + std::to_string(body) + "\"";
        EXPECT_NE(r.out.find("Body " + std::to_string(body) + ":"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Select display " + display), std::string::npos) << r.out;

        EngineRun run;
        run.select = halvenor::render::selectForBody(body);
        // Checks the reference's own setting first: the select value chosen for a body must map
        // back to that body, or the comparison below would be with another one.
        ASSERT_EQ(halvenor::bodyIndexOf(run.select), body);
        Sound<float> out;
        ASSERT_TRUE(readSound(dir.path("out.wav"), out));
        EXPECT_TRUE(sameBits(out.samples, floatReference(dir.path("in.wav"), run))) << "body " << body;
    }
}

// One --tail run. The seconds are text because they go to the command line as they stand, and
// tailFrames is the expected number of added frames. The block must agree with any --block in the
// options, as the reference is rendered with it; cases without that option use 512.
struct TailCase {
    const char* name;
    int channels;
    int rate;
    int64_t frames;
    const char* seconds;
    int64_t tailFrames;
    std::vector<std::string> options;
    int32_t block;
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

class TailOption : public ::testing::TestWithParam<TailCase> {};

// The tail is silence after the input's last frame, rendered as if it were part of the input.
TEST_P(TailOption, AppendsSilenceThatRingsOut) {
    const TailCase& c = GetParam();
    ScratchDir dir;
    const Sound<float> input = testSound<float>(c.channels, c.rate, c.frames, 6, kFloatWav);
    writeSound(dir.path("in.wav"), input);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--tail", c.seconds, dir.path("in.wav"), dir.path("out.wav")});
    const RunResult r = runTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    Sound<float> out;
    ASSERT_TRUE(readSound(dir.path("out.wav"), out));
    // Checked before the samples, so that a wrongly rounded tail is reported as a length and not
    // as differing bits.
    ASSERT_EQ(out.frames(), c.frames + c.tailFrames);

    std::vector<float> left, right;
    engineInputs(input, left, right);
    // The reference gets its silence before rendering, so the engine runs through input and tail
    // in one go. Rendering the tail separately would lose the state that makes it ring out.
    left.resize(left.size() + c.tailFrames, 0.0f);
    right.resize(right.size() + c.tailFrames, 0.0f);
    EngineRun run;
    run.sampleRate = static_cast<float>(c.rate);
    run.block = c.block;
    EXPECT_TRUE(sameBits(out.samples, renderDirectly(run, left, right)));
}

// Frames are seconds times rate: 0.25 * 8000 = 2000, 0.0333 * 8000 = 266.4, which gives 266, and
// 0.1 * 44100 = 4410. The last case has an input shorter than one block and a tail of many, so the
// input ends inside the first block.
INSTANTIATE_TEST_SUITE_P(
    Cases, TailOption,
    ::testing::Values(TailCase{"QuarterSecond", 2, 8000, 1000, "0.25", 2000, {}, 512},
                      TailCase{"Zero", 2, 44100, 700, "0", 0, {}, 512},
                      TailCase{"RoundedToNearestFrame", 1, 8000, 300, "0.0333", 266, {"--block", "100"}, 100},
                      TailCase{"LongerThanABlock", 2, 44100, 10, "0.1", 4410, {"--block", "64"}, 64}),
    [](const auto& info) { return std::string(info.param.name); });

// --out-dir makes its folder (and the ones above it) when missing, as mkdir -p would.
TEST(SeveralInputs, MakeTheOutputFolder) {
    ScratchDir dir;
    writeSound(dir.path("a.wav"), testSound<float>(2, 44100, 300, 1, kFloatWav));
    // Neither "new" nor "deeper" exists yet, so two levels have to be made.
    const RunResult r = runTool({"--out-dir", dir.path("new/deeper"), dir.path("a.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(exists(dir.path("new/deeper/a.wav")));
}

// A failure while rendering one after the other names the inputs that were not rendered; the
// outputs before it are complete, and nothing is left of the one that failed or of those after
// it.
TEST(SeveralInputs, AFailureNamesTheInputsNotRendered) {
    ScratchDir dir;
    fs::create_directory(dir.path("out"));
    writeSound(dir.path("first.wav"), testSound<float>(2, 44100, 300, 1, kFloatWav));
    writeSound(dir.path("broken.flac"), testSound<float>(2, 44100, 44100, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    // Its header and its last frame are sound, so only reading it through finds the damage.
    std::string bytes = readBytes(dir.path("broken.flac"));
    // Zeroes the bytes from a third to half of the file: in one of 90000 bytes, 30000 up to 45000.
    std::fill(bytes.begin() + static_cast<long>(bytes.size() / 3), bytes.begin() + static_cast<long>(bytes.size() / 2), '\0');
    writeBytes(dir.path("broken.flac"), bytes);
    writeSound(dir.path("last.wav"), testSound<float>(2, 44100, 300, 3, kFloatWav));
    // One job makes the order certain: first.wav is finished before broken.flac fails, and
    // last.wav has not been started.
    const RunResult r = runTool({"--jobs", "1", "--out-dir", dir.path("out"), dir.path("first.wav"),
                                 dir.path("broken.flac"), dir.path("last.wav")});
    EXPECT_EQ(r.exitCode, 1);
    // The count includes the input that failed as well as those after it, here two of three, and
    // the names are in command-line order.
    EXPECT_NE(r.err.find("2 of 3 inputs not rendered: '" + dir.path("broken.flac") + "', '" + dir.path("last.wav") + "'"),
              std::string::npos)
        << r.err;
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir.path("out"))) found.push_back(e.path().filename().string());
    // Comparing the whole folder also catches a partial or temporary file left by the failed
    // input.
    EXPECT_EQ(found, std::vector<std::string>{"first.wav"});
}

TEST(SeveralInputs, EachRendersIntoTheFolderAsAloneWouldDo) {
    ScratchDir dir;
    fs::create_directory(dir.path("in"));
    fs::create_directory(dir.path("rendered"));
    fs::create_directory(dir.path("single"));
    // The inputs differ in channels, rate, length and format, so anything carried over from one to
    // the next in a shared run would show. "take.two" checks that only the last extension is
    // replaced.
    writeSound(dir.path("in/mono.wav"), testSound<float>(1, 44100, 900, 1, kFloatWav));
    writeSound(dir.path("in/stereo.aiff"), testSound<float>(2, 48000, 1100, 2, SF_FORMAT_AIFF | SF_FORMAT_PCM_24));
    writeSound(dir.path("in/take.two.flac"), testSound<float>(2, 96000, 700, 3, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    const std::vector<std::string> names = {"mono", "stereo", "take.two"};
    const std::vector<std::string> inputs = {dir.path("in/mono.wav"), dir.path("in/stereo.aiff"),
                                             dir.path("in/take.two.flac")};

    // The same options are used for the folder run and for the single runs; the extension is the
    // one that the folder run is expected to give its outputs.
    struct Variant {
        std::vector<std::string> options;
        const char* extension;
    };
    for (const Variant& v : {Variant{{}, ".wav"}, Variant{{"--format", "flac", "--bits", "24"}, ".flac"},
                             Variant{{"--format", "aiff", "--tail", "0.01"}, ".aiff"}}) {
        std::vector<std::string> args = v.options;
        args.insert(args.end(), {"--out-dir", dir.path("rendered")});
        args.insert(args.end(), inputs.begin(), inputs.end());
        const RunResult r = runTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // A successful run into a folder is expected to print nothing at all.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");

        for (size_t k = 0; k < inputs.size(); ++k) {
            const std::string single = dir.path("single/" + names[k] + v.extension);
            std::vector<std::string> one = v.options;
            one.insert(one.end(), {inputs[k], single});
            ASSERT_EQ(runTool(one).exitCode, 0);
            // Reading as float loses nothing here, even for the 24-bit FLAC, as a float holds
            // 24-bit integers exactly. The FLAC outputs are dithered, so they match only if an
            // input's dither does not depend on its place in the list.
            Sound<float> fromFolder, alone;
            ASSERT_TRUE(readSound(dir.path("rendered/" + names[k] + v.extension), fromFolder))
                << names[k] << v.extension;
            ASSERT_TRUE(readSound(single, alone));
            EXPECT_EQ(fromFolder.format, alone.format);
            EXPECT_EQ(fromFolder.sampleRate, alone.sampleRate);
            EXPECT_TRUE(sameBits(fromFolder.samples, alone.samples)) << names[k] << v.extension;
        }
    }
    // The three variants write into the same folder under different extensions, so nine files must
    // be there at the end and no others.
    std::vector<std::string> expected;
    for (const char* ext : {".aiff", ".flac", ".wav"}) {
        for (const auto& n : names) expected.push_back(n + ext);
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir.path("rendered"))) found.push_back(e.path().filename().string());
    // Sorted because directory_iterator gives its entries in no specified order.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

}  // namespace
