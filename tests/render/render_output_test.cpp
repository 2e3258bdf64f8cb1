// The renderer's outputs below the command line: which container a length needs, where a
// destination path leads, and what an OutputFile writes for awkward samples.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <tuple>

#include "audio_file.h"
#include "destination.h"
#include "output_format.h"
#include "sound_files.h"

using namespace halvenor::render;
using namespace halvenor::render::testing;
namespace fs = std::filesystem;

namespace {

// Checks three parts beneath the command line: containerFor turns a type, sample format and length
// into a libsndfile format or a refusal, resolveDestination turns a path into a kind, a target and
// a mode, and OutputFile writes interleaved samples to such a Destination. The OutputFile tests
// that expect success follow one order: open, write, commit, then read the file back and compare
// samples or raw header bytes. Reading comes after commit, which finishes the file. Tests that
// create files do so in a ScratchDir of their own, so they share nothing.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- the container for a length -------------------------------------------------------------

struct ContainerCase {
    const char* name;
    FileType type;
    SampleFormat format;
    int64_t frames;
    int expected;  // libsndfile format, 0 for a refusal
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ContainerCase; without it a failure would show the struct as raw bytes.
void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

class ContainerForLength : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerForLength, FitsTheTypeOrIsRefused) {
    const ContainerCase& c = GetParam();
    // The channel count is fixed at 2, so bytes per frame are twice the sample size: 16 for
    // kFloat64, 6 for kInt24, 4 for kInt16. The arguments given to lastRiffFrames in the table
    // rely on this.
    const Container container = containerFor(c.type, c.format, c.frames, 2);
    EXPECT_EQ(container.format, c.expected);
    // Holds in both directions: a usable format comes with no refusal text, and a format of 0 must
    // come with a reason.
    EXPECT_EQ(container.refusal.empty(), c.expected != 0) << container.refusal;
}

// The largest stereo frame count whose data still leaves room for a header in 32-bit sizes.
constexpr int64_t lastRiffFrames(int bytesPerFrame) {
    // The division is done in unsigned 64 bits and rounds down, so the result is the last whole
    // frame that fits and one more frame crosses the limit.
    return static_cast<int64_t>((kRiffLimit - kHeaderAllowance) / static_cast<uint64_t>(bytesPerFrame));
}
// Two hours of 44.1 kHz stereo: 5,080,320,000 bytes of 64-bit samples.
constexpr int64_t kTwoHours = int64_t{2} * 3600 * 44100;

// The limits are tested in pairs, the last length that fits and one frame more. Past the limit WAV
// turns into RF64, while AIFF and FLAC are refused. Two hours is 317,520,000 frames; at 16 bytes
// each that exceeds the 4,294,967,296 bytes a 32-bit size can count. The int64_t maximum times 16
// bytes overflows 64 bits as well, so a size computed without care would wrap to something small
// and be accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContainerForLength,
    ::testing::Values(
        ContainerCase{"WavFloatSmall", FileType::kWav, SampleFormat::kFloat32, 44100,
                      SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        ContainerCase{"WavIntegerSmall", FileType::kWav, SampleFormat::kInt16, 44100,
                      SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        ContainerCase{"WavLastThatFits", FileType::kWav, SampleFormat::kFloat64, lastRiffFrames(16),
                      SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        ContainerCase{"WavOneFrameMoreIsRf64", FileType::kWav, SampleFormat::kFloat64,
                      lastRiffFrames(16) + 1, SF_FORMAT_RF64 | SF_FORMAT_DOUBLE},
        ContainerCase{"WavTwoHoursDoubleIsRf64", FileType::kWav, SampleFormat::kFloat64, kTwoHours,
                      SF_FORMAT_RF64 | SF_FORMAT_DOUBLE},
        ContainerCase{"WavInteger24BeyondIsRf64", FileType::kWav, SampleFormat::kInt24,
                      lastRiffFrames(6) + 1, SF_FORMAT_RF64 | SF_FORMAT_PCM_24},
        ContainerCase{"WavUncountable", FileType::kWav, SampleFormat::kFloat64,
                      std::numeric_limits<int64_t>::max(), 0},
        ContainerCase{"AiffLastThatFits", FileType::kAiff, SampleFormat::kInt16, lastRiffFrames(4),
                      SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        ContainerCase{"AiffBeyondIsRefused", FileType::kAiff, SampleFormat::kInt16,
                      lastRiffFrames(4) + 1, 0},
        ContainerCase{"AiffTwoHoursDoubleIsRefused", FileType::kAiff, SampleFormat::kFloat64, kTwoHours, 0},
        ContainerCase{"FlacTwoHours", FileType::kFlac, SampleFormat::kInt24, kTwoHours,
                      SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        ContainerCase{"FlacLastCountable", FileType::kFlac, SampleFormat::kInt16,
                      static_cast<int64_t>(kFlacFrameLimit), SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        ContainerCase{"FlacBeyondIsRefused", FileType::kFlac, SampleFormat::kInt16,
                      static_cast<int64_t>(kFlacFrameLimit) + 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The container bits are ORed in because the function takes a whole libsndfile format, not a bare
// subtype. Mu-law stores 8 bits but decodes to a 16-bit range, so it belongs with the narrow ones;
// 32-bit and floating-point input gets 24 bits.
TEST(DefaultFlacFormat, IsSixteenBitOnlyFromNarrowInput) {
    for (int subtype : {SF_FORMAT_PCM_16, SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8, SF_FORMAT_ULAW}) {
        EXPECT_EQ(defaultFlacFormat(SF_FORMAT_WAV | subtype), SampleFormat::kInt16) << subtype;
    }
    for (int subtype : {SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
        EXPECT_EQ(defaultFlacFormat(SF_FORMAT_WAV | subtype), SampleFormat::kInt24) << subtype;
    }
}

// ---- destinations -----------------------------------------------------------------------------

TEST(Destination, FollowsLinksAndTellsStreamsFromFiles) {
    ScratchDir dir;
    writeBytes(dir.path("file.wav"), "x");
    fs::create_directory(dir.path("sub"));
    writeBytes(dir.path("sub/real.wav"), "y");
    // Link texts are relative, so they have to be resolved against the folder holding the link,
    // not against the working directory of the test.
    fs::create_symlink("sub/real.wav", dir.path("link.wav"));
    fs::create_symlink("link.wav", dir.path("chain.wav"));
    // The target does not exist but its folder does, so writing through this link creates
    // sub/later.wav and leaves the link in place.
    fs::create_symlink("sub/later.wav", dir.path("dangling.wav"));
    // Two links that point at each other: following them needs an end, and the path is expected
    // among the refusals below.
    fs::create_symlink("loop2.wav", dir.path("loop1.wav"));
    fs::create_symlink("loop1.wav", dir.path("loop2.wav"));
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0644), 0);
    // A link to an existing file is expected to yield the canonical path, which can differ from
    // dir.path() if the scratch folder itself lies behind a link.
    const std::string realTarget = fs::canonical(dir.path("sub/real.wav")).string();

    struct Case {
        std::string out;
        Destination::Kind kind;
        std::string target;
    };
    using K = Destination::Kind;
    for (const Case& c : {Case{dir.path("new.wav"), K::kNewFile, dir.path("new.wav")},
                          Case{dir.path("file.wav"), K::kReplaceFile, dir.path("file.wav")},
                          Case{dir.path("link.wav"), K::kReplaceFile, realTarget},
                          Case{dir.path("chain.wav"), K::kReplaceFile, realTarget},
                          Case{dir.path("dangling.wav"), K::kNewFile, dir.path("sub/later.wav")},
                          Case{dir.path("fifo"), K::kStream, dir.path("fifo")},
                          Case{"/dev/null", K::kStream, "/dev/null"}}) {
        const Destination d = resolveDestination(c.out);
        EXPECT_EQ(d.kind, c.kind) << c.out;
        EXPECT_EQ(d.target, c.target) << c.out;
        // The name stays as the user gave it even where the target differs, so messages can speak
        // of the path that was typed.
        EXPECT_EQ(d.name, c.out);
    }
    // In order: a folder, a file in a folder that does not exist, a link loop, and a path that
    // treats a regular file as a folder.
    for (const std::string& refused : {dir.dir(), dir.path("missing/out.wav"), dir.path("loop1.wav"),
                                       dir.path("file.wav/out.wav")}) {
        EXPECT_THROW(resolveDestination(refused), RenderError) << refused;
    }
}

TEST(Destination, KeepsPermissionsAndRefusesWriteProtectedFiles) {
    ScratchDir dir;
    writeBytes(dir.path("shared.wav"), "x");
    // Set by chmod because the mode given when a file is created is cut down by the umask, which
    // could remove the group write bit tested here.
    chmod(dir.path("shared.wav").c_str(), 0664);
    const Destination d = resolveDestination(dir.path("shared.wav"));
    EXPECT_EQ(d.mode, 0664u);
    // Refused even for root, who could write it: the missing write bits say "keep this".
    writeBytes(dir.path("locked.wav"), "x");
    chmod(dir.path("locked.wav").c_str(), 0444);
    // Caught by hand rather than with EXPECT_THROW so that the wording can be checked; ADD_FAILURE
    // covers the case where nothing is thrown.
    try {
        resolveDestination(dir.path("locked.wav"));
        ADD_FAILURE() << "a write-protected file was accepted";
    } catch (const RenderError& e) {
        EXPECT_NE(std::string(e.what()).find("write-protected"), std::string::npos) << e.what();
    }
}

// ---- what an output file holds ---------------------------------------------------------------

Destination fileAt(const std::string& path) { return resolveDestination(path); }

// NaN would become the most negative integer (a full-scale click); infinities clip; without
// dither, finite samples round to the nearest step.
TEST(OutputFile, WritesNonFiniteSamplesAsSilenceOrFullScaleInIntegers) {
    ScratchDir dir;
    // Eight samples make four stereo frames. Four of them are not finite; 1e30 and -1e30 are
    // finite, so they clip without being counted.
    const std::vector<float> frames = {kNaN, 0.5f, kInf, -kInf, 1e30f, -1e30f, -kNaN, 0.0f};
    OutputOptions plain;
    // Dither would add noise to the finite samples, and the exact comparison below would fail.
    plain.dither = false;
    for (const auto& [name, format, bits] : {std::tuple{"w16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
                                             std::tuple{"w24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24},
                                             std::tuple{"a32.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 32},
                                             std::tuple{"f16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16},
                                             std::tuple{"f24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24}}) {
        OutputFile out(fileAt(dir.path(name)), format, 2, 44100, plain);
        out.write(frames.data(), 4);
        EXPECT_EQ(out.nonFiniteSamples(), 4) << name;
        EXPECT_TRUE(out.integer());
        out.commit();
        Sound<int32_t> back;
        ASSERT_TRUE(readSoundInt(dir.path(name), back)) << name;
        // libsndfile hands integers back aligned to the top of 32 bits, so one step of a 16-bit
        // file is 65536. The highest value is then 2147483647 / 65536 * 65536 = 2147418112, which
        // is 32767 steps. At 32 bits the step is 1 and top is the int32_t maximum itself. 0.5 is 1
        // << 30 at each width, and the minimum is a multiple of each step.
        const int32_t step = static_cast<int32_t>(int64_t{1} << (32 - bits));
        const int32_t top = std::numeric_limits<int32_t>::max() / step * step;
        const std::vector<int32_t> meant = {0, 1 << 30, top, std::numeric_limits<int32_t>::min(),
                                            top, std::numeric_limits<int32_t>::min(), 0, 0};
        EXPECT_EQ(back.samples, meant) << name;
    }
    // Float output keeps them, and counts them too.
    OutputFile out(fileAt(dir.path("float.wav")), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100);
    out.write(frames.data(), 4);
    EXPECT_EQ(out.nonFiniteSamples(), 4);
    out.commit();
    Sound<float> back;
    ASSERT_TRUE(readSound(dir.path("float.wav"), back));
    // NaN compares unequal to itself, so it needs isnan where the infinity can use plain equality.
    EXPECT_TRUE(std::isnan(back.samples[0]));
    EXPECT_EQ(back.samples[2], kInf);
}

// 2000 interleaved samples, or 1000 stereo frames, of a sine within -1 to 1. The index runs over
// samples, so left and right differ by one step and swapped channels would show.
std::vector<float> someFrames() {
    std::vector<float> s(2000);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    return s;
}

// The four bytes of a chunk's body at offset within it, or "" if the chunk is not there.
std::string chunkBytes(const std::string& file, const std::string& id, size_t offset, size_t n) {
    // Takes the first match anywhere in the file, so the id must not occur earlier by chance. The
    // 8 skipped bytes are the id and the 32-bit size that precede a chunk's body.
    const auto at = file.find(id);
    if (at == std::string::npos || at + 8 + offset + n > file.size()) return "";
    return file.substr(at + 8 + offset, n);
}

// Float WAV with a complete fmt chunk: 18 bytes, ending in cbSize 0, as every format but
// integer PCM needs (a 16-byte one makes readers warn), then the fact chunk; no PEAK chunk
// with its time stamp. The samples are untouched.
TEST(OutputFile, WritesFloatWavWithACompleteFmtChunkAndNoTimeStamp) {
    ScratchDir dir;
    const std::vector<float> frames = someFrames();
    for (const int subtype : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
        OutputFile out(fileAt(dir.path("out.wav")), SF_FORMAT_WAV | subtype, 2, 48000);
        out.write(frames.data(), 1000);
        out.commit();
        const std::string bytes = readBytes(dir.path("out.wav"));
        // The fmt chunk starts after "RIFF", the size and "WAVE", 12 bytes in all, and its body at
        // 20. Hence cbSize lies at 20 + 16 = 36 and the next chunk at 20 + 18 = 38. The explicit
        // lengths are needed because a string built from the bare literal would end at its first
        // zero byte.
        ASSERT_EQ(bytes.substr(12, 8), std::string("fmt \x12\0\0\0", 8));  // size 18
        EXPECT_EQ(bytes.substr(20, 2), std::string("\x03\0", 2));           // IEEE float
        EXPECT_EQ(bytes.substr(36, 2), std::string("\0\0", 2));              // cbSize 0
        EXPECT_EQ(bytes.substr(38, 4), "fact");
        EXPECT_EQ(bytes.find("PEAK"), std::string::npos);
        Sound<double> back;
        ASSERT_TRUE(readSound(dir.path("out.wav"), back));
        EXPECT_EQ(back.format, SF_FORMAT_WAV | subtype);
        ASSERT_EQ(back.samples.size(), 2000u);
        // Exact equality works for both subtypes, since each float converts to double and back
        // without loss.
        for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(back.samples[i], frames[i]) << i;
    }
}

// libsndfile puts a PEAK chunk with the time of writing into RF64 float files regardless; its
// time stamp is cleared so that the same render gives the same bytes.
TEST(OutputFile, WritesRf64WithAZeroPeakTimeStamp) {
    ScratchDir dir;
    const std::vector<float> frames = someFrames();
    // RF64 is asked for directly, so a short file of 8000 data bytes exercises it without
    // gigabytes of output.
    OutputFile out(fileAt(dir.path("big.wav")), SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 2, 44100);
    out.write(frames.data(), 1000);
    out.commit();
    const std::string bytes = readBytes(dir.path("big.wav"));
    EXPECT_EQ(bytes.substr(0, 4), "RF64");
    ASSERT_NE(bytes.find("PEAK"), std::string::npos);
    // A PEAK body starts with a 4-byte version, and the time stamp follows at offset 4.
    EXPECT_EQ(chunkBytes(bytes, "PEAK", 4, 4), std::string(4, '\0'));
    Sound<float> back;
    ASSERT_TRUE(readSound(dir.path("big.wav"), back));
    EXPECT_EQ(back.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    EXPECT_TRUE(sameBits(back.samples, frames));
}

// A FLAC encoder that fails says only "No Error." through libsndfile; the reason comes from
// the write itself.
TEST(OutputFile, SaysWhyAWriteFailed) {
    // The Linux device /dev/full opens normally but fails each write with ENOSPC, which gives a
    // full disk on demand.
    Destination full = resolveDestination("/dev/full");
    ASSERT_EQ(full.kind, Destination::Kind::kStream);
    const std::vector<float> frames = someFrames();
    try {
        OutputFile out(full, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100);
        // The encoder buffers, so the error may surface in a later write or only at commit. A
        // hundred rounds push data through, and the whole life of the object sits inside the try.
        for (int i = 0; i < 100; ++i) out.write(frames.data(), 1000);
        out.commit();
        ADD_FAILURE() << "writing to /dev/full succeeded";
    } catch (const RenderError& e) {
        EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
    }
}

}  // namespace
