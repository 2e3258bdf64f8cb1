// halvenor-render against a careless user: headers that lie, odd output paths, samples that
// are not finite, signals and file-size limits, and renders that must repeat byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "sound_files.h"

using namespace halvenor::render::testing;
namespace fs = std::filesystem;

namespace {

// Runs the command-line renderer as a separate process on awkward input and output and judges it
// by exit status, messages and the files it leaves. Most tests follow one path: write a small
// sound into a scratch folder, run the tool, then compare the folder's listing or the output's
// bytes with what should be there. The listing matters as much as the result, because the tool
// writes under a hidden temporary name first and must not leave that file behind. Tests that need
// to act during a render start the tool as a child and wait for the hidden file to appear.
constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Overwrites four existing bytes and never grows the string. WAV fields are little-endian, AIFF
// ones big-endian: 17640 (0x44E8) becomes E8 44 00 00 or, with big set, 00 00 44 E8.
void putU32(std::string& bytes, size_t at, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * (big ? 3 - i : i))) & 0xff);
    }
}

// Returns the offset of the four-letter id itself. In both WAV and AIFF the chunk's size field is
// at +4 and its contents start at +8. A missing id throws, so a case cannot pass on a file it
// failed to spoil.
size_t chunkAt(const std::string& bytes, const char* id) {
    const size_t at = bytes.find(id);
    if (at == std::string::npos) throw std::runtime_error(std::string("no chunk ") + id);
    return at;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---- inputs whose headers lie ------------------------------------------------------------------

struct HeaderCase {
    const char* name;
    const char* inName;
    int format;
    // Turns a valid file of 4410 stereo frames (16-bit: 17640 bytes of audio) into the case.
    std::function<void(std::string&)> spoil;
    std::vector<std::string> messages;  // all must appear on stderr
    int rate = 44100;
};

// GoogleTest finds this by argument type when it prints a parameter, so it has to stay in
// HeaderCase's namespace; otherwise a failure shows the struct's raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class LyingHeader : public ::testing::TestWithParam<HeaderCase> {};

// Refused with the figures that disagree, exit status 1, and no output (an existing file of
// the output's name stays as it was).
TEST_P(LyingHeader, IsRefusedBeforeAnythingIsWritten) {
    const HeaderCase& c = GetParam();
    ScratchDir dir;
    writeSound(dir.path(c.inName), testSound<float>(2, c.rate, 4410, 3, c.format));
    std::string bytes = readBytes(dir.path(c.inName));
    c.spoil(bytes);
    writeBytes(dir.path(c.inName), bytes);
    writeBytes(dir.path("out.wav"), "precious");
    const auto before = dir.entries();

    const RunResult r = runTool({dir.path(c.inName), dir.path("out.wav")});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    for (const std::string& m : c.messages) EXPECT_TRUE(contains(r.err, m)) << "'" << m << "' in: " << r.err;
    EXPECT_FALSE(contains(r.err, "Internal error")) << r.err;
    EXPECT_EQ(readBytes(dir.path("out.wav")), "precious");
    EXPECT_EQ(dir.entries(), before);
}

const auto cutTo60 = [](std::string& b) { b.resize(b.size() * 6 / 10); };
const auto cutOneByte = [](std::string& b) { b.resize(b.size() - 1); };
// An Ogg file without its last page: every page left is whole.
const auto dropLastOggPage = [](std::string& b) { b.resize(b.rfind("OggS")); };
const int kVorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
const int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
const int kAiff16 = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;

INSTANTIATE_TEST_SUITE_P(
    Cases, LyingHeader,
    ::testing::Values(
        // 4410 frames of audio after a data chunk that declares none.
        HeaderCase{"WavDataSizeZero", "in.wav", kWav16,
                   [](std::string& b) { putU32(b, chunkAt(b, "data") + 4, 0, false); },
                   {"holds no audio", "17640 bytes follow"}},
        HeaderCase{"WavHeaderOnly", "in.wav", kWav16,
                   [](std::string& b) { b.resize(chunkAt(b, "data") + 8); },
                   {"declares 4410 frames", "holds 0"}},
        HeaderCase{"WavDataSizeBeyondTheFile", "in.wav", kWav16,
                   [](std::string& b) { putU32(b, chunkAt(b, "data") + 4, 3 * 17640, false); },
                   {"declares 13230 frames", "holds 4410"}},
        HeaderCase{"WavTruncated", "in.wav", kWav16,
                   [](std::string& b) { b.resize(chunkAt(b, "data") + 8 + 8820); },
                   {"declares 4410 frames", "holds 2205"}},
        HeaderCase{"WavNoFramesAtAll", "in.wav", kWav16,
                   [](std::string& b) {
                       putU32(b, chunkAt(b, "data") + 4, 0, false);
                       b.resize(chunkAt(b, "data") + 8);
                   },
                   {"holds no audio"}},
        HeaderCase{"WavRateZero", "in.wav", kWav16,
                   [](std::string& b) { putU32(b, chunkAt(b, "fmt ") + 12, 0, false); },
                   {"sample rate of 0 Hz"}},
        HeaderCase{"WavRateFourBillion", "in.wav", kWav16,
                   [](std::string& b) { putU32(b, chunkAt(b, "fmt ") + 12, 4000000000u, false); },
                   {"sample rate of 4000000000 Hz"}},
        HeaderCase{"AiffCommBeyondTheData", "in.aiff", kAiff16,
                   [](std::string& b) { putU32(b, chunkAt(b, "COMM") + 10, 8820, true); },
                   {"declares 8820 frames", "holds 4410"}},
        HeaderCase{"AiffTruncated", "in.aiff", kAiff16,
                   [](std::string& b) { b.resize(b.size() - 8820); },
                   {"declares 4410 frames", "holds 2205"}},
        HeaderCase{"AiffRateZero", "in.aiff", kAiff16,
                   [](std::string& b) {
                       std::fill(b.begin() + static_cast<long>(chunkAt(b, "COMM") + 16),
                                 b.begin() + static_cast<long>(chunkAt(b, "COMM") + 26), '\0');
                   },
                   {"sample rate of 0 Hz"}},
        HeaderCase{"FlacRateZero", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                   [](std::string& b) {
                       b[18] = 0;
                       b[19] = 0;
                       b[20] = static_cast<char>(b[20] & 0x0f);
                   },
                   {"sample rate of 0 Hz"}},
        HeaderCase{"FlacTruncated", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                   [](std::string& b) { b.resize(b.size() / 2); },
                   {"declares 4410 frames", "ends before"}},
        // Compressed and other containers, cut to 60 %: libsndfile reads what is there.
        HeaderCase{"ImaAdpcmWavTruncated", "in.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, cutTo60,
                   {"declares", "holds"}},
        HeaderCase{"MsAdpcmWavTruncated", "in.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, cutTo60,
                   {"declares 4410 frames", "holds"}},
        HeaderCase{"AuTruncated", "in.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, cutTo60,
                   {"declares 4410 frames", "holds 26"}},
        HeaderCase{"W64Truncated", "in.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, cutTo60,
                   {"declares 4410 frames", "holds"}},
        HeaderCase{"CafTruncated", "in.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, cutTo60, {"'"}},
        HeaderCase{"AifcImaTruncated", "in.aifc", SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM, cutTo60,
                   {"declares", "holds"}},
        // Ogg declares no length; a cut shows in its chain of pages.
        HeaderCase{"OggVorbisTruncated", "in.ogg", kVorbis, cutTo60, {"Ogg page", "may be truncated"}},
        HeaderCase{"OggVorbisOneByteShort", "in.ogg", kVorbis, cutOneByte, {"last Ogg page is cut off"}},
        HeaderCase{"OggVorbisWithoutItsLastPage", "in.ogg", kVorbis, dropLastOggPage,
                   {"does not end the stream"}},
        HeaderCase{"OpusOneByteShort", "in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, cutOneByte,
                   {"last Ogg page is cut off"}, 48000},
        // Types whose length libsndfile's reader fits to the file.
        HeaderCase{"AvrTruncated", "in.avr", SF_FORMAT_AVR | SF_FORMAT_PCM_16, cutTo60,
                   {"declares 4410 frames", "holds 2"}},
        HeaderCase{"NistTruncated", "in.nist", SF_FORMAT_NIST | SF_FORMAT_PCM_16, cutTo60,
                   {"declares 4410 frames", "holds 2"}},
        HeaderCase{"MatTruncated", "in.mat", SF_FORMAT_MAT4 | SF_FORMAT_PCM_16, cutTo60,
                   {"declares more than the file holds", "truncated"}},
        HeaderCase{"VocTruncated", "in.voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16, cutTo60,
                   {"declares more than the file holds", "truncated"}},
        // An MP3 cut inside its first frame is not called a pipe.
        HeaderCase{"Mp3HeaderOnly", "in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                   [](std::string& b) { b.resize(std::min<size_t>(b.size(), 400)); },
                   {"holds no complete audio", "may be truncated"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A stream-written FLAC declares no length: its frames are counted, not refused.
TEST(Inputs, OfUnknownLengthAreCounted) {
    ScratchDir dir;
    writeSound(dir.path("in.wav"), testSound<float>(2, 44100, 3000, 9, kFloatWav));
    // Standard output is captured through the child's output, where the header cannot be completed
    // afterwards; the same render into a named file gives the version to compare with.
    const RunResult streamed = runTool({"--bits", "24", dir.path("in.wav"), "-"});
    ASSERT_EQ(streamed.exitCode, 0) << streamed.err;
    writeBytes(dir.path("streamed.flac"), streamed.out);
    ASSERT_EQ(runTool({"--bits", "24", dir.path("in.wav"), dir.path("file.flac")}).exitCode, 0);
    ASSERT_EQ(runTool({dir.path("streamed.flac"), dir.path("a.wav")}).exitCode, 0);
    ASSERT_EQ(runTool({dir.path("file.flac"), dir.path("b.wav")}).exitCode, 0);
    // Equal bytes mean the counted length matches the declared one: a frame too many or too few
    // would change the output's size.
    EXPECT_EQ(readBytes(dir.path("a.wav")), readBytes(dir.path("b.wav")));
}

// Encodings libsndfile cannot seek in (GSM 6.10) are read to their end, not refused; the
// output has every frame the input holds. The file written by sox is the common case.
TEST(Inputs, ThatCannotSeekAreReadInFull) {
    ScratchDir dir;
    writeSound(dir.path("st16.wav"), testSound<float>(2, 48000, 96000, 4, kWav16));
    writeSound(dir.path("lib-gsm.wav"), testSound<float>(1, 8000, 16000, 4, SF_FORMAT_WAV | SF_FORMAT_GSM610));
    ASSERT_EQ(std::system(("sox " + dir.path("st16.wav") + " -r 8000 -c 1 -e gsm-full-rate " +
                           dir.path("sox-gsm.wav") + " 2>/dev/null").c_str()),
              0)
        << "sox is needed (scripts/install-deps.sh)";
    for (const char* name : {"lib-gsm.wav", "sox-gsm.wav"}) {
        Sound<float> in;
        ASSERT_TRUE(readSound(dir.path(name), in));
        ASSERT_EQ(in.frames(), 16000) << name;
        const RunResult r = runTool({dir.path(name), dir.path("out.wav")});
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
        Sound<float> out;
        ASSERT_TRUE(readSound(dir.path("out.wav"), out));
        EXPECT_EQ(out.frames(), 16000) << name;
    }
    // Cut short, the same file is refused.
    std::string bytes = readBytes(dir.path("sox-gsm.wav"));
    cutTo60(bytes);
    writeBytes(dir.path("cut-gsm.wav"), bytes);
    const RunResult r = runTool({dir.path("cut-gsm.wav"), dir.path("cut.wav")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "declares 16000 frames")) << r.err;
    EXPECT_FALSE(exists(dir.path("cut.wav")));
}

// Compressed audio comes in whole blocks; the fact chunk says how many frames the last one
// holds. The output has the frames the fact chunk declares, as other readers give them.
TEST(Inputs, CompressedEndWhereTheirFactChunkSays) {
    ScratchDir dir;
    struct Case {
        const char* name;
        int channels, rate;
        int64_t frames;
        const char* encoding;
    };
    for (const Case& c : {Case{"ima.wav", 2, 44100, 4410, "ima-adpcm"}, Case{"ms.wav", 2, 44100, 4410, "ms-adpcm"},
                          Case{"gsm.wav", 1, 8000, 16100, "gsm-full-rate"}}) {
        writeSound(dir.path("pcm.wav"), testSound<float>(c.channels, c.rate, c.frames, 5, kWav16));
        ASSERT_EQ(std::system(("sox " + dir.path("pcm.wav") + " -e " + c.encoding + " " + dir.path(c.name) +
                               " 2>/dev/null").c_str()),
                  0)
            << "sox is needed (scripts/install-deps.sh)";
        const RunResult r = runTool({dir.path(c.name), dir.path("out.wav")});
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        Sound<float> out;
        ASSERT_TRUE(readSound(dir.path("out.wav"), out));
        EXPECT_EQ(out.frames(), c.frames) << c.name;
    }
}

// ---- samples that are not finite -----------------------------------------------------------

TEST(NonFiniteSamples, AreSilenceInIntegerOutputAndCountedInEveryFormat) {
    ScratchDir dir;
    // An input of NaN samples only: the dry share makes every output sample NaN.
    Sound<float> nan = testSound<float>(2, 44100, 343, 1, kFloatWav);
    std::fill(nan.samples.begin(), nan.samples.end(), std::numeric_limits<float>::quiet_NaN());
    writeSound(dir.path("in.wav"), nan);
    for (const char* out : {"out.wav", "out.flac", "out.aiff"}) {
        const RunResult r = runTool({"--bits", "16", dir.path("in.wav"), dir.path(out)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "686 samples were not finite")) << r.err;
        Sound<int32_t> back;
        ASSERT_TRUE(readSoundInt(dir.path(out), back));
        ASSERT_EQ(back.samples.size(), 686u);
        for (int32_t v : back.samples) ASSERT_EQ(v, 0) << out;
    }
    const RunResult r = runTool({dir.path("in.wav"), dir.path("float.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "686 samples were not finite")) << r.err;
}

// ---- outputs beyond a type's limits -----------------------------------------------------------

// A long tail makes a huge output from a tiny input: AIFF beyond 4 GiB and FLAC beyond its
// frame count are refused before anything is written.
TEST(HugeOutputs, BeyondWhatTheTypeHoldsAreRefusedUpFront) {
    ScratchDir dir;
    writeSound(dir.path("in.wav"), testSound<float>(2, 44100, 100, 2, kFloatWav));
    struct Case {
        const char* out;
        const char* tail;
        const char* message;
    };
    // The tail is in seconds. For AIFF, 30000 s at 44100 Hz in stereo is 5,292,000,000 bytes even
    // at 2 bytes a sample, above 4,294,967,296. For FLAC, 1600000 s make 70,560,000,000 frames,
    // above the limit of 2^36 - 1.
    for (const Case& c : {Case{"out.aiff", "30000", "AIFF holds at most 4 GiB"},
                          Case{"out.flac", "1600000", "FLAC holds at most 68719476735 frames"}}) {
        const RunResult r = runTool({"--tail", c.tail, dir.path("in.wav"), dir.path(c.out)});
        EXPECT_EQ(r.exitCode, 1) << c.out;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        // Neither an output nor a temporary file may exist, which shows that the size was worked
        // out before writing.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
    }
}

// Rates an output type cannot take, or that would not read back, are errors, not wrong files.
TEST(HugeOutputs, RatesTheOutputCannotHoldAreRefused) {
    ScratchDir dir;
    // 700000 Hz is valid for the WAV input but above FLAC's limit, so the refusal concerns the
    // output type.
    writeSound(dir.path("in.wav"), testSound<float>(2, 700000, 100, 2, kFloatWav));
    RunResult r = runTool({dir.path("in.wav"), dir.path("out.flac")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "FLAC takes sample rates up to 655350 Hz")) << r.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
    // libsndfile reads AIFF rates of 2^30 Hz and more back as 800 MHz: a file is kept only if
    // it reads back at its own rate.
    writeSound(dir.path("in.wav"), testSound<float>(2, 2000000000, 100, 2, kFloatWav));
    r = runTool({dir.path("in.wav"), dir.path("out.aiff")});
    Sound<float> out;
    // Both outcomes are accepted, since they depend on how the installed libsndfile handles such a
    // rate: a file that reads back at 2000000000 Hz, or a refusal that leaves nothing.
    if (r.exitCode == 0) {
        ASSERT_TRUE(readSound(dir.path("out.aiff"), out));
        EXPECT_EQ(out.sampleRate, 2000000000);
    } else {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(contains(r.err, "reads back as")) << r.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
    }
}

// The same for WAV starts an RF64 file (seen in its first bytes, then stopped).
TEST(HugeOutputs, WavBeyondFourGibibytesIsWrittenAsRf64) {
    ScratchDir dir;
    writeSound(dir.path("in.wav"), testSound<float>(2, 44100, 100, 2, kFloatWav));
    Child child = startTool({"--tail", "30000", dir.path("in.wav"), dir.path("out.wav")});
    std::string head;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls because the hidden file can be listed before its header has been written; fewer than 4
    // bytes means another round. The deadline keeps a tool that never writes from hanging the
    // test, and head then fails the comparison below.
    while (head.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& name : dir.entries()) {
            if (name.front() == '.') head = readBytes(dir.path(name)).substr(0, 4);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Stopping here avoids writing gigabytes. The child is waited for before the folder is listed,
    // so its cleanup has finished by then.
    kill(child.pid, SIGTERM);
    waitForTool(child);
    EXPECT_EQ(head, "RF64");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
}

// ---- FLAC without --bits --------------------------------------------------------------------

TEST(FlacOutput, DefaultsToTwentyFourBitsOrSixteenAfterTheInput) {
    ScratchDir dir;
    fs::create_directory(dir.path("out"));
    writeSound(dir.path("i16.wav"), testSound<float>(2, 44100, 500, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    writeSound(dir.path("i24.aiff"), testSound<float>(1, 48000, 500, 2, SF_FORMAT_AIFF | SF_FORMAT_PCM_24));
    writeSound(dir.path("f32.wav"), testSound<float>(2, 44100, 500, 3, kFloatWav));
    const RunResult r = runTool({"--out-dir", dir.path("out"), "--format", "flac", dir.path("i16.wav"),
                                 dir.path("i24.aiff"), dir.path("f32.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The 16-bit input stays at 16 bits, while 24-bit and float input both give 24. Each output
    // takes its input's name with the new extension.
    for (const auto& [name, subtype] : {std::pair{"i16", SF_FORMAT_PCM_16}, std::pair{"i24", SF_FORMAT_PCM_24},
                                        std::pair{"f32", SF_FORMAT_PCM_24}}) {
        Sound<float> out;
        ASSERT_TRUE(readSound(dir.path(std::string("out/") + name + ".flac"), out));
        EXPECT_EQ(out.format, SF_FORMAT_FLAC | subtype) << name;
    }
}

// ---- the same render, the same bytes -------------------------------------------------------

TEST(Reproducible, TheSameRenderGivesTheSameBytes) {
    ScratchDir dir;
    writeSound(dir.path("in.wav"), testSound<float>(2, 48000, 2000, 5, kFloatWav));
    const std::vector<std::vector<std::string>> renders = {
        {"out.wav"}, {"out64.wav", "--double"}, {"out.aiff"}, {"out64.aiff", "--bits", "f64"},
        {"out.flac"}, {"out16.wav", "--bits", "16"}, {"out16.flac", "--bits", "16"}, {"out.w64"}, {"out.caf"},
        {"out.rf64"}, {"out.ogg"}, {"out.opus"}};
    std::vector<std::string> first;
    for (int round = 0; round < 2; ++round) {
        // A time stamp in the file would change between the rounds.
        if (round == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        for (size_t k = 0; k < renders.size(); ++k) {
            std::vector<std::string> args(renders[k].begin() + 1, renders[k].end());
            args.insert(args.end(), {dir.path("in.wav"), dir.path(renders[k][0])});
            ASSERT_EQ(runTool(args).exitCode, 0) << renders[k][0];
            const std::string bytes = readBytes(dir.path(renders[k][0]));
            if (round == 0) {
                first.push_back(bytes);
            } else {
                EXPECT_EQ(bytes, first[k]) << renders[k][0];
            }
        }
    }
}

// ---- output paths -------------------------------------------------------------------------

class OutputPaths : public ::testing::Test {
protected:
    // The two reference files are plain renders of the same input, against which the tests compare
    // output that took an unusual path. If an assertion fails here, GoogleTest does not run the
    // test body.
    void SetUp() override {
        writeSound(dir.path("in.wav"), testSound<float>(2, 44100, 1500, 7, kFloatWav));
        ASSERT_EQ(runTool({dir.path("in.wav"), dir.path("reference.wav")}).exitCode, 0);
        ASSERT_EQ(runTool({dir.path("in.wav"), dir.path("reference.flac")}).exitCode, 0);
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. FLAC files are
    // compared by decoded samples, since a streamed one may differ in its header from one written
    // to a file.
    std::vector<float> samplesOf(const std::string& path) {
        Sound<float> s;
        EXPECT_TRUE(readSound(path, s)) << path;
        return s.samples;
    }
    ScratchDir dir;
};

TEST_F(OutputPaths, ALinkStaysALinkAndItsTargetIsReplaced) {
    fs::create_directory(dir.path("store"));
    writeBytes(dir.path("store/take.wav"), "old");
    chmod(dir.path("store/take.wav").c_str(), 0640);
    // A relative target is resolved from the link's own folder, not from the working directory.
    // The second link points to a file that does not exist yet, which the tool has to create in
    // store.
    fs::create_symlink("store/take.wav", dir.path("link.wav"));
    fs::create_symlink("store/new.wav", dir.path("dangling.wav"));
    for (const char* link : {"link.wav", "dangling.wav"}) {
        const RunResult r = runTool({dir.path("in.wav"), dir.path(link)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir.path(link))) << link;
    }
    EXPECT_EQ(readBytes(dir.path("store/take.wav")), readBytes(dir.path("reference.wav")));
    EXPECT_EQ(readBytes(dir.path("store/new.wav")), readBytes(dir.path("reference.wav")));
    // The replaced file keeps its permissions.
    struct stat st {};
    ASSERT_EQ(stat(dir.path("store/take.wav").c_str(), &st), 0);
    // The mask drops the file-type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::vector<std::string> stored;
    for (const auto& e : fs::directory_iterator(dir.path("store"))) stored.push_back(e.path().filename().string());
    std::sort(stored.begin(), stored.end());
    // Lists the target folder too, as a temporary file could have been left there instead of
    // beside the link.
    EXPECT_EQ(stored, (std::vector<std::string>{"new.wav", "take.wav"}));
}

// The temporary name adds eight characters; a name near the longest allowed still works.
TEST_F(OutputPaths, TheLongestFileNameStillWorks) {
    // 251 letters and ".wav" make 255 bytes, the usual limit for a name on Linux. Eight more would
    // make 263, so the temporary name cannot simply be the full name with an addition.
    const std::string name = std::string(251, 'n') + ".wav";
    const RunResult r = runTool({dir.path("in.wav"), dir.path(name)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBytes(dir.path(name)), readBytes(dir.path("reference.wav")));
}

TEST_F(OutputPaths, AWriteProtectedFileIsRefusedAndLeftAlone) {
    writeBytes(dir.path("locked.wav"), "keep me");
    // The folder stays writable, and replacing a file by renaming needs no write permission on the
    // file itself. The refusal therefore depends on the tool looking at the file's mode.
    chmod(dir.path("locked.wav").c_str(), 0444);
    const RunResult r = runTool({dir.path("in.wav"), dir.path("locked.wav")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "write-protected")) << r.err;
    EXPECT_EQ(readBytes(dir.path("locked.wav")), "keep me");
}

// A user who may not write a file, or create one in its folder, is refused. Root runs a copy
// of the tool (the build folder may be closed to others) as an unprivileged user against
// files root owns; anyone else runs it against a folder closed to them and a file of root's.
TEST_F(OutputPaths, AFileTheUserMayNotWriteIsRefused) {
    const bool root = geteuid() == 0;
    constexpr int kNobody = 65534;
    std::string theirs = dir.path("theirs.wav");
    std::vector<std::string> prefix;
    int runAs = -1;
    if (root) {
        chmod(dir.dir().c_str(), 0777);
        chmod(dir.path("in.wav").c_str(), 0644);
        writeBytes(theirs, "root's");
        chmod(theirs.c_str(), 0644);
        fs::copy_file(HALVENOR_RENDER_PATH, dir.path("tool"));
        chmod(dir.path("tool").c_str(), 0755);
        prefix = {dir.path("tool")};
        runAs = kNobody;
    } else {
        // A file of root's that this user may not write.
        theirs = "/etc/passwd";
        struct stat st {};
        ASSERT_EQ(stat(theirs.c_str(), &st), 0);
        ASSERT_NE(st.st_uid, geteuid());
        ASSERT_NE(access(theirs.c_str(), W_OK), 0);
    }
    const std::string before = readBytes(theirs);
    auto run = [&](std::vector<std::string> args) {
        Child child = startToolAt(prefix, args, runAs);
        return waitForTool(child);
    };
    RunResult r = run({"--format", "wav", dir.path("in.wav"), theirs});
    ASSERT_NE(r.exitCode, 126) << "could not switch to another user";
    ASSERT_NE(r.exitCode, 127) << "the other user cannot run the tool";
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(contains(r.err, std::strerror(EACCES))) << r.err;
    EXPECT_EQ(readBytes(theirs), before);

    fs::create_directory(dir.path("closed"));
    chmod(dir.path("closed").c_str(), root ? 0755 : 0555);
    r = run({dir.path("in.wav"), dir.path("closed/out.wav")});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "cannot create files in folder")) << r.err;
    EXPECT_TRUE(fs::is_empty(dir.path("closed")));
    chmod(dir.path("closed").c_str(), 0755);
}

// WAV and AIFF need a rewound file; refused before the FIFO is even opened (which would wait
// for a reader).
TEST_F(OutputPaths, AFifoOrDeviceTakesOnlyFlac) {
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0644), 0);
    // Each entry is an output path followed by its format option. No reader is attached to the
    // FIFO here, so opening it for writing would block and the test would hang.
    for (const std::vector<std::string>& out : {std::vector<std::string>{dir.path("fifo"), "--format", "wav"},
                                                {dir.path("fifo"), "--format", "aiff"},
                                                {"/dev/null", "--format", "wav"},
                                                {"-", "--format", "wav"}}) {
        std::vector<std::string> args = {dir.path("in.wav")};
        args.insert(args.end(), out.begin(), out.end());
        const RunResult r = runTool(args);
        EXPECT_EQ(r.exitCode, 1) << out[0];
        EXPECT_TRUE(contains(r.err, "--format flac")) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(fs::is_fifo(dir.path("fifo")));
    // A finished file must not be renamed over the device, which would replace it for the whole
    // system when run as root.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    std::string received;
    // Has to start first: opening a FIFO for reading waits for a writer and the tool's opening
    // waits for a reader, so the two release each other.
    std::thread reader([&] { received = readBytes(dir.path("fifo")); });
    const RunResult r = runTool({"--format", "flac", dir.path("in.wav"), dir.path("fifo")});
    // Should the tool have failed before opening the FIFO, this lets the reader see its end.
    const int unblock = open(dir.path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
    // Joined before the assertion below, because returning with the thread still joinable would
    // end the whole test program. It also makes received ready to read.
    reader.join();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_fifo(dir.path("fifo")));
    writeBytes(dir.path("received.flac"), received);
    EXPECT_EQ(samplesOf(dir.path("received.flac")), samplesOf(dir.path("reference.flac")));
}

TEST_F(OutputPaths, StandardOutputTakesFlacAndReportsGoToStandardError) {
    const RunResult r = runTool({"--body", "3", dir.path("in.wav"), "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "Body 3:")) << r.err;
    writeBytes(dir.path("stdout.flac"), r.out);
    ASSERT_EQ(runTool({"--body", "3", dir.path("in.wav"), dir.path("file.flac")}).exitCode, 0);
    EXPECT_EQ(samplesOf(dir.path("stdout.flac")), samplesOf(dir.path("file.flac")));

    const RunResult demo = runTool({"--demo", "-"});
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    EXPECT_TRUE(contains(demo.err, "Demo written to '-'")) << demo.err;
    writeBytes(dir.path("demo.flac"), demo.out);
    Sound<float> s;
    ASSERT_TRUE(readSound(dir.path("demo.flac"), s));
    EXPECT_EQ(s.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(s.frames(), 5 * 44100);
}

// A stream cannot go back to complete the FLAC header: what the encoder writes there at
// the end must not be appended. Each streamed file passes the flac tool's own test and
// holds the samples of the file written to disk.
TEST_F(OutputPaths, StreamedFlacDecodesCleanly) {
    const auto flacTest = [](const std::string& path) {
        return std::system(("flac -t -s " + path + " 2>/dev/null").c_str()) == 0;
    };
    ASSERT_TRUE(flacTest(dir.path("reference.flac"))) << "flac is needed (scripts/install-deps.sh)";
    const std::string tool = toolCommandLine();
    const std::string in = dir.path("in.wav");
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0644), 0);
    struct Case {
        const char* name;
        std::string command;
    };
    for (const Case& c :
         {Case{"dash.flac", tool + " " + in + " - | cat > " + dir.path("dash.flac")},
          Case{"devstdout.flac", tool + " " + in + " /dev/stdout | cat > " + dir.path("devstdout.flac")},
          Case{"fifo.flac", tool + " " + in + " " + dir.path("fifo") + " & cat " + dir.path("fifo") + " > " +
                                dir.path("fifo.flac") + "; wait $!"},
          Case{"bits16.flac", tool + " --bits 16 --tail 0.5 " + in + " - | cat > " + dir.path("bits16.flac")}}) {
        ASSERT_EQ(std::system(("set -e; " + c.command).c_str()), 0) << c.command;
        EXPECT_TRUE(flacTest(dir.path(c.name))) << c.name;
        if (std::string(c.name) != "bits16.flac") {
            EXPECT_EQ(samplesOf(dir.path(c.name)), samplesOf(dir.path("reference.flac"))) << c.name;
        }
    }
}

TEST_F(OutputPaths, AFailedWriteSaysWhy) {
    // On Linux /dev/full accepts being opened but fails every write with ENOSPC. The 20-second
    // tail adds 882000 frames, so there is plenty to write.
    const RunResult r = runTool({"--format", "flac", "--tail", "20", dir.path("in.wav"), "/dev/full"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, std::strerror(ENOSPC))) << r.err;
    // "No Error" is libsndfile's text when it has recorded no error of its own; the system's
    // reason has to be shown instead.
    EXPECT_FALSE(contains(r.err, "No Error")) << r.err;
}

// ---- signals and limits --------------------------------------------------------------------

bool hasHiddenFile(const ScratchDir& dir) {
    for (const std::string& name : dir.entries()) {
        if (name.front() == '.') return true;
    }
    return false;
}

// Each signal that ends the program removes the temporary file, and the signal still ends it.
TEST(Signals, LeaveNoTemporaryFileBehind) {
    std::vector<int> signals = {SIGINT,    SIGTERM,  SIGHUP,       SIGQUIT, SIGXFSZ, SIGXCPU,
                                SIGALRM,   SIGUSR1,  SIGSTKFLT,    SIGRTMIN, SIGRTMIN + 7};
    // A cross build's tool runs under the user-mode emulator, which keeps the host's last
    // real-time signal for itself and cannot pass it on; natively it is tried too.
    if (emulatorWords().empty()) signals.push_back(SIGRTMAX);
    for (int signal : signals) {
        ScratchDir dir;
        writeSound(dir.path("in.wav"), testSound<float>(1, 44100, 100, 2, kFloatWav));
        // An hour of ring-out: far longer than the wait below.
        Child child = startTool({"--tail", "3600", dir.path("in.wav"), dir.path("out.wav")});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!hasHiddenFile(dir) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(hasHiddenFile(dir)) << "no temporary file appeared";
        kill(child.pid, signal);
        const RunResult r = waitForTool(child);
        EXPECT_EQ(r.exitCode, 128 + signal) << strsignal(signal) << ": " << r.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"}) << strsignal(signal);
    }
}

TEST(Signals, AFileSizeLimitLeavesNoPartialFile) {
    ScratchDir dir;
    writeSound(dir.path("in.wav"), testSound<float>(2, 44100, 100, 2, kFloatWav));
    // The limit is 1 MiB. A tail of 60 seconds in stereo needs over 10 million bytes even at 2
    // bytes a sample, so the limit is hit in the middle of the render.
    Child child = startTool({"--tail", "60", dir.path("in.wav"), dir.path("out.wav")}, 1 << 20);
    const RunResult r = waitForTool(child);
    EXPECT_EQ(r.exitCode, 128 + SIGXFSZ) << r.err;
    EXPECT_TRUE(contains(r.err, "file-size limit")) << r.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
}

}  // namespace
