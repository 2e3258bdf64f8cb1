// Requests from a control thread while processing; two instances processing on two threads.
#include <atomic>
#include <thread>

#include "validate.h"

namespace halvenor::validate {

// Two parts share one list of reasons: the first sends random requests to an instance while it
// processes, the second compares two instances running together with one running alone. The
// verdict waits for both, so a problem noted in the first part does not stop the second.
void checkThreads(Context& ctx) {
    Reasons why;
    {
        auto fx = startedOrFail(ctx, "threads", 44100.0f, 256);
        // startedOrFail has already reported the failure, so no verdict is added here.
        if (!fx) return;
        std::atomic<bool> done{false};
        std::string audioProblem;
        // Nothing between here and the join may return early: destroying a thread that is still
        // joinable ends the program. audioProblem belongs to this thread until the join.
        std::thread audio([&] {
            const Stereo<float> inF = noiseSignal<float>(256, 31);
            const Stereo<double> inD = noiseSignal<double>(256, 32);
            Stereo<float> outF(256);
            Stereo<double> outD(256);
            for (int b = 0; b < 500; ++b) {
                // Even blocks are single precision and odd ones double, so each sample size gets
                // 250 of the 500 blocks and the switch between them also happens under requests.
                if (b % 2 == 0) {
                    processRange(*fx, inF, outF, 0, 256);
                    if (audioProblem.empty()) audioProblem = sampleProblem(outF, 0, 256, false);
                } else {
                    processRange(*fx, inD, outD, 0, 256);
                    if (audioProblem.empty()) audioProblem = sampleProblem(outD, 0, 256, false);
                }
            }
            // Set last, since the control loop keeps going until it sees this.
            done.store(true);
        });
        Noise noise(33);
        std::size_t operations = 0;
        std::string controlProblem;
        while (!done.load()) {
            // Outcomes 2 and 3 both ask for a display, so that request comes up about twice as
            // often as each of the others.
            switch (noise.next64() % 5) {
                case 0:
                    fx->setParameter(static_cast<VstInt32>(noise.next64() % 3), static_cast<float>(noise.uniform01()));
                    break;
                case 1: {
                    const std::vector<unsigned char> c = chunkOf(static_cast<float>(noise.uniform01()),
                                                                 static_cast<float>(noise.uniform01()),
                                                                 static_cast<float>(noise.uniform01()));
                    fx->setChunk(c.data(), 12, (noise.next64() & 1) != 0);
                    break;
                }
                case 2:
                case 3: {
                    const TextProbe probe = probeText(*fx, effGetParamDisplay, static_cast<VstInt32>(noise.next64() % 3), kVstMaxParamStrLen);
                    if (!probe.ok && controlProblem.empty()) controlProblem = "display: " + probe.why;
                    break;
                }
                default: {
                    const std::vector<unsigned char> c = fx->getChunk();
                    if (c.size() != 12 && controlProblem.empty()) controlProblem = "chunk of " + std::to_string(c.size()) + " bytes";
                    // The size test in the loop condition keeps a chunk of the wrong length from
                    // being read as three values.
                    for (std::size_t i = 0; i < 3 && c.size() == 12; ++i) {
                        const float v = chunkValue(c, static_cast<int>(i));
                        // Written as a negated range test so that NaN fails too.
                        if (!(v >= 0.0f && v <= 1.0f) && controlProblem.empty()) controlProblem = "chunk value " + formatFloat(v);
                    }
                    break;
                }
            }
            ++operations;
        }
        audio.join();
        if (!audioProblem.empty()) why.add("audio thread: " + audioProblem);
        if (!controlProblem.empty()) why.add("control thread: " + controlProblem);
        ctx.report.info("threads", "500 blocks processed while " + std::to_string(operations) +
                                       " parameter, chunk and display requests ran on another thread");
    }

    // Instances are independent: two processing at once on two threads render what each
    // renders alone.
    {
        // Exactly 200 blocks of 512, or 102400 frames, so the loops below have no partial last
        // block.
        constexpr std::size_t kFrames = 512 * 200;
        const Stereo<float> input = noiseSignal<float>(kFrames, 41);
        auto soloFx = createMatched(ctx.entry);
        if (!soloFx) {
            ctx.report.fail("threads", {"the entry answered null"});
            return;
        }
        startInstance(*soloFx, 48000.0f, 512);
        setAll(*soloFx, 0.8f, 0.9f, 0.7f);
        Stereo<float> solo(kFrames);
        for (std::size_t at = 0; at < kFrames; at += 512) processRange(*soloFx, input, solo, at, 512);

        std::unique_ptr<EffectInstance> pair[2] = {createMatched(ctx.entry), createMatched(ctx.entry)};
        if (!pair[0] || !pair[1]) {
            ctx.report.fail("threads", {"the entry answered null"});
            return;
        }
        Stereo<float> outs[2] = {Stereo<float>(kFrames), Stereo<float>(kFrames)};
        std::thread workers[2];
        // Starting and setting values stay on this thread, with the same figures as the lone
        // instance; only processing overlaps.
        for (int w = 0; w < 2; ++w) {
            startInstance(*pair[w], 48000.0f, 512);
            setAll(*pair[w], 0.8f, 0.9f, 0.7f);
        }
        // Each worker has its own instance and output and only reads the shared input. w is
        // captured by copy because the loop changes it while the workers run.
        for (int w = 0; w < 2; ++w)
            workers[w] = std::thread([&, w] {
                for (std::size_t at = 0; at < kFrames; at += 512) processRange(*pair[w], input, outs[w], at, 512);
            });
        for (std::thread& t : workers) t.join();
        for (int w = 0; w < 2; ++w) {
            // A negative answer means no difference; 512 would mean that the first block matched
            // and the second differed from its first frame.
            const long long diff = firstDifference(outs[w], solo, kFrames);
            if (diff >= 0) why.add("instance " + std::to_string(w) + " of two running at once differs from a lone one at frame " + std::to_string(diff));
        }
    }
    ctx.report.verdict("threads", why.list(), "concurrent requests during processing; two instances on two threads");
}

}  // namespace halvenor::validate
