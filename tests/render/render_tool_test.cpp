// halvenor-render run as a program: its files against the engine called directly, the demo,
// and every way the command line or the files can be wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>

#include "engine_reference.h"
#include "sound_files.h"

using namespace halvenor::render::testing;

namespace {


// Runs halvenor-render through runTool on files in a scratch folder and judges it by exit code,
// stdout, stderr and what is left on disk. Successful renders are compared bit for bit with
// renderDirectly, given an EngineRun that must spell out the same settings as the command line.
// Refusals come from tables whose placeholders are expanded to real paths, and the folder listing
// is taken before and after each run. One table is run twice, with and without a file already at
// the output, so a refusal must neither create a file nor damage one.
struct ToolCase {
    const char* name;
    bool doublePath;
    int channels;
    int rate;
    int64_t frames;
    std::vector<std::string> options;
    EngineRun expected;  // the same settings, for the direct engine run
};

// Lets gtest name the case in a failure instead of dumping the bytes of the struct; it must stay
// in the same namespace as ToolCase to be found.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class ToolMatchesEngine : public ::testing::TestWithParam<ToolCase> {};

// Sample sets the precision of the input file, the output file and the direct engine run together.
// inFormat is a whole libsndfile format, while outSubtype is only the subtype, as the output is a
// WAV in each case.
template <class Sample>
void checkToolAgainstEngine(const ToolCase& c, int inFormat, int outSubtype) {
    ScratchDir dir;
    const Sound<Sample> input = testSound<Sample>(c.channels, c.rate, c.frames, 1234, inFormat);
    writeSound(dir.path("in.wav"), input);

    std::vector<std::string> args = c.options;
    args.push_back(dir.path("in.wav"));
    args.push_back(dir.path("out.wav"));
    const RunResult r = runTool(args);
    // An ASSERT leaves only this helper, not the test that called it, so BitForBit must not do
    // further work after the call that depends on success.
    ASSERT_EQ(r.exitCode, 0) << r.err;

    Sound<Sample> output;
    ASSERT_TRUE(readSound(dir.path("out.wav"), output));
    // The output is stereo even for the mono cases.
    EXPECT_EQ(output.channels, 2);
    EXPECT_EQ(output.sampleRate, c.rate);
    EXPECT_EQ(output.format, SF_FORMAT_WAV | outSubtype);

    std::vector<Sample> left, right;
    engineInputs(input, left, right);
    EngineRun run = c.expected;
    // The rate comes from the case, overriding whatever the expected run holds, so the table
    // states it only once.
    run.sampleRate = static_cast<float>(c.rate);
    const std::vector<Sample> expected = renderDirectly(run, left, right);
    // Bits are compared rather than values because NaN never equals itself, and 0.0 equals -0.0
    // although the bytes differ.
    EXPECT_TRUE(sameBits(output.samples, expected));
    // Silent on success, but for the count of samples that were not finite.
    const auto nonFinite = std::count_if(expected.begin(), expected.end(),
                                         [](Sample v) { return !std::isfinite(v); });
    if (nonFinite == 0) {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(r.err, "halvenor-render: '" + dir.path("out.wav") + "': " + std::to_string(nonFinite) +
                             " samples were not finite (NaN or infinite); written as they are\n");
    }
    // The exact listing also shows that no temporary file stayed behind after the rename or copy
    // into place.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

// Turns the run-time flag into the template argument. The file subtypes match the sample type, so
// no rounding on the way in or out can hide or cause a difference.
TEST_P(ToolMatchesEngine, BitForBit) {
    const ToolCase& c = GetParam();
    if (c.doublePath) {
        checkToolAgainstEngine<double>(c, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, SF_FORMAT_DOUBLE);
    } else {
        checkToolAgainstEngine<float>(c, SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_FLOAT);
    }
}

// Each value differs from what the other cases expect when the option is left out (0.5 for the
// controls, 4294967255 and 4294948829 for the seeds, 512 for the block), and the two seeds differ
// from each other. An option that is ignored or swapped therefore changes the result.
const std::vector<std::string> kChosen = {"--select", "0.1",     "--reso",      "0.9",
                                          "--depth",  "1",       "--seed-left", "123",
                                          "--seed-right", "456789", "--block",  "100"};
// Has to be kept in step with kChosen by hand: after the first field come select, reso, depth, the
// left seed, the right seed and the block size.
const EngineRun kChosenRun{0.0f, 0.1f, 0.9f, 1.0f, 123u, 456789u, 100};

// Lengths and blocks are chosen for the block loop: 1001 frames in blocks of 100 leave a last
// block of 1, blocks of 333 leave 2, and blocks of 7 divide evenly into 143. Finite controls out
// of the usual range, -0.5 and 1e30, reach the engine unchanged. 1e40 is finite as a double but
// beyond the largest float, about 3.4e38, so it counts as infinite and becomes 0.5. The cases also
// cover both spellings, "--reso=1e30" and "--depth nan".
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolMatchesEngine,
    ::testing::Values(
        ToolCase{"FloatDefaults", false, 2, 44100, 3000, {}, EngineRun{}},
        ToolCase{"FloatChosenShortLastBlock", false, 2, 48000, 1001, kChosen, kChosenRun},
        ToolCase{"FloatMono", false, 1, 96000, 1001, {"--block", "333"},
                 EngineRun{0.0f, 0.5f, 0.5f, 0.5f, 4294967255u, 4294948829u, 333}},
        // A control that is not finite is replaced by its default, as in every plug-in format.
        ToolCase{"FloatOddControls", false, 2, 44100, 500,
                 {"--select", "-0.5", "--reso=1e30", "--depth", "nan", "--seed-left", "0"},
                 EngineRun{0.0f, -0.5f, 1e30f, 0.5f, 0u, 4294948829u, 512}},
        ToolCase{"FloatInfiniteControls", false, 2, 44100, 500,
                 {"--select", "inf", "--reso=-inf", "--depth", "1e40"},
                 EngineRun{0.0f, 0.5f, 0.5f, 0.5f, 4294967255u, 4294948829u, 512}},
        ToolCase{"DoubleDefaults", true, 2, 44100, 3000, {"--double"}, EngineRun{}},
        ToolCase{"DoubleChosenShortLastBlock", true, 2, 88200, 1001,
                 [] {
                     // kChosen is const and shared with the float case, so the flag is added to a
                     // copy.
                     auto o = kChosen;
                     o.push_back("--double");
                     return o;
                 }(),
                 kChosenRun},
        ToolCase{"DoubleMono", true, 1, 44100, 1001, {"--double", "--block", "7"},
                 EngineRun{0.0f, 0.5f, 0.5f, 0.5f, 4294967255u, 4294948829u, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

// An integer input file reaches the engine as libsndfile's normalised floats.
TEST(Tool, ReadsIntegerInputAsNormalisedFloats) {
    ScratchDir dir;
    Sound<float> input = testSound<float>(2, 44100, 800, 5, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeSound(dir.path("in.wav"), input);
    // Writing to 16 bits rounds the generated values, so the input is replaced by what the file
    // really holds; the unrounded floats would not match the tool's render.
    ASSERT_TRUE(readSound(dir.path("in.wav"), input));  // the values as stored
    const RunResult r = runTool({dir.path("in.wav"), dir.path("out.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Sound<float> output;
    ASSERT_TRUE(readSound(dir.path("out.wav"), output));
    std::vector<float> left, right;
    engineInputs(input, left, right);
    // No rate is set on the EngineRun here, unlike in checkToolAgainstEngine, so its default has
    // to suit the 44100 Hz of the input.
    EXPECT_TRUE(sameBits(output.samples, renderDirectly(EngineRun{}, left, right)));
}

TEST(Tool, ReplacesAnExistingOutputOnSuccess) {
    ScratchDir dir;
    writeSound(dir.path("in.wav"), testSound<float>(2, 44100, 100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    // The old contents are no sound file, so reading back 100 frames proves that they were
    // replaced and not appended to or kept.
    writeBytes(dir.path("out.wav"), "old contents");
    ASSERT_EQ(runTool({dir.path("in.wav"), dir.path("out.wav")}).exitCode, 0);
    Sound<float> output;
    ASSERT_TRUE(readSound(dir.path("out.wav"), output));
    EXPECT_EQ(output.frames(), 100);
    // Made with the usual permissions, not the private ones of a temporary file.
    const auto perms = std::filesystem::status(dir.path("out.wav")).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_read, std::filesystem::perms::none);
    // Group read is the telling bit, as a file from mkstemp has mode 0600. The check presumes a
    // umask that leaves this bit alone, such as 022.
    EXPECT_NE(perms & std::filesystem::perms::group_read, std::filesystem::perms::none);
}

TEST(Tool, DemoWritesAFiveSecondStereoFile) {
    ScratchDir dir;
    const RunResult r = runTool({"--demo", dir.path("demo.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The demo reports its path on stdout, where an ordinary render to a file is checked for
    // silence on stderr.
    EXPECT_NE(r.out.find(dir.path("demo.wav")), std::string::npos) << r.out;
    Sound<float> demo;
    ASSERT_TRUE(readSound(dir.path("demo.wav"), demo));
    EXPECT_EQ(demo.channels, 2);
    EXPECT_EQ(demo.sampleRate, 44100);
    EXPECT_EQ(demo.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(demo.frames(), 5 * 44100);
    // The resonance is audible: the wet signal still rings after the last event ends.
    double lastSecondEnergy = 0.0;
    // Starts at 4.25 seconds, frame 187,425, and sums the remaining 33,075 frames. Index i * 2
    // picks the left channel of the interleaved pairs.
    for (int64_t i = 4 * 44100 + 11025; i < 5 * 44100; ++i) {
        lastSecondEnergy += demo.samples[i * 2] * demo.samples[i * 2];
    }
    EXPECT_GT(lastSecondEnergy, 0.0);
    for (float v : demo.samples) ASSERT_TRUE(std::isfinite(v));
}

TEST(Tool, HelpReadsLikeAManualPage) {
    const RunResult r = runTool({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    // The numbers tie the help to the behaviour tested elsewhere: the two default seeds, and
    // 1048576 as the largest block, since 1048577 is refused. Changing a default or a limit means
    // changing the help too.
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                                "EXAMPLES", "4294967255", "4294948829",
                                // Where temporary files go, for a user whose render was killed.
                                "Temporary files are named .NAME.XXXXXX", "SIGKILL", "RF64",
                                "1048576", "TPDF", "--no-dither", "--dither-seed", "--version", "bext",
                                "iXML", "Opus", "W64", "CAF"}) {
        EXPECT_NE(r.out.find(section), std::string::npos) << section;
    }
}

TEST(Tool, VersionIsOneLine) {
    const RunResult r = runTool({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // version itself open.
    EXPECT_EQ(r.out.rfind("halvenor-render ", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

// What is wrong with an input is said in words, and a name that holds control characters is
// shown escaped: one line per message, nothing a terminal would act on.
TEST(Tool, NamesInputsPlainlyAndEscaped) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path("folder"));
    writeBytes(dir.path("empty.wav"), "");
    struct Case {
        std::string in;
        std::string message;
    };
    // The third file is never created; its failure to open is what puts the name into a message.
    // The name holds a real newline, an escape character and a tab, and the expected text holds
    // their backslash forms.
    for (const Case& c : {Case{dir.path("folder"), "it is a folder"},
                          Case{dir.path("empty.wav"), "the file is empty (0 bytes)"},
                          Case{dir.path("line\nbreak\x1b[31mred\t.wav"), "line\\nbreak\\x1b[31mred\\t.wav"}}) {
        const RunResult r = runTool({c.in, dir.path("out.wav")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The one newline is the one that ends the message, so a raw newline from the file name
        // would make two.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    }
}

// ---- errors ----------------------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // {in}, {mono}, {three}, {garbage}, {dir}, {out} replaced
    int exitCode;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ToolRefuses : public ::testing::TestWithParam<ErrorCase> {
protected:
    // Runs before each case, in a folder of its own. Two entries look odd on purpose: taken.wav is
    // a folder with the name of a sound file, and sub/in.wav shares its file name with in.wav, so
    // both would land on the same output under --out-dir.
    void SetUp() override {
        writeSound(dir.path("in.wav"), testSound<float>(2, 44100, 100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
        writeSound(dir.path("mono.wav"), testSound<float>(1, 44100, 100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
        // 300 interleaved samples make 100 frames of three channels, a valid file that fails only
        // for its channel count.
        Sound<float> three{3, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, std::vector<float>(300, 0.1f)};
        writeSound(dir.path("three.wav"), three);
        writeBytes(dir.path("garbage.wav"), "this is not a sound file, just some text");
        std::filesystem::create_directory(dir.path("folder"));
        std::filesystem::create_directory(dir.path("taken.wav"));
        std::filesystem::create_directory(dir.path("outdir"));
        std::filesystem::create_directory(dir.path("sub"));
        writeBytes(dir.path("empty.wav"), "");
        writeSound(dir.path("sub/in.wav"), testSound<float>(2, 44100, 50, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    }

    // Replaces a placeholder inside an argument and keeps the text around it, so
    // "{dir}/missing.wav" becomes a full path. Only the first occurrence of each key in an
    // argument is replaced, and arguments without one pass through unchanged.
    std::vector<std::string> expand(const std::vector<std::string>& args) const {
        const std::map<std::string, std::string> names = {
            {"{in}", dir.path("in.wav")},       {"{mono}", dir.path("mono.wav")},
            {"{three}", dir.path("three.wav")}, {"{garbage}", dir.path("garbage.wav")},
            {"{dir}", dir.dir()},               {"{out}", dir.path("out.wav")},
        };
        std::vector<std::string> result;
        // Taken by value, since the replacement edits the string and the table rows are const and
        // used by more than one test.
        for (std::string a : args) {
            for (const auto& [key, value] : names) {
                const auto at = a.find(key);
                if (at != std::string::npos) a.replace(at, key.size(), value);
            }
            result.push_back(a);
        }
        return result;
    }

    void expectRefusal(const ErrorCase& c) {
        // Taken after the test has made its own preparations, so a file it placed at out.wav
        // belongs to the expected listing.
        const auto before = dir.entries();
        const RunResult r = runTool(expand(c.args));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err, "");
        EXPECT_NE(r.err.find("halvenor-render: "), std::string::npos) << r.err;
        // Matters most for an output of "-", where audio could have reached stdout before the
        // refusal.
        EXPECT_EQ(r.out, "");
        // Compares names only; whether an existing output kept its contents is checked by the test
        // that put it there.
        EXPECT_EQ(dir.entries(), before) << "files appeared or vanished; stderr: " << r.err;
        EXPECT_TRUE(std::filesystem::is_directory(dir.path("folder")));
        // For several inputs with a good one first: had the tool rendered while still checking,
        // the first result would be here when a later input failed.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path("outdir"))) << r.err;
    }

    // gtest builds a new fixture for each case, so each has a fresh folder and no case sees files
    // of another.
    ScratchDir dir;
};

TEST_P(ToolRefuses, WithoutCreatingOutput) {
    expectRefusal(GetParam());
    EXPECT_FALSE(exists(dir.path("out.wav")));
}

// The same refusals with a file already standing at {out}.
class ToolRefusesBesideOutput : public ToolRefuses {};

// A suite of its own, so that it can be given kRefusals without the cases in kRefusalsElsewhere.
// The inherited SetUp supplies the same inputs.
TEST_P(ToolRefusesBesideOutput, LeavingAnExistingOutputUntouched) {
    // Must come before expectRefusal, whose first step records the listing. The text is not audio,
    // so any rewriting would show.
    writeBytes(dir.path("out.wav"), "precious");
    expectRefusal(GetParam());
    EXPECT_EQ(readBytes(dir.path("out.wav")), "precious");
}

// gtest builds test names from this, so the names in a table must be unique and made of letters
// and digits. Generic because the parameter info type belongs to gtest. The tables below probe
// limits one step outside: a block of 1048577, and a seed of 4294967296, which is 2^32 and one
// more than 32 bits can hold.
const auto caseName = [](const auto& info) { return std::string(info.param.name); };

// Refusals whose output is {out}.
const ErrorCase kRefusals[] = {
    ErrorCase{"MissingInput", {"{dir}/nothing-here.wav", "{out}"}, 1},
    ErrorCase{"UnreadableInput", {"{garbage}", "{out}"}, 1},
    ErrorCase{"FolderAsInput", {"{dir}/folder", "{out}"}, 1},
    ErrorCase{"EmptyInput", {"{dir}/empty.wav", "{out}"}, 1},
    ErrorCase{"TailBeyondTheFreeSpace", {"--tail", "1e9", "{in}", "{out}"}, 1},
    ErrorCase{"LossyTailBeyondTheFreeSpace", {"--tail", "1e12", "--format", "ogg", "{in}", "{out}"}, 1},
    ErrorCase{"StandardInputAsInput", {"-", "{out}"}, 1},
    ErrorCase{"DeviceAsInput", {"/dev/zero", "{out}"}, 1},
    ErrorCase{"ThreeChannels", {"{three}", "{out}"}, 1},
    ErrorCase{"UnparsableSelect", {"--select", "abc", "{in}", "{out}"}, 2},
    ErrorCase{"TrailingTextInReso", {"--reso", "0.5x", "{in}", "{out}"}, 2},
    ErrorCase{"EmptyDepth", {"--depth", "", "{in}", "{out}"}, 2},
    ErrorCase{"MissingValue", {"{in}", "{out}", "--select"}, 2},
    ErrorCase{"BlockZero", {"--block", "0", "{in}", "{out}"}, 2},
    ErrorCase{"BlockNegative", {"--block", "-3", "{in}", "{out}"}, 2},
    ErrorCase{"BlockFraction", {"--block", "1.5", "{in}", "{out}"}, 2},
    ErrorCase{"BlockBeyondTheMaximum", {"--block", "1048577", "{in}", "{out}"}, 2},
    ErrorCase{"BlockHuge", {"--block", "2147483647", "{in}", "{out}"}, 2},
    ErrorCase{"SeedTooLarge", {"--seed-left", "4294967296", "{in}", "{out}"}, 2},
    ErrorCase{"SeedNegative", {"--seed-right", "-1", "{in}", "{out}"}, 2},
    ErrorCase{"SeedNotDecimal", {"--seed-right", "0x10", "{in}", "{out}"}, 2},
    ErrorCase{"UnknownOption", {"--frobnicate", "{in}", "{out}"}, 2},
    ErrorCase{"ThreeFiles", {"{in}", "{mono}", "{out}"}, 2},
    ErrorCase{"DemoWithInput", {"--demo", "{out}", "{in}"}, 2},
    ErrorCase{"DemoDouble", {"--demo", "{out}", "--double"}, 2},
    ErrorCase{"DemoWithOutDir", {"--demo", "{out}", "--out-dir", "{dir}/outdir"}, 2},
    // Output types and sample formats.
    ErrorCase{"FlacFloat", {"--format", "flac", "--bits", "f32", "{in}", "{out}"}, 2},
    ErrorCase{"FlacInt32", {"--format", "flac", "--bits", "32", "{in}", "{out}"}, 2},
    ErrorCase{"FlacDouble", {"--format", "flac", "--double", "{in}", "{out}"}, 2},
    ErrorCase{"StandardOutputDouble", {"--double", "{in}", "-"}, 2},
    ErrorCase{"DoubleWithIntegers", {"--double", "--bits", "16", "{in}", "{out}"}, 2},
    ErrorCase{"DoubleWithF32", {"--double", "--bits", "f32", "{in}", "{out}"}, 2},
    ErrorCase{"UnknownBits", {"--bits", "8", "{in}", "{out}"}, 2},
    ErrorCase{"UnknownFormat", {"--format", "mp4", "{in}", "{out}"}, 2},
    // Body and tail.
    ErrorCase{"BodyAndSelect", {"--body", "3", "--select", "0.5", "{in}", "{out}"}, 2},
    ErrorCase{"BodyTooLarge", {"--body", "17", "{in}", "{out}"}, 2},
    ErrorCase{"BodyNegative", {"--body", "-1", "{in}", "{out}"}, 2},
    ErrorCase{"BodyFraction", {"--body", "1.5", "{in}", "{out}"}, 2},
    ErrorCase{"TailNegative", {"--tail", "-1", "{in}", "{out}"}, 2},
    ErrorCase{"TailNaN", {"--tail", "nan", "{in}", "{out}"}, 2},
    ErrorCase{"TailInfinite", {"--tail", "inf", "{in}", "{out}"}, 2},
    ErrorCase{"TailText", {"--tail", "2s", "{in}", "{out}"}, 2},
    ErrorCase{"TailBeyondCounting", {"--tail", "1e300", "{in}", "{out}"}, 1},
    // Several inputs: all are checked before anything is written.
    ErrorCase{"MultiMissingInput", {"--out-dir", "{dir}/outdir", "{in}", "{dir}/missing.wav"}, 1},
    ErrorCase{"MultiThreeChannelsLast", {"--out-dir", "{dir}/outdir", "{in}", "{mono}", "{three}"}, 1},
    ErrorCase{"MultiSameOutputName", {"--out-dir", "{dir}/outdir", "{in}", "{dir}/sub/in.wav"}, 2},
    // The folder --out-dir names would be made, but an input fails first: nothing is made.
    ErrorCase{"MultiOutDirMissingAndAnInputFails", {"--out-dir", "{dir}/nope/deeper", "{in}", "{three}"}, 1},
    ErrorCase{"MultiOutDirMissingAndAnOutputFails", {"--out-dir", "{dir}/nope", "--format", "opus", "{in}"}, 1},
    ErrorCase{"MultiOutDirIsAFile", {"--out-dir", "{in}", "{mono}"}, 1},
    ErrorCase{"MultiNoInputs", {"--out-dir", "{dir}/outdir"}, 2},
    ErrorCase{"MultiWouldReplaceAnInput", {"--out-dir", "{dir}", "{mono}", "{in}"}, 2},
};

// Refusals where no file can stand at the output named.
const ErrorCase kRefusalsElsewhere[] = {
    ErrorCase{"OutputFolderMissing", {"{in}", "{dir}/no-such-folder/out.wav"}, 1},
    ErrorCase{"OutputIsAFolder", {"{in}", "{dir}/taken.wav"}, 1},
    ErrorCase{"UnknownExtension", {"{in}", "{dir}/out.xyz"}, 2},
    ErrorCase{"OutputIsTheInput", {"{in}", "{in}"}, 2},
    ErrorCase{"NoExtension", {"{in}", "{dir}/out"}, 2},
    ErrorCase{"OneFileOnly", {"{in}"}, 2},
    ErrorCase{"NoArguments", {}, 2},
    ErrorCase{"DemoIntoMissingFolder", {"--demo", "{dir}/no-such-folder/demo.wav"}, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, ToolRefuses, ::testing::ValuesIn(kRefusals), caseName);
// The same suite instantiated a second time, which needs a prefix different from "Cases" to keep
// the full test names apart.
INSTANTIATE_TEST_SUITE_P(Elsewhere, ToolRefuses, ::testing::ValuesIn(kRefusalsElsewhere), caseName);
// Repeats the first table with a file at out.wav. A new refusal that names {out} belongs in
// kRefusals, where it gets both checks.
INSTANTIATE_TEST_SUITE_P(Cases, ToolRefusesBesideOutput, ::testing::ValuesIn(kRefusals), caseName);

}  // namespace
