// Batches rendered in parallel (--jobs): the same bytes as one after the other, and the same
// guarantees for bad inputs, collisions, failures and signals.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "batch.h"
#include "sound_files.h"

using namespace halvenor::render;
using namespace halvenor::render::testing;
namespace fs = std::filesystem;

namespace {

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file of a folder (hidden ones too) and its bytes.
std::map<std::string, std::string> filesIn(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& e : fs::directory_iterator(folder)) files[e.path().filename().string()] = readBytes(e.path().string());
    return files;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> hiddenIn(const std::string& folder) {
    std::vector<std::string> hidden;
    for (const std::string& name : namesIn(folder)) {
        if (name.front() == '.') hidden.push_back(name);
    }
    return hidden;
}

struct Input {
    const char* name;
    int channels;
    int rate;
    int64_t frames;
    int format;
};

// Mono and stereo, five rates, lengths from a few frames to several blocks, every input type.
const Input kMixed[] = {
    {"a.wav", 2, 44100, 3000, kFloatWav},
    {"b.aiff", 1, 48000, 1700, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
    {"c.flac", 2, 96000, 5000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"d.w64", 2, 22050, 7, SF_FORMAT_W64 | SF_FORMAT_PCM_16},
    {"e.caf", 1, 88200, 2600, SF_FORMAT_CAF | SF_FORMAT_FLOAT},
    {"f.wav", 2, 8000, 513, SF_FORMAT_WAV | SF_FORMAT_PCM_32},
    {"g.au", 2, 44100, 1200, SF_FORMAT_AU | SF_FORMAT_PCM_24},
    {"h.wav", 1, 48000, 4100, kFloatWav},
};

std::vector<std::string> writeMixed(const ScratchDir& dir) {
    std::vector<std::string> paths;
    uint32_t seed = 1;
    for (const Input& in : kMixed) {
        paths.push_back(dir.path(in.name));
        writeSound(paths.back(), testSound<float>(in.channels, in.rate, in.frames, seed++, in.format));
    }
    return paths;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// For each output type and option set, --jobs 2, 5 and the default give the bytes of --jobs 1.
TEST(ParallelBatch, WritesTheBytesOfOneAfterTheOther) {
    ScratchDir dir;
    const std::vector<std::string> inputs = writeMixed(dir);
    const std::vector<std::vector<std::string>> variants = {
        {},
        {"--format", "flac", "--bits", "16"},
        {"--double", "--tail", "0.01"},
        {"--format", "aiff", "--bits", "24", "--no-dither", "--block", "100"},
        {"--format", "caf", "--seed-left", "7", "--depth", "0.9", "--body", "3"},
    };
    for (size_t v = 0; v < variants.size(); ++v) {
        std::map<std::string, std::string> reference;
        for (const char* jobs : {"1", "2", "5", ""}) {
            const std::string out = dir.path("out" + std::to_string(v) + "-" + jobs);
            std::vector<std::string> args = variants[v];
            if (*jobs != '\0') args = with(args, {"--jobs", jobs});
            const RunResult r = runTool(with(with(args, {"--out-dir", out}), inputs));
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const auto files = filesIn(out);
            EXPECT_EQ(files.size(), inputs.size());
            if (reference.empty()) {
                reference = files;
            } else {
                EXPECT_TRUE(files == reference) << "variant " << v << ", --jobs " << jobs;
            }
        }
    }
}

// Checks that fail before any output is written, in a batch rendered in parallel: an input
// whose header does not agree with the file, one that cannot be read at all, and two inputs
// that would be rendered into the same output. Nothing is written (nor the folder made).
TEST(ParallelBatch, RefusesBadInputsAndCollisionsBeforeWriting) {
    struct Case {
        const char* name;
        const char* extra;  // an input added to the mixed ones
        int exitCode;
        const char* says;
    };
    for (const Case& c : {Case{"truncated", "bad.wav", 1, "declares"}, Case{"missing", "missing.wav", 1, "missing.wav"},
                          Case{"collision", "sub/a.wav", 2, "would both be rendered into"}}) {
        ScratchDir dir;
        std::vector<std::string> inputs = writeMixed(dir);
        const std::string extra = dir.path(c.extra);
        if (std::string(c.name) == "truncated") {
            writeSound(extra, testSound<float>(2, 44100, 4000, 9, kFloatWav));
            const std::string bytes = readBytes(extra);
            writeBytes(extra, bytes.substr(0, bytes.size() / 2));
        } else if (std::string(c.name) == "collision") {
            fs::create_directory(dir.path("sub"));
            writeSound(extra, testSound<float>(2, 44100, 100, 9, kFloatWav));
        }
        inputs.insert(inputs.begin() + 3, extra);
        const RunResult r = runTool(with({"--jobs", "4", "--out-dir", dir.path("out")}, inputs));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << c.name << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir.path("out"))) << c.name;
    }
    // An output that is one of the inputs (rendering into the inputs' own folder).
    ScratchDir dir;
    const std::vector<std::string> inputs = writeMixed(dir);
    const auto before = filesIn(dir.dir());
    const RunResult r = runTool(with({"--jobs", "4", "--out-dir", dir.dir()}, inputs));
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "is an input; it would be overwritten")) << r.err;
    EXPECT_TRUE(filesIn(dir.dir()) == before);
}

// A file that fails while being rendered: no further input is started, those being rendered
// are finished, the error names it and every input not rendered, and no temporary file is left.
// Each output that is there is complete: the bytes of a --jobs 1 run.
TEST(ParallelBatch, AFailureMidBatchNamesTheInputsNotRenderedAndLeavesNoTemporary) {
    ScratchDir dir;
    std::vector<std::string> inputs = writeMixed(dir);
    const std::string broken = dir.path("broken.flac");
    writeSound(broken, testSound<float>(2, 44100, 44100, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    // Its header and its last frame are sound, so only reading it through finds the damage.
    std::string bytes = readBytes(broken);
    std::fill(bytes.begin() + static_cast<long>(bytes.size() / 3), bytes.begin() + static_cast<long>(bytes.size() / 2),
              '\0');
    writeBytes(broken, bytes);
    inputs.insert(inputs.begin() + 2, broken);
    std::vector<std::string> many = inputs;
    for (int k = 0; k < 12; ++k) {
        many.push_back(dir.path("more" + std::to_string(k) + ".wav"));
        writeSound(many.back(), testSound<float>(2, 48000, 20000, 100 + k, kFloatWav));
    }

    const RunResult whole = runTool(with({"--jobs", "1", "--out-dir", dir.path("reference")}, many));
    ASSERT_EQ(whole.exitCode, 1);
    const auto reference = filesIn(dir.path("reference"));
    for (const char* jobs : {"3", "16"}) {
        const std::string out = dir.path(std::string("out") + jobs);
        const RunResult r = runTool(with({"--jobs", jobs, "--out-dir", out}, many));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(contains(r.err, "broken.flac")) << r.err;
        const auto files = filesIn(out);
        EXPECT_EQ(hiddenIn(out), std::vector<std::string>{}) << jobs;
        // Every input is either named as not rendered or has its complete output.
        size_t named = 0;
        for (const std::string& in : many) {
            fs::path name = fs::path(in).filename();
            name.replace_extension(".wav");
            const bool listed = contains(r.err, "'" + in + "'");
            named += listed ? 1 : 0;
            const auto found = files.find(name.string());
            if (found == files.end()) {
                EXPECT_TRUE(listed) << in << " is neither rendered nor named: " << r.err;
                continue;
            }
            EXPECT_FALSE(listed) << in;
            // Those after the broken one are not in the --jobs 1 run; render them alone.
            auto expected = reference.find(name.string());
            std::string alone;
            if (expected == reference.end()) {
                const std::string single = dir.path("single-" + name.string());
                ASSERT_EQ(runTool({in, single}).exitCode, 0);
                alone = readBytes(single);
            } else {
                alone = expected->second;
            }
            EXPECT_TRUE(found->second == alone) << name;
        }
        EXPECT_TRUE(contains(r.err, std::to_string(named) + " of " + std::to_string(many.size()) +
                                        " inputs not rendered"))
            << r.err;
        EXPECT_LT(files.size(), many.size());
    }
}

// A signal that ends the program while several outputs are being written removes the
// temporary file of every job, and still ends it.
TEST(ParallelBatch, ASignalLeavesNoTemporaryFileOfAnyJob) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ScratchDir dir;
        std::vector<std::string> inputs;
        for (int k = 0; k < 6; ++k) {
            inputs.push_back(dir.path("in" + std::to_string(k) + ".wav"));
            writeSound(inputs.back(), testSound<float>(k % 2 + 1, 44100, 100, k + 1, kFloatWav));
        }
        const std::string out = dir.path("out");
        fs::create_directory(out);
        // An hour of ring-out each: far longer than the wait below.
        Child child = startTool(with({"--jobs", "4", "--tail", "3600", "--out-dir", out}, inputs));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (hiddenIn(out).size() < 4 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(hiddenIn(out).size(), 4u) << "not every job started a temporary file";
        kill(child.pid, signal);
        const RunResult r = waitForTool(child);
        EXPECT_EQ(r.exitCode, 128 + signal) << strsignal(signal) << ": " << r.err;
        EXPECT_EQ(namesIn(out), std::vector<std::string>{}) << strsignal(signal);
    }
}

TEST(ParallelBatch, RefusesAJobCountOutOfRange) {
    ScratchDir dir;
    writeSound(dir.path("a.wav"), testSound<float>(2, 44100, 100, 1, kFloatWav));
    for (const char* jobs : {"0", "257", "-1", "2x", ""}) {
        const RunResult r = runTool({"--jobs", jobs, "--out-dir", dir.path("out"), dir.path("a.wav")});
        EXPECT_EQ(r.exitCode, 2) << jobs;
        EXPECT_TRUE(contains(r.err, "--jobs")) << r.err;
    }
}

// ---- the batch runner itself ---------------------------------------------------------------

// Items start in order; after a failure none starts, those running finish; messages come out
// through the calling thread.
TEST(RunBatch, StopsStartingAfterAFailureAndFinishesThoseRunning) {
    struct Case {
        int jobs;
        size_t failing;
    };
    for (const Case& c : {Case{1, 3}, Case{4, 0}, Case{4, 9}, Case{16, 5}}) {
        std::vector<BatchItem> items(10, BatchItem{"x", 100, 44100});
        std::vector<std::atomic<int>> calls(items.size());
        std::atomic<bool> thrown{false};
        std::atomic<int> startedAfterThrow{0};
        std::ostringstream said, bar;
        ProgressBar progress(bar, false, 1000);
        const BatchResult result = runBatch(
            items, c.jobs,
            [&](size_t k, const ProgressFn& report, std::string& messages) {
                ++calls[k];
                if (thrown.load()) ++startedAfterThrow;
                report(50);
                std::this_thread::sleep_for(std::chrono::milliseconds(k == c.failing ? 1 : 20));
                if (k == c.failing) {
                    thrown.store(true);
                    throw std::runtime_error("item failed");
                }
                report(100);
                messages = "done " + std::to_string(k) + "\n";
            },
            said, progress);
        EXPECT_TRUE(result.failed());
        ASSERT_TRUE(result.failures[c.failing] != nullptr);
        size_t rendered = 0;
        for (size_t k = 0; k < items.size(); ++k) {
            EXPECT_LE(calls[k].load(), 1);
            EXPECT_EQ(result.rendered[k], calls[k].load() == 1 && k != c.failing) << k;
            if (k != c.failing) {
                EXPECT_TRUE(result.failures[k] == nullptr);
            }
            if (result.rendered[k]) {
                ++rendered;
                EXPECT_TRUE(contains(said.str(), "done " + std::to_string(k) + "\n"));
            }
        }
        // With one job exactly those before the failure. With more, a thread that was busy
        // when the item failed may have taken one more item before it saw the failure, but
        // items last far longer than that moment, so none takes two.
        if (c.jobs == 1) {
            EXPECT_EQ(rendered, c.failing);
        }
        EXPECT_LE(startedAfterThrow.load(), c.jobs - 1);
        EXPECT_LT(rendered, items.size());
    }
}

TEST(BatchStatus, SaysFilesAudioAndTimeLeft) {
    EXPECT_EQ(batchStatus(3, 200, 65.4, 42.0), "3/200 files, 0:01:05 of audio, 0:00:42 left");
    EXPECT_EQ(batchStatus(0, 1, 3725.0, -1.0), "1:02:05 of audio");
    EXPECT_EQ(batchStatus(0, 1, 0.4, 0.2), "0:00:00 of audio, 0:00:00 left");
    EXPECT_EQ(batchStatus(10, 10, 0.0, -1.0), "10/10 files, 0:00:00 of audio");
}

TEST(UsableProcessors, AreThoseOfTheAffinityMask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(usableProcessors(), CPU_COUNT(&set));
}

}  // namespace
