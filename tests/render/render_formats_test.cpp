// halvenor-render's file types and sample formats, --body, --tail and several inputs at once.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "body.h"
#include "sound_files.h"

using namespace halvenor::render::testing;
namespace fs = std::filesystem;

namespace {

// Writes small generated sounds into a scratch folder, runs the tool on them and compares the
// files it produces with the engine's own output for the same samples. The path is testSound,
// writeSound, runTool, readSound, and then sameBits against a reference rendered by
// renderDirectly. floatReference and doubleReference build that reference from the input file as
// it reads back, so any rounding in the input's sample format affects both sides equally. The
// tests share no state: each has its own ScratchDir, and the reference must use the same controls
// and block size as the command line.
constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// The float path's output for a file, read back as libsndfile gives it.
std::vector<float> floatReference(const std::string& inPath, const EngineRun& run) {
    // A failed read is recorded with EXPECT because googletest's ASSERT macros return void and
    // cannot be used in a function that returns a vector. The test is marked failed, but rendering
    // goes on with whatever was read.
    Sound<float> in;
    EXPECT_TRUE(readSound(inPath, in));
    std::vector<float> left, right;
    engineInputs(in, left, right);
    EngineRun r = run;
    // The file's rate replaces the one in run, so callers can pass EngineRun{} for a file at any
    // rate.
    r.sampleRate = static_cast<float>(in.sampleRate);
    return renderDirectly(r, left, right);
}

// Reads the file as double and feeds the double overload of renderDirectly, so nothing is narrowed
// to float between file and comparison. The sample rate is still a float, as the engine run takes
// it.
std::vector<double> doubleReference(const std::string& inPath, const EngineRun& run) {
    Sound<double> in;
    EXPECT_TRUE(readSound(inPath, in));
    std::vector<double> left, right;
    engineInputs(in, left, right);
    EngineRun r = run;
    r.sampleRate = static_cast<float>(in.sampleRate);
    return renderDirectly(r, left, right);
}

// One output case: the options and output name given to the tool, and the file type that must
// result. The extension of outName matters unless options contains --format.
struct FormatCase {
    const char* name;
    const char* outName;
    std::vector<std::string> options;
    int format;  // expected libsndfile format of the output
};

// googletest finds this overload by argument type and prints the case's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class OutputFormats : public ::testing::TestWithParam<FormatCase> {};

// Float outputs hold the engine's samples exactly; integer outputs hold the float path's
// samples as libsndfile converts them (checked by converting the reference the same way).
TEST_P(OutputFormats, HoldTheEngineOutput) {
    const FormatCase& c = GetParam();
    ScratchDir dir;
    // Loud enough that some output samples pass full scale and must clip, not wrap.
    Sound<float> input = testSound<float>(2, 48000, 2000, 21, kFloatWav);
    // A float WAV stores values beyond 1.0 unchanged, so the loud input reaches the engine without
    // being clipped on the way in.
    for (float& v : input.samples) v *= 10.0f;
    writeSound(dir.path("in.wav"), input);

    std::vector<std::string> args = c.options;
    // The order of the two file names matters: input first, output last.
    args.push_back(dir.path("in.wav"));
    args.push_back(dir.path(c.outName));
    const RunResult r = runTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // The zeroed struct is required: libsndfile expects format to be 0 when it opens an ordinary
    // file for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(dir.path(c.outName).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    // Opening the file was enough to fill info. The handle is closed before the samples are read
    // through a second one.
    sf_close(f);
    // The whole format word is compared, container and sample type together, so a WAV holding the
    // wrong sample type fails as well as an AIFF in place of a WAV.
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.frames, 2000);

    // The path is taken from the options because the file cannot reveal it: WavF64FromFloatPath
    // and WavDouble both expect a 64-bit float WAV.
    const bool doublePath = std::find(c.options.begin(), c.options.end(), "--double") != c.options.end();
    // Masking drops the container, so WAV, AIFF and FLAC cases share the branches below.
    const int subtype = c.format & SF_FORMAT_SUBMASK;
    // This must be tested before the subtype. A --double case also has subtype DOUBLE and would
    // otherwise be compared with widened float samples, which lack the extra precision.
    if (doublePath) {
        Sound<double> out;
        ASSERT_TRUE(readSound(dir.path(c.outName), out));
        EXPECT_TRUE(sameBits(out.samples, doubleReference(dir.path("in.wav"), EngineRun{})));
    } else if (subtype == SF_FORMAT_DOUBLE) {  // the float path's samples, widened exactly
        Sound<double> out;
        ASSERT_TRUE(readSound(dir.path(c.outName), out));
        const auto reference = floatReference(dir.path("in.wav"), EngineRun{});
        // Every float has an exact double, so the range constructor changes no value and a bitwise
        // comparison is still fair.
        EXPECT_TRUE(sameBits(out.samples, std::vector<double>(reference.begin(), reference.end())));
    } else if (subtype == SF_FORMAT_FLOAT) {
        Sound<float> out;
        ASSERT_TRUE(readSound(dir.path(c.outName), out));
        EXPECT_TRUE(sameBits(out.samples, floatReference(dir.path("in.wav"), EngineRun{})));
    } else {
        const auto reference = floatReference(dir.path("in.wav"), EngineRun{});
        // The reference goes through libsndfile in the same format, so both files get the same
        // rounding and clipping. The literal 2 and 48000 must match the input written above. The
        // name needs no extension because the type comes from the format field.
        writeSound(dir.path("expected"), Sound<float>{2, 48000, c.format, reference});
        Sound<int32_t> out, expected;
        // Reading as 32-bit integers compares the stored values without a trip through float,
        // which could not hold 32-bit samples exactly.
        ASSERT_TRUE(readSoundInt(dir.path(c.outName), out));
        ASSERT_TRUE(readSoundInt(dir.path("expected"), expected));
        EXPECT_EQ(out.samples, expected.samples);
        // Full scale is +-1.0, and beyond it the samples clip.
        bool clipped = false;
        // The comparison above would also pass if both files had wrapped in the same way, so this
        // loop checks the integers against the unconverted float samples.
        for (size_t i = 0; i < reference.size(); ++i) {
            // Dividing by 2^31 brings integers of any width back to +-1.0. A 16-bit sample of
            // 16384 reads as 1073741824 and gives 0.5.
            const double scaled = out.samples[i] / 2147483648.0;
            if (std::fabs(reference[i]) >= 1.0) {
                clipped = true;
                // The product is positive only if the signs agree. A reference of -1.5 clipped to
                // -1.0 gives 1.5 and passes; wrapped to 0.5 it would give -0.75. The margin below
                // 1 leaves room for the largest 16-bit value, 32767 / 32768.
                ASSERT_GE(scaled * reference[i], 0.99) << "sample " << i << " wrapped";
            } else {
                // The tolerance is one step of 16-bit audio, the coarsest format among the cases.
                ASSERT_NEAR(scaled, reference[i], 1.0 / 32768.0) << "sample " << i;
            }
        }
        // Without this check a quieter signal would skip the clipping branch and the test would
        // still pass.
        EXPECT_TRUE(clipped) << "the test signal should reach past full scale";
    }
}

// The cases cover the sample type chosen without --bits (float, or double with --double),
// extensions in mixed case such as out.WAV and out.Flac, and --format taking precedence over the
// extension or standing in for a missing one. The lambda turns each name into part of the test's
// name, so names must be unique and use only letters, digits and underscores.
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
        FormatCase{"FormatWithoutExtension", "out", {"--format", "aif"}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT}),
    [](const auto& info) { return std::string(info.param.name); });

// One input case: the file type and channel count written to disk before the tool reads it. The
// output is a WAV in each case.
struct InputCase {
    const char* name;
    const char* inName;
    int format;
    int channels;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class InputFormats : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputFormats, ReachTheEngineAsLibsndfileReadsThem) {
    const InputCase& c = GetParam();
    ScratchDir dir;
    writeSound(dir.path(c.inName), testSound<float>(c.channels, 44100, 1500, 8, c.format));
    // Both passes write the same out.wav, so the second needs the tool to replace an existing
    // output.
    for (const bool doublePath : {false, true}) {
        std::vector<std::string> args = {dir.path(c.inName), dir.path("out.wav")};
        // The option comes after the two file names here, unlike in the output tests, so the
        // parser must accept options in either place.
        if (doublePath) args.push_back("--double");
        const RunResult r = runTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (doublePath) {
            Sound<double> out;
            ASSERT_TRUE(readSound(dir.path("out.wav"), out));
            // The reference reads the input file again instead of using the generated samples: a
            // 16-bit file has already rounded them, and the engine receives the rounded values.
            // For a mono file engineInputs still supplies both sides, and the expected output is
            // stereo.
            EXPECT_TRUE(sameBits(out.samples, doubleReference(dir.path(c.inName), EngineRun{})));
        } else {
            Sound<float> out;
            ASSERT_TRUE(readSound(dir.path("out.wav"), out));
            EXPECT_TRUE(sameBits(out.samples, floatReference(dir.path(c.inName), EngineRun{})));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputFormats,
    ::testing::Values(InputCase{"AiffFloat", "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2},
                      InputCase{"Aiff16Mono", "in.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1},
                      InputCase{"Flac24", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2},
                      InputCase{"Flac16Mono", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1},
                      InputCase{"Wav24", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BodyOption, RendersAsTheMiddleSelectValueAndPrintsItsDisplay) {
    ScratchDir dir;
    writeSound(dir.path("in.wav"), testSound<float>(2, 44100, 1200, 4, kFloatWav));
    // Both ends of the range, their neighbours and the middle.
    for (int body : {0, 1, 8, 15, 16}) {
        const RunResult r = runTool({"--body", std::to_string(body), dir.path("in.wav"), dir.path("out.wav")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Body 0 has an empty display, so the tool is expected to print just the pair of quotes.
        // The closing quote also keeps "1" from matching inside "16".
        const std::string display = body == 0 ? "\"\"" : "\"" + std::to_string(body) + "\"";
        // The colon is part of the search text so that body 1 is not found in a line about body
        // 16.
        EXPECT_NE(r.out.find("Body " + std::to_string(body) + ":"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Select display " + display), std::string::npos) << r.out;

        EngineRun run;
        run.select = halvenor::render::selectForBody(body);
        // Confirms that the select value really falls on this body before it is used for the
        // reference. Otherwise a wrong mapping shared by tool and test would go unnoticed.
        ASSERT_EQ(halvenor::bodyIndexOf(run.select), body);
        Sound<float> out;
        ASSERT_TRUE(readSound(dir.path("out.wav"), out));
        EXPECT_TRUE(sameBits(out.samples, floatReference(dir.path("in.wav"), run))) << "body " << body;
    }
}

// One tail case: seconds is the text passed to --tail, and tailFrames is the number of extra
// frames it must yield at this rate. block has to repeat the --block value in options, or 512
// where none is given, because it configures the reference.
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
    // The length is checked first and ends the test on a mismatch, so a wrong rounding of the tail
    // shows as a frame count and not as differing samples.
    ASSERT_EQ(out.frames(), c.frames + c.tailFrames);

    std::vector<float> left, right;
    // The samples in memory can be used directly because the float WAV stores them unchanged.
    engineInputs(input, left, right);
    // The zeros join the input before rendering, so the engine's state runs on from the last real
    // frame into the silence. Rendering the tail separately from a fresh state would lose the
    // ringing.
    left.resize(left.size() + c.tailFrames, 0.0f);
    right.resize(right.size() + c.tailFrames, 0.0f);
    EngineRun run;
    run.sampleRate = static_cast<float>(c.rate);
    run.block = c.block;
    EXPECT_TRUE(sameBits(out.samples, renderDirectly(run, left, right)));
}

// Expected frames are seconds times rate, rounded: 0.0333 * 8000 = 266.4 gives 266. In
// LongerThanABlock the 10 input frames and 54 frames of silence share the first block of 64, and
// the rest of the 4410 tail frames need many more blocks.
INSTANTIATE_TEST_SUITE_P(
    Cases, TailOption,
    ::testing::Values(TailCase{"QuarterSecond", 2, 8000, 1000, "0.25", 2000, {}, 512},
                      TailCase{"Zero", 2, 44100, 700, "0", 0, {}, 512},
                      TailCase{"RoundedToNearestFrame", 1, 8000, 300, "0.0333", 266, {"--block", "100"}, 100},
                      TailCase{"LongerThanABlock", 2, 44100, 10, "0.1", 4410, {"--block", "64"}, 64}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SeveralInputs, EachRendersIntoTheFolderAsAloneWouldDo) {
    ScratchDir dir;
    fs::create_directory(dir.path("in"));
    fs::create_directory(dir.path("rendered"));
    fs::create_directory(dir.path("single"));
    writeSound(dir.path("in/mono.wav"), testSound<float>(1, 44100, 900, 1, kFloatWav));
    writeSound(dir.path("in/stereo.aiff"), testSound<float>(2, 48000, 1100, 2, SF_FORMAT_AIFF | SF_FORMAT_PCM_24));
    writeSound(dir.path("in/take.two.flac"), testSound<float>(2, 96000, 700, 3, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    // names and inputs run in parallel. take.two has a dot in its stem, so only the last extension
    // may be replaced: take.two.flac becomes take.two.wav.
    const std::vector<std::string> names = {"mono", "stereo", "take.two"};
    const std::vector<std::string> inputs = {dir.path("in/mono.wav"), dir.path("in/stereo.aiff"),
                                             dir.path("in/take.two.flac")};

    // One set of options and the extension that the files in the folder must get from it.
    struct Variant {
        std::vector<std::string> options;
        const char* extension;
    };
    // The extensions differ, so no round overwrites another's files and the folder listing at the
    // end can check them together.
    for (const Variant& v : {Variant{{}, ".wav"}, Variant{{"--format", "flac", "--bits", "24"}, ".flac"},
                             Variant{{"--format", "aiff", "--tail", "0.01"}, ".aiff"}}) {
        std::vector<std::string> args = v.options;
        args.insert(args.end(), {"--out-dir", dir.path("rendered")});
        args.insert(args.end(), inputs.begin(), inputs.end());
        const RunResult r = runTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // With an output folder a successful run must print nothing at all, on either stream.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");

        for (size_t k = 0; k < inputs.size(); ++k) {
            const std::string single = dir.path("single/" + names[k] + v.extension);
            std::vector<std::string> one = v.options;
            one.insert(one.end(), {inputs[k], single});
            // The same input is rendered by itself with the same options. Equal samples show that
            // no engine state or sample rate carries over from one input to the next.
            ASSERT_EQ(runTool(one).exitCode, 0);
            Sound<float> fromFolder, alone;
            ASSERT_TRUE(readSound(dir.path("rendered/" + names[k] + v.extension), fromFolder))
                << names[k] << v.extension;
            ASSERT_TRUE(readSound(single, alone));
            EXPECT_EQ(fromFolder.format, alone.format);
            EXPECT_EQ(fromFolder.sampleRate, alone.sampleRate);
            // Reading as float loses nothing here: the WAV and AIFF outputs are float, and a
            // 24-bit FLAC sample fits a float's 24-bit significand.
            EXPECT_TRUE(sameBits(fromFolder.samples, alone.samples)) << names[k] << v.extension;
        }
    }
    // Three names times three extensions make nine files. Comparing the full listing also catches
    // leftover temporary files and wrongly named outputs.
    std::vector<std::string> expected;
    for (const char* ext : {".aiff", ".flac", ".wav"}) {
        for (const auto& n : names) expected.push_back(n + ext);
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir.path("rendered"))) found.push_back(e.path().filename().string());
    // directory_iterator returns entries in an unspecified order, so both lists are sorted before
    // they are compared.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

}  // namespace
