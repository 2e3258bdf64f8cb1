// halvenor-clap-host: loads a .clap file like a host and prints deterministic dumps, so that the
// outputs of the three builds, and of the CLAP and VST 2.4 files, can be compared text for text.
//
//   halvenor-clap-host info PLUGIN              descriptor, ports, parameters and texts, latency, tail
//   halvenor-clap-host state-save PLUGIN S R D  sets the three values by events, prints the state in hex
//   halvenor-clap-host state-restore PLUGIN HEX loads a state, prints the answer, values (bits), state, texts
//   halvenor-clap-host audio PLUGIN [--double] [--in-place] [--events] [--raw FILE]
//                                               the fixed block plan; per-block and total digests
//   halvenor-clap-host vst2-audio VST2FILE ...  the same plan through a VST 2.4 file, its blocks cut
//                                               at the changes' frames
//   halvenor-clap-host lifecycle PLUGIN         the life cycle in order and out of the ordinary
//   halvenor-clap-host render PLUGIN IN OUT [--select V --reso V --depth V --block N --double]
//                                               a float WAV file through the plug-in, at its rate
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "check_input.h"
#include "check_list.h"
#include "clap_host.h"
#include "host_cli.h"
#include "host_dump.h"
#include "msvcrt_rand.h"
#include "scenario.h"
#include "wav_file.h"

using namespace halvenor::claphost;
using halvenor::support::bitsOf;
using halvenor::support::hex32;
using halvenor::support::hexOf;
using halvenor::support::printState;
using halvenor::support::readHexArgument;

namespace {

const char* yesNo(bool b) { return b ? "true" : "false"; }

// Describes only the plug-in at index 0, whatever count the factory reports. The descriptor comes
// straight from the factory; ports, parameters, latency and tail need an instance, which lives
// inside the onFreshThread lambda. The result is 1 for a missing factory or descriptor and for an
// instance that cannot be created or initialised.
int runInfo(const ClapLibrary& library) {
    const clap_plugin_factory_t* factory = library.factory();
    if (factory == nullptr) return 1;
    std::cout << "plugins " << factory->get_plugin_count(factory) << "\n";
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    if (d == nullptr) return 1;
    std::cout << "version " << d->clap_version.major << "." << d->clap_version.minor << "." << d->clap_version.revision
              << "\nid " << d->id << "\nname " << d->name << "\nvendor " << d->vendor << "\nplugin-version "
              << d->version << "\ndescription " << d->description << "\nfeatures";
    // The feature list is an array of C strings ended by a null pointer, so it carries no count.
    for (const char* const* f = d->features; *f != nullptr; ++f) std::cout << " " << *f;
    std::cout << "\n";
    // Stays 1 unless the lambda reaches its last line: an early return in there leaves only the
    // lambda, not runInfo.
    int rc = 1;
    onFreshThread([&] {
        Host host;
        auto fx = Instance::create(library, host);
        if (!fx || !fx->init()) return;
        for (bool input : {true, false}) {
            const uint32_t count = fx->ports()->count(fx->plugin(), input);
            for (uint32_t i = 0; i < count; ++i) {
                // Zeroed for each port, so a get that fills nothing prints zeros, an empty name
                // and "-" as the type instead of the previous port's data.
                clap_audio_port_info_t p{};
                fx->ports()->get(fx->plugin(), i, input, &p);
                std::cout << (input ? "input " : "output ") << i << " id " << p.id << " name " << p.name << " flags "
                          << p.flags << " channels " << p.channel_count << " type "
                          << (p.port_type != nullptr ? p.port_type : "-") << " pair " << p.in_place_pair << "\n";
            }
        }
        const clap_plugin_params_t* params = fx->params();
        const uint32_t count = params->count(fx->plugin());
        for (uint32_t i = 0; i < count; ++i) {
            clap_param_info_t p{};
            params->get_info(fx->plugin(), i, &p);
            std::cout << "param " << i << " id " << p.id << " " << p.name << " flags " << p.flags << " range "
                      << p.min_value << ".." << p.max_value << " default " << p.default_value << " value "
                      << fx->value(p.id) << " text [" << fx->text(p.id, fx->value(p.id)) << "]\n";
        }
        std::cout << "latency " << fx->latency()->get(fx->plugin()) << "\n";
        // The latency above is read before activation, the tail below with the plug-in active at
        // 44100 Hz.
        fx->activate(44100.0, 1, 512);
        std::cout << "tail " << fx->tail()->get(fx->plugin()) << "\n";
        rc = 0;
    });
    return rc;
}

// Prints the state of a fresh instance after one flush of parameter events; the plug-in is never
// activated. The exit code is printState's, or 1 when no instance could be set up.
int runStateSave(const ClapLibrary& library, const std::vector<double>& values) {
    int rc = 1;
    onFreshThread([&] {
        Host host;
        auto fx = Instance::create(library, host);
        if (!fx || !fx->init()) return;
        std::vector<ParamEvent> events;
        // The position in the list is the parameter id, and values past the third are ignored.
        // With fewer than three, the remaining parameters keep what init gave them.
        for (std::size_t i = 0; i < values.size() && i < 3; ++i)
            events.push_back({0, static_cast<clap_id>(i), values[i]});
        fx->flush(events);
        const std::vector<unsigned char> state = fx->saveState();
        rc = printState(state);
    });
    return rc;
}

// Malformed hex ends with 2 before an instance exists. A state the plug-in refuses is still a
// result: it prints "answer false" with the values, state and texts as they then stand, and the
// exit code is 0.
int runStateRestore(const ClapLibrary& library, const std::string& hex) {
    std::vector<unsigned char> bytes;
    if (!readHexArgument(hex, bytes)) return 2;
    int rc = 1;
    onFreshThread([&] {
        Host host;
        auto fx = Instance::create(library, host);
        if (!fx || !fx->init()) return;
        std::cout << "answer " << yesNo(fx->loadState(bytes)) << "\nvalues";
        // Printing the float's bits rather than decimal digits lets a difference in the last bit
        // show up in a text comparison; 0.5, for example, has the bits 3f000000.
        for (clap_id i = 0; i < 3; ++i) std::cout << " " << hex32(bitsOf(static_cast<float>(fx->value(i))));
        const std::vector<unsigned char> state = fx->saveState();
        std::cout << "\nchunk " << hexOf(state.data(), state.size()) << "\ntexts";
        for (clap_id i = 0; i < 3; ++i) std::cout << " [" << fx->text(i, fx->value(i)) << "]";
        std::cout << "\n";
        rc = 0;
    });
    return rc;
}

int printRun(const RunResult& result, const std::string& rawPath) {
    if (!result.ok) {
        std::cerr << "the run failed\n";
        return 1;
    }
    return halvenor::support::writeRun(result, rawPath) ? 0 : 1;
}

// The index into values is also the parameter id runRender sends: 0 for --select, 1 for --reso, 2
// for --depth. The block size serves both as the activation's maximum and as the length of the
// work buffers, so no block can exceed what the plug-in was told.
struct RenderOptions {
    double values[3] = {0.5, 0.5, 0.5};
    uint32_t block = 512;
    bool useDouble = false;
};

// The whole file in blocks of the given size (the last one shorter), the values set before
// activation, the output written as float samples of the path's size.
template <class Sample>
bool renderBlocks(Instance& fx, StereoAudio& audio, uint32_t block) {
    const std::size_t frames = audio.left.size();
    std::vector<Sample> l(block), r(block);
    for (std::size_t done = 0; done < frames; done += block) {
        // The minimum is taken in size_t before narrowing, so a long file cannot wrap the count.
        // With 1000 frames and blocks of 512, the two passes get 512 and 488.
        const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(block, frames - done));
        for (uint32_t i = 0; i < n; ++i) {
            l[i] = static_cast<Sample>(audio.left[done + i]);
            r[i] = static_cast<Sample>(audio.right[done + i]);
        }
        Sample* io[2] = {l.data(), r.data()};
        // Only CLAP_PROCESS_CONTINUE counts as success; other CLAP answers, such as sleep or tail,
        // end the render as failed just like an error does.
        if (fx.process(n, io, io) != CLAP_PROCESS_CONTINUE) return false;
        for (uint32_t i = 0; i < n; ++i) {
            audio.left[done + i] = l[i];
            audio.right[done + i] = r[i];
        }
    }
    return true;
}

// Returns 2 when the input cannot be read and 1 when rendering or writing fails. The instance runs
// at the file's own rate, without resampling.
int runRender(const ClapLibrary& library, const std::string& in, const std::string& out, const RenderOptions& options) {
    StereoAudio audio;
    std::string why;
    if (!readFloatWav(in, audio, why)) {
        std::cerr << why << "\n";
        return 2;
    }
    bool ok = false;
    onFreshThread([&] {
        Host host;
        auto fx = Instance::create(library, host);
        if (!fx || !fx->init()) return;
        fx->flush({{0, 0, options.values[0]}, {0, 1, options.values[1]}, {0, 2, options.values[2]}});
        if (!fx->activate(audio.rate, 1, options.block) || !fx->start()) return;
        ok = options.useDouble ? renderBlocks<double>(*fx, audio, options.block)
                               : renderBlocks<float>(*fx, audio, options.block);
    });
    // A failed render short-circuits the write, so a half-processed buffer never reaches the
    // output path.
    if (!ok || !writeFloatWav(out, audio, options.useDouble ? 64 : 32)) {
        std::cerr << "the render failed\n";
        return 1;
    }
    return 0;
}

// The life cycle in order, then the unusual orders. One line per check.
int runLifecycle(const ClapLibrary& library) {
    halvenor::support::CheckList check;
    Host host;
    // 4096 is the largest block in the rounds table below; a larger entry there needs larger
    // arrays here.
    float inL[4096], inR[4096], outL[4096], outR[4096];
    halvenor::support::fillCheckInput(inL, inR, 4096);
    float* ins[2] = {inL, inR};
    float* outs[2] = {outL, outR};
    // Looks only at the frames just rendered. The output arrays start uninitialised, so this may
    // run only after a process call that succeeded, which the && in its callers ensures.
    auto finite = [&](uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i)
            if (!std::isfinite(outL[i]) || !std::isfinite(outR[i])) return false;
        return true;
    };
    {
        auto fx = Instance::create(library, host);
        check(fx != nullptr, "create");
        if (!fx) return 1;
        check(fx->init(), "init");
        check(fx->activate(48000.0, 1, 512), "activate 48000, 1..512");
        check(fx->latency()->get(fx->plugin()) == 0, "latency 0 while active");
        check(fx->start(), "start processing");
        bool ok = true;
        // The event sits at half the block, so it falls inside even the shortest one: frame 256 of
        // 512, 0 of 1, 38 of 77.
        for (uint32_t frames : {512u, 1u, 77u, 512u})
            ok = ok && fx->process(frames, ins, outs, {{frames / 2, 1, 0.75}}) == CLAP_PROCESS_CONTINUE && finite(frames);
        check(ok, "process blocks with events inside");
        fx->stop();
        check(true, "stop processing");
        fx->deactivate();
        check(true, "deactivate");
        const struct {
            double rate;
            uint32_t maxFrames;
        } rounds[] = {{44100.0, 64}, {96000.0, 4096}, {22050.0, 1}, {192000.0, 333}, {8000.0, 1024}};
        bool again = true;
        for (const auto& round : rounds) {
            // Once a step fails, again stays false: later rounds neither activate nor process, and
            // the single check after the loop reports it.
            again = again && fx->activate(round.rate, 1, round.maxFrames) && fx->start();
            for (int b = 0; b < 3 && again; ++b)
                again = fx->process(round.maxFrames, ins, outs) == CLAP_PROCESS_CONTINUE && finite(round.maxFrames);
            if (again) {
                // Reset comes between blocks with processing still started, and a further block
                // shows that the plug-in carries on from there.
                fx->reset();
                again = fx->process(round.maxFrames, ins, outs) == CLAP_PROCESS_CONTINUE && finite(round.maxFrames);
            }
            fx->stop();
            fx->deactivate();
        }
        check(again, "activate/deactivate again at other rates and block sizes, with a reset");
        // Must run while inactive, as the rounds leave it; on an active plug-in a refusal would
        // say nothing about the arguments. The bad cases are a zero rate, a NaN rate, a minimum of
        // 0 frames, and a minimum of 64 above a maximum of 32.
        check(!fx->activate(0.0, 1, 512) && !fx->activate(NAN, 1, 512) && !fx->activate(44100.0, 0, 512) &&
                  !fx->activate(44100.0, 64, 32),
              "activate refuses a bad rate or bad block bounds");
        // Shows that the refusals left the instance usable, and makes it active for the next
        // check.
        check(fx->activate(44100.0, 1, 512), "activate after refusals");
        check(!fx->activate(44100.0, 1, 512), "a second activate while active is refused");
        fx->destroy();
        check(true, "destroy after deactivate");
    }
    {
        auto fx = Instance::create(library, host);
        check(fx && fx->init(), "a second instance");
        fx->destroy();
        check(true, "destroy without activate");
    }
    {
        auto fx = Instance::create(library, host);
        check(fx != nullptr, "a third instance");
        fx->destroy();
        check(true, "destroy without init");
    }
    check(Instance::create(library, host, "com.quillmere.other") == nullptr, "an unknown id gives no instance");
    check(library.entry()->get_factory("clap.other-factory") == nullptr, "an unknown factory id answers null");
    // Read last, so that it covers the host calls made during all the instances' lives above.
    check(host.wrongThreadCalls() == 0, "no host call on a wrong thread");
    return check.finish();
}

}  // namespace

// Exit code 2 stands for a library that does not load or no matching command; otherwise the chosen
// run function decides.
int main(int argc, char** argv) {
    CLI::App app{"Loads a Halvenor .clap file like a host and prints deterministic dumps"};
    halvenor::support::prepareHostApp(app);
    halvenor::support::HostCommands commands;
    halvenor::support::addHostCommands(app, commands,
                                       {"plugin", "descriptor, ports, parameters, latency, tail", "state-save",
                                        "set the values, print the state in hex", "state-restore",
                                        "load a hex state, print the result"});
    // The subcommands share this one string for their file. CLI11 keeps references to the
    // variables bound here and fills them during the parse, so they have to live in main.
    std::string& plugin = commands.file;

    RunOptions options;
    std::string rawPath;
    auto* audio = app.add_subcommand("audio", "the fixed block plan through the .clap file");
    auto* vst2 = app.add_subcommand("vst2-audio", "the same plan through a VST 2.4 file");
    // Both commands bind the same options and raw path, so equal flags ask for equal runs and the
    // digests can be compared.
    for (auto* command : {audio, vst2}) {
        command->add_option("plugin", plugin)->required();
        command->add_flag("--double", options.useDouble, "64-bit buffers");
        command->add_flag("--in-place", options.inPlace, "the input buffers as outputs");
        command->add_flag("--events", options.changes, "parameter changes inside blocks");
        command->add_option("--raw", rawPath, "also write the raw interleaved output samples here");
    }

    auto* lifecycle = app.add_subcommand("lifecycle", "the life cycle in order and out of the ordinary");
    lifecycle->add_option("plugin", plugin)->required();

    RenderOptions renderOptions;
    std::string inPath, outPath;
    auto* render = app.add_subcommand("render", "a float WAV file through the plug-in");
    render->add_option("plugin", plugin)->required();
    render->add_option("in", inPath)->required();
    render->add_option("out", outPath)->required();
    render->add_option("--select", renderOptions.values[0]);
    render->add_option("--reso", renderOptions.values[1]);
    render->add_option("--depth", renderOptions.values[2]);
    // The lower bound keeps renderBlocks advancing; the upper one, 1048576 frames, limits its two
    // buffers to 16 MiB together with double samples.
    render->add_option("--block", renderOptions.block)->check(CLI::Range(1u, 1u << 20));
    render->add_flag("--double", renderOptions.useDouble, "64-bit buffers and output");

    // The macro returns from main itself on a parse error or a help request, so nothing below runs
    // then.
    CLI11_PARSE(app, argc, argv);
    // Set ahead of both kinds of plug-in file, so the mode is already in place when either is
    // loaded.
    halvenor::support::setMsvcrtRandMode(commands.msvcrtRand);

    // Has to branch off before ClapLibrary, which would try to open the VST file as a .clap.
    if (*vst2) return printRun(halvenor::support::runVst2File(plugin, options), rawPath);

    ClapLibrary library(plugin);
    if (!library.ok()) {
        std::cerr << library.error() << "\n";
        return 2;
    }
    if (*commands.info) return runInfo(library);
    if (*commands.save) return runStateSave(library, commands.values);
    if (*commands.restore) return runStateRestore(library, commands.hex);
    if (*audio) return printRun(runClap(library, options), rawPath);
    if (*lifecycle) return runLifecycle(library);
    if (*render) return runRender(library, inPath, outPath, renderOptions);
    return 2;
}
