// The checks for a .clap file, through the CLAP test host's library: the same areas as for a
// VST 2.4 file where they apply (open and close, identity, texts, processing at every rate and
// block size, automation inside blocks, state, threads, the audio path's heap and locks) and the
// CLAP-only ones (ports, tail).
#include "clap_checks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <thread>

#include "audio_path_hooks.h"
#include "clap_host.h"
#include "validate.h"

namespace halvenor::validate {

namespace {

using claphost::ClapLibrary;
using claphost::EventList;
using claphost::Host;
using claphost::InStream;
using claphost::Instance;
using claphost::OutputList;
using claphost::OutStream;
using claphost::ParamEvent;

// The rates and block sizes the checks run at (those of the VST 2.4 checks).
constexpr float kClapRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f, 8000.0f};
// The largest entry, 4096, is also the length of the fixed buffers in the open/close and audio
// path checks and the block limit clapProcessingAt activates with. A larger size added here needs
// those raised with it, or blocks would run past the buffers.
constexpr std::size_t kClapBlockSizes[] = {1, 32, 64, 512, 1024, 4096};

// An instance whose noise seeds are the same as every other made this way (see createMatched):
// on Windows the first on a fresh thread, on Linux after srand(1).
std::unique_ptr<Instance> createMatchedClap(const ClapLibrary& library, Host& host) {
    std::unique_ptr<Instance> fx;
#ifdef _WIN32
    // The runtime's rand keeps its state per thread here, so a new thread starts the sequence anew
    // without touching the caller's. Joining at once means fx is fully written before it is read
    // below; init then runs on the calling thread on either platform.
    std::thread worker([&] { fx = Instance::create(library, host); });
    worker.join();
#else
    // rand's state belongs to the whole process here, so the reset has to come directly before
    // create. A draw between the two lines would shift the seeds, and comparisons between two
    // matched instances would then differ.
    std::srand(1);
    fx = Instance::create(library, host);
#endif
    // A failed init is turned into the same null as a failed create, so callers have one pointer
    // to test and never hold an instance that is not initialised.
    if (fx && !fx->init()) fx.reset();
    return fx;
}

// The && keeps start from being called after a refused activate. The smallest block is declared as
// 1, so after a true answer a caller may process blocks of 1 to maxFrames frames. A false answer
// does not tell which of the two steps refused.
bool startClap(Instance& fx, float rate, uint32_t maxFrames) {
    return fx.activate(rate, 1, maxFrames) && fx.start();
}

// A matched instance, initialised; null, with check reported as failed, when there is none.
std::unique_ptr<Instance> matchedOrFail(const ClapLibrary& library, Host& host, Report& report, const std::string& check) {
    // The failure is already in the report when null comes back, so a caller simply returns and
    // must not add a verdict of its own under that check's name.
    auto fx = createMatchedClap(library, host);
    if (!fx) report.fail(check, {"no instance"});
    return fx;
}

// A matched instance, also started at rate with maxFrames as its largest block; null, with
// check reported as failed, when there is none.
std::unique_ptr<Instance> startedClapOrFail(const ClapLibrary& library, Host& host, Report& report, const std::string& check,
                                            float rate, uint32_t maxFrames) {
    auto fx = createMatchedClap(library, host);
    // An instance that exists but did not start is dropped as well, so a non-null result always
    // means that activate and start both succeeded.
    if (!fx || !startClap(*fx, rate, maxFrames)) {
        report.fail(check, {"no started instance"});
        fx.reset();
    }
    return fx;
}

// Frames [start, start + frames) of in into the same range of out, with the events; inPlace
// copies the input into out and passes out as both.
template <typename Sample>
int32_t processClap(Instance& fx, const Stereo<Sample>& in, Stereo<Sample>& out, std::size_t start,
                    std::size_t frames, bool inPlace = false, const std::vector<ParamEvent>& events = {}) {
    // The pointers are moved on by start, so the plug-in sees start as its frame 0 and the frames
    // in events count from there, not from the beginning of the buffers. The const_cast is needed
    // because the input is passed on through pointers to non-const samples.
    Sample* ins[2] = {const_cast<Sample*>(in.left.data()) + start, const_cast<Sample*>(in.right.data()) + start};
    Sample* outs[2] = {out.left.data() + start, out.right.data() + start};
    if (inPlace) {
        // Just the block's own range is copied. Copying the whole signal would overwrite the
        // output of earlier blocks, which a caller working through one buffer block by block
        // compares afterwards.
        std::memcpy(outs[0], ins[0], frames * sizeof(Sample));
        std::memcpy(outs[1], ins[1], frames * sizeof(Sample));
        return fx.process(static_cast<uint32_t>(frames), outs, outs, events);
    }
    return fx.process(static_cast<uint32_t>(frames), ins, outs, events);
}

// One event for each of the parameters 0, 1 and 2, all at the same frame. The values go in as
// given, without limiting, so that checks can send ones beyond 0..1, such as -0.5 or 3.5.
std::vector<ParamEvent> valuesAt(uint32_t frame, double select, double reso, double depth) {
    return {{frame, 0, select}, {frame, 1, reso}, {frame, 2, depth}};
}

// The first instance goes through 6 x 6 = 36 activations, then through activations that must be
// refused. Two more instances, each in its own scope, are released early in their life: one before
// init, one before activate.
void checkClapOpenClose(const ClapLibrary& library, Report& report) {
    Reasons why;
    Host host;
    Stereo<float> in = noiseSignal<float>(4096, 71), out(4096);
    {
        auto fx = createMatchedClap(library, host);
        if (!fx) {
            report.fail("clap open and close", {"no instance (create or init failed)"});
            return;
        }
        for (float rate : kClapRates) {
            for (std::size_t block : kClapBlockSizes) {
                // The block size is also declared as the maximum, so each block fills the
                // activation to its limit: at size 1, the smallest and largest permitted block are
                // both one frame.
                if (!startClap(*fx, rate, static_cast<uint32_t>(block))) {
                    why.add("activate/start at " + formatFloat(rate) + " Hz, " + std::to_string(block) + " frames refused");
                    continue;
                }
                for (int b = 0; b < 3; ++b)
                    if (processClap(*fx, in, out, 0, block) != CLAP_PROCESS_CONTINUE) why.add("process refused a block");
                // The three blocks write the same range, so this looks at the output of the third;
                // the first two are judged by their process status alone.
                const std::string problem = sampleProblem(out, 0, block, false);
                if (!problem.empty()) why.add(formatFloat(rate) + " Hz: " + problem);
                // These undo startClap in reverse order. The instance must be inactive before the
                // next round, because a second activate while active has to be refused, as tested
                // further down.
                fx->stop();
                fx->deactivate();
            }
        }
        // The second call has a minimum of 64 above a maximum of 32. It is tried only if the zero
        // rate was refused, since an accepted call would leave the instance active and spoil the
        // next one.
        if (fx->activate(0.0, 1, 64) || fx->activate(44100.0, 64, 32)) why.add("a zero rate or min > max was accepted");
        // Success here shows that the refusals left the instance inactive and usable. It also sets
        // up the next line, which needs an active instance to test a second activation.
        if (!fx->activate(44100.0, 1, 64)) why.add("activate after refusals failed");
        if (fx->activate(44100.0, 1, 64)) why.add("a second activate while active was accepted");
        fx->destroy();
    }
    {
        // Instance::create is called directly because createMatchedClap would also run init, and
        // this scope is about an instance destroyed before that.
        auto fx = Instance::create(library, host);
        if (!fx) why.add("a second instance was not created");
        // destroyed without init
    }
    {
        auto fx = createMatchedClap(library, host);
        if (!fx) why.add("a third instance was not initialised");
        // destroyed without activate
    }
    if (Instance::create(library, host, "com.quillmere.none")) why.add("an unknown plug-in id gave an instance");
    report.verdict("clap open and close", why.list(),
                   std::to_string(std::size(kClapRates) * std::size(kClapBlockSizes)) +
                       " activations (every rate and block size), destroy without init and without activate");
}

// The descriptor is read from the factory before there is any instance; ports, parameters and
// latency are then asked of an initialised one. Without a descriptor the check ends at once, while
// a missing extension is added as a reason and the remaining parts are still examined.
void checkClapIdentity(const ClapLibrary& library, Report& report) {
    Reasons why;
    const clap_plugin_factory_t* factory = library.factory();
    const clap_plugin_descriptor_t* d = factory != nullptr ? factory->get_plugin_descriptor(factory, 0) : nullptr;
    if (factory == nullptr || factory->get_plugin_count(factory) != 1 || d == nullptr) {
        report.fail("clap identity", {"no factory with one plug-in"});
        return;
    }
    // A null string counts as a mismatch and is shown as (null); testing for it first keeps
    // std::strcmp and the text below from reading a null pointer.
    auto is = [&](const char* got, const char* expected, const char* what) {
        if (got == nullptr || std::strcmp(got, expected) != 0)
            why.add(std::string(what) + " '" + (got != nullptr ? got : "(null)") + "', expected '" + expected + "'");
    };
    is(d->id, "com.quillmere.halvenor", "id");
    is(d->name, "Halvenor", "name");
    is(d->vendor, "Quillmere", "vendor");
    is(d->version, "1.0.0", "version");
    bool effect = false, stereo = false;
    // The list ends with a null pointer, and a null list is accepted as an empty one. The two
    // flags gather over the whole list, so the order of the features and any further ones do not
    // matter.
    for (const char* const* f = d->features; f != nullptr && *f != nullptr; ++f) {
        effect = effect || std::strcmp(*f, "audio-effect") == 0;
        stereo = stereo || std::strcmp(*f, "stereo") == 0;
    }
    if (!effect || !stereo) why.add("features lack audio-effect or stereo");

    Host host;
    auto fx = matchedOrFail(library, host, report, "clap identity");
    if (!fx) return;
    const clap_plugin_audio_ports_t* ports = fx->ports();
    // Both directions must meet the same demands. The || chain tests the extension for null before
    // calling it and fills info last, so the fields below are read only after get answered true.
    // After a reason the other direction is still examined.
    for (bool input : {true, false}) {
        clap_audio_port_info_t info{};
        if (ports == nullptr || ports->count(fx->plugin(), input) != 1 || !ports->get(fx->plugin(), 0, input, &info)) {
            why.add(std::string("not one ") + (input ? "input" : "output") + " port");
            continue;
        }
        if (info.channel_count != 2 || (info.flags & CLAP_AUDIO_PORT_IS_MAIN) == 0 ||
            (info.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS) == 0 || info.in_place_pair != 0)
            why.add(std::string(input ? "input" : "output") + " port: not a main stereo port with 64-bit support and its pair");
    }
    const clap_plugin_params_t* params = fx->params();
    const char* names[] = {"Select", "Reso", "Depth"};
    if (params == nullptr || params->count(fx->plugin()) != 3) {
        why.add("not three parameters");
    } else {
        // The id must equal the index. The other checks depend on this, as they address the
        // parameters as 0, 1 and 2 without looking ids up. The values 0, 0.5 and 1 are exact in
        // binary, so comparing them with != is sound.
        for (uint32_t i = 0; i < 3; ++i) {
            clap_param_info_t info{};
            if (!params->get_info(fx->plugin(), i, &info)) {
                why.add("no info for parameter " + std::to_string(i));
                continue;
            }
            if (info.id != i || std::strcmp(info.name, names[i]) != 0 || info.min_value != 0.0 || info.max_value != 1.0 ||
                info.default_value != 0.5 || (info.flags & CLAP_PARAM_IS_AUTOMATABLE) == 0 || fx->value(i) != 0.5)
                why.add(std::string("parameter ") + names[i] + ": not id " + std::to_string(i) +
                        ", automatable, 0..1, default and value 0.5");
        }
    }
    // An absent latency extension gets the same reason as a latency other than 0, because the
    // check expects the plug-in to state the 0 itself.
    if (fx->latency() == nullptr || fx->latency()->get(fx->plugin()) != 0) why.add("latency is not 0");
    report.verdict("clap identity", why.list(), "id, names, features, ports, parameters, latency 0");
}

// Parameter 0 makes the round trip from text to value to text and is compared as text. Parameters
// 1 and 2 go from value to text to value and are compared as numbers within 1e-6, which leaves
// room for the digits that a decimal text drops.
void checkClapTexts(const ClapLibrary& library, Report& report) {
    Reasons why;
    Host host;
    auto fx = matchedOrFail(library, host, report, "clap texts");
    if (!fx) return;
    const clap_plugin_params_t* params = fx->params();
    // Every body number reads back to a value that shows it again; "0" for body 0.
    for (int body = 0; body <= 16; ++body) {
        double value = -1.0;
        const std::string text = std::to_string(body);
        if (!params->text_to_value(fx->plugin(), 0, text.c_str(), &value) || fx->text(0, value) != text)
            why.add("body text " + text + " does not read back");
    }
    for (clap_id id : {1u, 2u}) {
        for (double v : {0.0, 0.125, 0.5, 0.999999, 1.0}) {
            const std::string text = fx->text(id, v);
            double back = -1.0;
            if (!params->text_to_value(fx->plugin(), id, text.c_str(), &back) || std::fabs(back - v) > 1e-6)
                why.add("text '" + text + "' of " + formatFloat(v) + " reads back as " + formatFloat(back));
        }
    }
    // Each must be refused as a whole: no number, one past the highest body 16, an exponent
    // without digits, two numbers, and a negative. Text that merely starts with a valid number,
    // such as 0.5 0.5, is therefore not enough.
    for (const char* bad : {"x", "17", "1e", "0.5 0.5", "-1"}) {
        double v = 0.25;
        if (params->text_to_value(fx->plugin(), 0, bad, &v))
            why.add(std::string("Select text '") + bad + "' was accepted");
    }
    // Every capacity: the text is cut and terminated inside the buffer, nothing written beyond.
    for (uint32_t capacity = 1; capacity <= 12; ++capacity) {
        // The buffer is longer than the largest capacity, so bytes written too far land in it and
        // can be found. It is refilled for each capacity, or a terminator left by the previous
        // round would be taken for a new one. At capacity 1 the single byte must be the terminator
        // and bytes 1 to 31 must still hold 0xA5.
        unsigned char buffer[32];
        std::memset(buffer, 0xA5, sizeof buffer);
        params->value_to_text(fx->plugin(), 1, 0.123456, reinterpret_cast<char*>(buffer), capacity);
        if (std::memchr(buffer, 0, capacity) == nullptr) why.add("no terminator within " + std::to_string(capacity) + " bytes");
        for (std::size_t i = capacity; i < sizeof buffer; ++i)
            if (buffer[i] != 0xA5) {
                why.add("a byte written past a capacity of " + std::to_string(capacity));
                break;
            }
    }
    // Id 3 is one past the last parameter. With a null buffer of capacity 0, the id has to be
    // turned down before anything is written.
    if (params->value_to_text(fx->plugin(), 3, 0.5, nullptr, 0)) why.add("an unknown id gave a text");
    report.verdict("clap texts", why.list(), "17 body texts and decimal texts read back; every capacity 1..12 respected");
}

// Renders one noise signal three times, each through a new matched instance: in blocks of 4096, in
// mixed blocks, and in mixed blocks in place. Neighbouring renderings differ in one respect only,
// so a difference points either to the block cutting or to the shared buffers.
template <typename Sample>
void clapProcessingAt(const ClapLibrary& library, Report& report, float rate) {
    Reasons why;
    Host host;
    const std::size_t frames = 20000;
    const Stereo<Sample> in = noiseSignal<Sample>(frames, 91);
    Stereo<Sample> whole(frames), cut(frames), inPlace(frames);
    auto run = [&](Stereo<Sample>& out, bool mixed, bool place) {
        auto fx = createMatchedClap(library, host);
        if (!fx || !startClap(*fx, rate, 4096)) {
            why.add("no started instance");
            return;
        }
        // The seed is the same for each run, so the separate and the in-place run are cut at
        // identical frames and their comparison concerns nothing but the buffers.
        Noise sizes(7);
        for (std::size_t done = 0; done < frames;) {
            // The last block is cut to what is left. In blocks of 4096, the 20000 frames give four
            // full blocks and one of 3616.
            const std::size_t n =
                std::min(frames - done, mixed ? kClapBlockSizes[sizes.next64() % std::size(kClapBlockSizes)] : std::size_t{4096});
            // The parameter events go with the first block alone; the later blocks carry none, so
            // the plug-in has to keep the values from one call to the next.
            if (processClap(*fx, in, out, done, n, place, done == 0 ? valuesAt(0, 0.3, 0.9, 0.8) : std::vector<ParamEvent>{}) !=
                CLAP_PROCESS_CONTINUE)
                why.add("process refused a block");
            done += n;
        }
    };
    run(whole, false, false);
    run(cut, true, false);
    run(inPlace, true, true);
    // Looking for bad samples in one rendering is enough, as the other two are compared with it,
    // directly or through cut.
    const std::string problem = sampleProblem(whole, 0, frames, true);
    if (!problem.empty()) why.add(problem);
    if (const long long at = firstDifference(whole, cut, frames); at >= 0)
        why.add("blocks of mixed sizes differ from blocks of 4096 at frame " + std::to_string(at));
    if (const long long at = firstDifference(cut, inPlace, frames); at >= 0)
        why.add("in-place differs from separate buffers at frame " + std::to_string(at));
    report.verdict(std::string("clap processing ") + typeName(Sample()) + " " + formatFloat(rate) + " Hz", why.list(),
                   "finite, no subnormals; block-size invariant; in place = separate buffers");
}

// Renders the signal once as a single block holding 40 events and once cut at the events' frames,
// with the values given at frame 0 of each piece. Equal output means that an event acts exactly at
// its frame, not at the start of the block or at some coarser step.
template <typename Sample>
void clapAutomation(const ClapLibrary& library, Report& report) {
    Reasons why;
    Host host;
    const std::size_t frames = 8192;
    const Stereo<Sample> in = noiseSignal<Sample>(frames, 93);
    Stereo<Sample> events(frames), cut(frames);
    Noise noise(11);
    std::vector<ParamEvent> changes;
    // Braced initialisers are evaluated from left to right, so frame, id and value take their
    // draws in a fixed order and the list is the same on every run. Frames lie in 0..8191, inside
    // the block.
    for (int i = 0; i < 40; ++i)
        changes.push_back({static_cast<uint32_t>(noise.next64() % frames), static_cast<clap_id>(noise.next64() % 3),
                           noise.uniform01()});
    // Events have to reach the plug-in in frame order. The sort must be stable: if two changes of
    // one parameter fall on the same frame, the later of them wins, and both renderings need the
    // same one to come last.
    std::stable_sort(changes.begin(), changes.end(), [](const ParamEvent& a, const ParamEvent& b) { return a.frame < b.frame; });
    {
        auto fx = startedClapOrFail(library, host, report, "clap automation", 48000.0f, static_cast<uint32_t>(frames));
        if (!fx) return;
        processClap(*fx, in, events, 0, frames, false, changes);
    }
    {
        auto fx = createMatchedClap(library, host);
        if (!fx || !startClap(*fx, 48000.0f, static_cast<uint32_t>(frames))) return;
        std::size_t done = 0, next = 0;
        while (done < frames) {
            // Takes every change that is due at done. With changes at frames 100, 100 and 250, the
            // first piece is 0..100 without events, the second is 100..250 with both values, and
            // the third starts at 250. A change at frame 0 joins the first piece.
            std::vector<ParamEvent> now;
            while (next < changes.size() && changes[next].frame <= done) now.push_back({0, changes[next].id, changes[next++].value});
            // The loop above has used up all changes up to done, so the next one lies beyond it
            // and end is greater than done. Pieces are never empty, and the outer loop moves
            // forward.
            const std::size_t end = next < changes.size() ? changes[next].frame : frames;
            processClap(*fx, in, cut, done, end - done, false, now);
            done = end;
        }
    }
    if (const long long at = firstDifference(events, cut, frames); at >= 0)
        why.add("40 changes inside one block differ from the block cut at their frames, from frame " + std::to_string(at));
    report.verdict(std::string("clap automation ") + typeName(Sample()), why.list(),
                   "40 parameter events inside one block = the values applied at those frames");
}

void checkClapState(const ClapLibrary& library, Report& report) {
    Reasons why;
    Host host;
    auto fx = matchedOrFail(library, host, report, "clap state");
    if (!fx) return;
    // The instance is not activated here, so the values go in through flush instead of a process
    // call. -0.5 and 2.0 must come out of the saved state as 0 and 1.
    fx->flush(valuesAt(0, 0.25, -0.5, 2.0));
    if (fx->saveState() != chunkOf(0.25f, 0.0f, 1.0f))
        why.add("the saved state is not the 12 bytes of the values as set, limited to 0..1");
    // A state from elsewhere (a VST 2.4 chunk, a file) may hold anything.
    const std::vector<unsigned char> saved = chunkOf(0.25f, -0.5f, std::numeric_limits<float>::quiet_NaN());
    auto other = createMatchedClap(library, host);
    // The stream hands over one byte per read, so the plug-in has to keep reading until it has all
    // 12. Of the values, 0.25 stays, -0.5 is limited to 0, and the NaN, which cannot be limited,
    // becomes 0.5.
    if (!other->loadState(saved, 1) || other->value(0) != 0.25 || other->value(1) != 0.0 || other->value(2) != 0.5)
        why.add("a state read byte by byte does not load with the rule for restored values");
    // These values differ from what saved would restore in all three places, so a refused load
    // that still applied even one value shows up against before.
    other->flush(valuesAt(0, 0.1f, 0.2f, 0.3f));
    const std::vector<unsigned char> before = other->saveState();
    // Eleven bytes hold two complete floats and part of a third. A load that stored each value as
    // soon as it was read would change the first two before noticing the end.
    if (other->loadState(std::vector<unsigned char>(saved.begin(), saved.begin() + 11)) || other->saveState() != before)
        why.add("a short state was accepted or changed the values");
    if (other->loadState(saved, 4, 8) || other->saveState() != before) why.add("a failing stream was accepted or changed the values");
    OutStream failing(UINT64_MAX, 3);
    if (fx->state()->save(fx->plugin(), failing.table())) why.add("saving to a failing stream answered true");
    report.verdict("clap state", why.list(), "12 bytes; rule for restored values; short and failing streams change nothing and answer false");
}

// One instance is activated at each rate and runs three blocks there: full Reso and Depth, then
// Depth 0, then a Reso beyond the range. The tail is asked for after each block, once that block's
// events have been taken in.
void checkClapTail(const ClapLibrary& library, Report& report) {
    Reasons why;
    Host host;
    auto fx = createMatchedClap(library, host);
    if (!fx || fx->tail() == nullptr) {
        report.fail("clap tail", {"no tail extension"});
        return;
    }
    Stereo<float> buffer(64);
    // Filled at 44.1 kHz only, to give the verdict one figure; it stays empty if the instance did
    // not start at that rate.
    std::string figures;
    for (float rate : kClapRates) {
        if (!startClap(*fx, rate, 64)) continue;
        processClap(*fx, buffer, buffer, 0, 64, true, valuesAt(0, 0.5, 1.0, 1.0));
        const uint32_t tail = fx->tail()->get(fx->plugin());
        // CLAP takes a tail of INT32_MAX or more as endless, so that range is a fault here. The
        // other limit is 60 seconds in frames, for example 480000 at 8000 Hz.
        if (tail == 0 || tail >= static_cast<uint32_t>(INT32_MAX) || tail > 60.0 * rate)
            why.add("tail " + std::to_string(tail) + " at " + formatFloat(rate) + " Hz for Reso 1");
        if (rate == 44100.0f) figures = "Reso 1 at 44.1 kHz: " + std::to_string(tail) + " frames";
        processClap(*fx, buffer, buffer, 0, 64, true, valuesAt(0, 0.5, 1.0, 0.0));
        if (fx->tail()->get(fx->plugin()) != 0) why.add("no wet share, yet a tail");
        // A Reso beyond the range is taken as 1.
        processClap(*fx, buffer, buffer, 0, 64, true, valuesAt(0, 0.5, 3.5, 1.0));
        if (fx->tail()->get(fx->plugin()) != tail) why.add("Reso 3.5 is not taken as 1 for the tail");
        fx->deactivate();
    }
    report.verdict("clap tail", why.list(), figures);
}

void checkClapThreads(const ClapLibrary& library, Report& report) {
    Reasons why;
    Host host;
    auto fx = startedClapOrFail(library, host, report, "clap threads", 44100.0f, 256);
    if (!fx) return;
    // done and blocks are shared while both threads run and so are atomic. finite is a plain bool:
    // the audio thread writes it, and the main thread reads it after join, which orders the two
    // accesses.
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    bool finite = true;
    // The audio thread processes with changes inside blocks while the main thread reads
    // values and texts and saves and loads the state.
    std::thread audio([&] {
        Stereo<float> in = noiseSignal<float>(256, 5), out(256);
        Noise noise(3);
        for (int b = 0; b < 3000; ++b) {
            processClap(*fx, in, out, 0, 256, false,
                        {{static_cast<uint32_t>(noise.next64() % 256), static_cast<clap_id>(noise.next64() % 3), noise.uniform01()}});
            finite = finite && sampleProblem(out, 0, 256, false).empty();
            blocks.fetch_add(1);
        }
        done = true;
    });
    int reads = 0;
    // Loading puts back values saved a moment earlier, while events go on changing them, so the
    // output depends on how the threads happen to interleave. That is why the samples are tested
    // for being finite and not compared with a reference.
    while (!done) {
        for (clap_id id = 0; id < 3; ++id) (void)fx->text(id, fx->value(id));
        const std::vector<unsigned char> state = fx->saveState();
        if (state.size() != 12 || !fx->loadState(state)) why.add("a state save or load failed while processing");
        (void)fx->tail()->get(fx->plugin());
        ++reads;
    }
    audio.join();
    if (!finite) why.add("output not finite");
    report.verdict("clap threads", why.list(),
                   std::to_string(blocks.load()) + " blocks on the audio thread during " + std::to_string(reads) +
                       " rounds of reads, texts, state save/load and tail on the main thread");
}

void checkClapAudioPath(const ClapLibrary& library, Report& report) {
    if (!hooksAvailable()) {
        report.skip("clap audio path heap and locks", "allocator hooks exist only in the native Linux build");
        return;
    }
    Reasons why;
    Host host;
    // The creation count is a control measurement. An instance that appears to allocate nothing
    // means that the hooks are not reached, and zero counts during processing would then prove
    // nothing.
    beginCounting();
    auto fx = createMatchedClap(library, host);
    const AudioPathCounts creation = endCounting();
    if (!fx || !startClap(*fx, 44100.0f, 4096)) {
        report.fail("clap audio path heap and locks", {"no started instance"});
        return;
    }
    if (creation.allocations == 0) why.add("creating an instance allocates nothing the hooks see: the module does not bind to them");
    Stereo<float> inF = noiseSignal<float>(4096, 61), outF(4096);
    Stereo<double> inD = noiseSignal<double>(4096, 62), outD(4096);
    // The channel pointers, the event list and the output list are made before counting starts.
    // The hooks count whatever this thread allocates, so building them inside the counted span
    // would be charged to the plug-in.
    float* insF[2] = {inF.left.data(), inF.right.data()};
    float* outsF[2] = {outF.left.data(), outF.right.data()};
    double* insD[2] = {inD.left.data(), inD.right.data()};
    double* outsD[2] = {outD.left.data(), outD.right.data()};
    const EventList events({{10, 0, 0.2}, {100, 1, 0.9}, {1000, 2, 0.4}, {3000, 0, 0.8}});
    OutputList out;
    AudioPathCounts total;
    for (int b = 0; b < 200; ++b) {
        const bool wide = b % 2 == 1;
        // The plug-in learns the sample type from which pointer is set: data32 on even rounds,
        // data64 on odd ones, the other being null. Both buffers are described anew for each
        // block.
        clap_audio_buffer_t input{wide ? nullptr : insF, wide ? insD : nullptr, 2, 0, 0};
        clap_audio_buffer_t output{wide ? nullptr : outsF, wide ? outsD : nullptr, 2, 0, 0};
        const uint32_t frames = static_cast<uint32_t>(kClapBlockSizes[b % std::size(kClapBlockSizes)]);
        clap_process_t data{0, frames, nullptr, &input, &output, 1, 1, events.table(), out.table()};
        beginCounting();
        fx->processData(data);
        total += endCounting();
    }
    // A flush, a reset and the tail, which hosts call from the audio thread too.
    fx->stop();
    // Counting starts after stop, so that call is not part of the result. The three requests are
    // counted together, and a fault among them is reported without saying which one caused it.
    beginCounting();
    fx->params()->flush(fx->plugin(), events.table(), out.table());
    fx->reset();
    (void)fx->tail()->get(fx->plugin());
    const AudioPathCounts extra = endCounting();
    if (total.any()) why.add(madeText("200 process calls", total));
    if (extra.any()) why.add("flush, reset or tail allocated or locked");
    report.verdict("clap audio path heap and locks", why.list(),
                   "200 process calls (both sample sizes, every block size, with events), flush, reset, tail");
}

}  // namespace

// A file that does not load ends the run with exit code 1, as nothing else can be asked of it.
// Otherwise a failed check does not stop the later ones, and the exit code is taken from the
// number of failures at the end. library is declared first and outlives the instances, which the
// checks release before they return.
int validateClap(const std::string& path, Report& report) {
    ClapLibrary library(path);
    if (!library.ok()) {
        report.fail("clap load", {library.error()});
        report.summary();
        return 1;
    }
    report.pass("clap load", "clap_entry found, version compatible, init answered true");
    checkClapOpenClose(library, report);
    checkClapIdentity(library, report);
    checkClapTexts(library, report);
    for (float rate : kClapRates) {
        clapProcessingAt<float>(library, report, rate);
        clapProcessingAt<double>(library, report, rate);
    }
    clapAutomation<float>(library, report);
    clapAutomation<double>(library, report);
    checkClapState(library, report);
    checkClapTail(library, report);
    checkClapThreads(library, report);
    checkClapAudioPath(library, report);
    report.summary();
    return report.failed() == 0 ? 0 : 1;
}

}  // namespace halvenor::validate
