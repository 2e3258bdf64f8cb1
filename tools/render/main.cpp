// halvenor-render: runs the resonator engine over audio files.
//
// Command-line parsing lives here; the engine driving is in render.h (no files) and the file
// handling in audio_file.h and render_file.h.
//
// Noise seeds: unless --seed-left / --seed-right are given, the engine starts with the states
// that the first plug-in instance created on a fresh thread of the Windows builds gets. Those
// builds seed from the C runtime's rand, which starts every thread at seed 1 and then draws
// 41 and 18467: the left state is 2^32 - 41 = 4294967255 and the right 2^32 - 18467 =
// 4294948829 (see defaultSeeds() in render.cpp). So a default render matches, sample for
// sample, what the plug-in produces at the same settings in such an instance.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "audio_file.h"
#include "demo.h"
#include "render.h"
#include "render_file.h"
#include "values.h"

namespace {

using namespace halvenor::render;

constexpr const char* kProgram = "halvenor-render";

enum ExitStatus { kSuccess = 0, kFailure = 1, kUsage = 2 };

// A command line that cannot be carried out as given.
class UsageError : public RenderError {
public:
    using RenderError::RenderError;
};

const char* const kManual = R"(NAME
    halvenor-render - run the Halvenor stereo resonator over audio files

SYNOPSIS
    halvenor-render [OPTIONS] IN OUT
    halvenor-render [OPTIONS] --demo OUT
    halvenor-render --help

DESCRIPTION
    Reads the audio file IN, runs it through the Halvenor resonator engine at the
    file's own sample rate and writes the stereo result to OUT. A mono input feeds
    both channels of the engine; input with more than two channels is refused.

    By default the 32-bit float path is used, as a host's 32-bit processing would:
    samples are read as 32-bit floats, the output is dithered to float by the engine
    and written as a 32-bit float WAV file. With --double the 64-bit path is used and
    the output is a 64-bit float WAV file. Nothing is normalised or clipped on the way
    out: the file holds the engine's samples exactly.

    The output is written to a temporary file in OUT's folder and renamed to OUT only
    when it is complete. On any error OUT is neither created nor changed.

    Noise seeds. The engine guards near-silent input with noise and dithers its float
    output; each channel has its own noise generator. Unless --seed-left and
    --seed-right are given, the generators start as in the first plug-in instance
    created on a fresh thread of the Windows builds: the C runtime's rand sequence
    from seed 1 draws 41, then 18467, which gives the left state 4294967255
    (2^32 - 41) and the right state 4294948829 (2^32 - 18467). A render with the
    default seeds therefore matches what the plug-in produces in such an instance.

OPTIONS
    --select V
        The Select control, choosing the body model (default 0.5, body 8).
    --reso V
        The Reso control, the amount of feedback (default 0.5).
    --depth V
        The Depth control, the wet share (default 0.5).
            Control values are read as C floats (strtof): "0.25", "-0.5", "1e30",
            "inf" and "nan" are all accepted and used as they are, like a host may set
            them; the text must be a number as a whole.
    --double
        Use the 64-bit path: read 64-bit samples, process in double precision, write a
        64-bit float file. The noise generators advance but nothing is dithered.
    --seed-left N, --seed-right N
        Initial state of the left or right noise generator, a decimal number from 0 to
        4294967295. One may be given without the other; the other keeps its default.
        A state of 0 never changes, so that channel gets no noise.
    --block N
        Frames per engine block, at least 1 (default 512). The controls are read once
        per block; with constant controls the output does not depend on it.
    --demo OUT
        Render a built-in demo signal (five seconds of 44.1 kHz stereo clicks, plucks
        and noise bursts, some left only, some right only, some quiet) with the given
        controls through the float path into OUT, a 32-bit float WAV file.
    -h, --help
        Show this text.

EXIT STATUS
    0   success
    1   an input could not be read or an output could not be written
    2   the command line was invalid (unknown option, missing or malformed value,
        wrong number of files)

EXAMPLES
    halvenor-render guitar.wav guitar-halvenor.wav
        Render with the default controls and seeds.
    halvenor-render --select 0.1 --reso 0.9 --depth 1 drums.wav wet.wav
        A different body, more feedback, wet signal only.
    halvenor-render --double --seed-left 123456 --seed-right 654321 in.wav out.wav
        The 64-bit path with chosen noise seeds.
    halvenor-render --demo demo.wav
        Write the demo rendering to demo.wav.
)";

struct CommandLine {
    std::vector<std::string> files;
    std::string select, reso, depth, seedLeft, seedRight, block, demo;
    CLI::Option* selectOption = nullptr;
    CLI::Option* resoOption = nullptr;
    CLI::Option* depthOption = nullptr;
    CLI::Option* seedLeftOption = nullptr;
    CLI::Option* seedRightOption = nullptr;
    CLI::Option* blockOption = nullptr;
    CLI::Option* demoOption = nullptr;
    bool doublePath = false;
    bool help = false;
};

float controlFrom(const CLI::Option* option, const std::string& text) {
    if (option->count() == 0) return kDefaultControl;
    const auto value = parseControl(text);
    if (!value) throw UsageError(option->get_name() + ": '" + text + "' is not a number");
    return *value;
}

uint32_t seedFrom(const CLI::Option* option, const std::string& text, uint32_t fallback) {
    if (option->count() == 0) return fallback;
    const auto value = parseSeed(text);
    if (!value) {
        throw UsageError(option->get_name() + ": '" + text +
                         "' is not a whole number from 0 to 4294967295");
    }
    return *value;
}

RenderSettings settingsFrom(const CommandLine& cl) {
    RenderSettings s;
    s.controls.select = controlFrom(cl.selectOption, cl.select);
    s.controls.reso = controlFrom(cl.resoOption, cl.reso);
    s.controls.depth = controlFrom(cl.depthOption, cl.depth);
    const Seeds defaults = defaultSeeds();
    s.seeds.left = seedFrom(cl.seedLeftOption, cl.seedLeft, defaults.left);
    s.seeds.right = seedFrom(cl.seedRightOption, cl.seedRight, defaults.right);
    if (cl.blockOption->count() > 0) {
        const auto block = parseBlockSize(cl.block);
        if (!block) {
            throw UsageError("--block: '" + cl.block +
                             "' is not a whole number from 1 to 2147483647");
        }
        s.blockSize = *block;
    }
    s.doublePath = cl.doublePath;
    return s;
}

int outputFormat(bool doublePath) {
    return SF_FORMAT_WAV | (doublePath ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
}

void renderDemo(const std::string& path, RenderSettings settings) {
    if (settings.doublePath) throw UsageError("--demo renders through the float path; drop --double");
    const StereoSignal demo = makeDemoSignal();
    const auto frames = static_cast<int64_t>(demo.left.size());
    OutputFile out(path, outputFormat(false), 2, kDemoSampleRate);

    std::vector<float> left(demo.left.size());
    std::vector<float> right(demo.right.size());
    Renderer renderer(static_cast<float>(kDemoSampleRate), settings.controls, settings.seeds,
                      settings.blockSize);
    renderer.process(demo.left.data(), demo.right.data(), left.data(), right.data(), frames);

    std::vector<float> interleaved(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        interleaved[i * 2] = left[i];
        interleaved[i * 2 + 1] = right[i];
    }
    out.write(interleaved.data(), frames);
    out.commit();
    std::cout << "Demo written to " << path << " (" << kDemoSeconds << " s, " << kDemoSampleRate
              << " Hz stereo, 32-bit float WAV)\n";
}

void renderOne(const std::string& inPath, const std::string& outPath,
               const RenderSettings& settings) {
    InputFile in(inPath);
    if (in.channels() > 2) {
        throw RenderError("'" + inPath + "' has " + std::to_string(in.channels()) +
                          " channels; only mono and stereo input can be rendered");
    }
    OutputFile out(outPath, outputFormat(settings.doublePath), 2, in.sampleRate());
    renderFile(in, out, settings);
    out.commit();
}

int run(int argc, char** argv) {
    CLI::App app{"Runs the Halvenor stereo resonator over audio files", kProgram};
    app.set_help_flag();  // replaced by the manual page below
    CommandLine cl;
    app.add_flag("-h,--help", cl.help, "Show the manual");
    app.add_option("files", cl.files, "IN OUT");
    cl.selectOption = app.add_option("--select", cl.select, "Select control")->type_name("V");
    cl.resoOption = app.add_option("--reso", cl.reso, "Reso control")->type_name("V");
    cl.depthOption = app.add_option("--depth", cl.depth, "Depth control")->type_name("V");
    app.add_flag("--double", cl.doublePath, "64-bit path");
    cl.seedLeftOption = app.add_option("--seed-left", cl.seedLeft, "left noise state")->type_name("N");
    cl.seedRightOption = app.add_option("--seed-right", cl.seedRight, "right noise state")->type_name("N");
    cl.blockOption = app.add_option("--block", cl.block, "frames per block")->type_name("N");
    cl.demoOption = app.add_option("--demo", cl.demo, "render the demo signal into OUT")->type_name("OUT");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }
    if (cl.help) {
        std::cout << kManual;
        return kSuccess;
    }

    const RenderSettings settings = settingsFrom(cl);
    if (cl.demoOption->count() > 0) {
        if (!cl.files.empty()) throw UsageError("--demo takes no input files");
        renderDemo(cl.demo, settings);
        return kSuccess;
    }
    if (cl.files.size() != 2) {
        throw UsageError("expected an input and an output file (IN OUT), got " +
                         std::to_string(cl.files.size()) +
                         (cl.files.size() == 1 ? " file name" : " file names"));
    }
    renderOne(cl.files[0], cl.files[1], settings);
    return kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    installCleanupOnSignals();
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << kProgram << ": " << e.what() << "\n"
                  << "Try '" << kProgram << " --help' for more information.\n";
        return kUsage;
    } catch (const RenderError& e) {
        std::cerr << kProgram << ": " << e.what() << "\n";
        return kFailure;
    } catch (const std::bad_alloc&) {
        std::cerr << kProgram << ": out of memory (try a smaller --block)\n";
        return kFailure;
    } catch (const std::exception& e) {
        std::cerr << kProgram << ": " << e.what() << "\n";
        return kFailure;
    }
}
