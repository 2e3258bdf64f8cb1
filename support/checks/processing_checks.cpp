/*
 * Renders one noise signal through newly made, identically seeded instances and reports where a
 * different way of cutting it changes the output. The single-block render comes first, since the
 * later runs are compared with it bit for bit. Failures are added to why and the checks carry on,
 * except when no instance can be made: then the function returns at once.
 */
#include "processing_checks.h"

#include <algorithm>
#include <string>

namespace halvenor::support::checks {

template <typename Sample>
void checkBlockInvariance(VstPluginMainProc entry, const ProcessingRun& run, Reasons& why,
                          std::size_t& compared) {
    const std::string where = std::string(typeName(Sample())) + " at " + fixed(run.rate, 0) + " Hz";
    // blockSizes must not be empty, since the largest element is dereferenced. With sizes 64 and
    // 512 and 4 blocks per size, the reference has 2048 frames and the runs of 64 are compared
    // over its first 256.
    const std::size_t longest =
        run.blocksPerSize * *std::max_element(run.blockSizes.begin(), run.blockSizes.end());
    const uint64_t seed = run.seed;
    const Stereo<Sample> input = noiseSignal<Sample>(longest, seed);

    // Each run gets its own instance, because state left over from an earlier run would show up as
    // a difference.
    auto prepared = [&](VstInt32 blockSize) {
        auto fx = createMatched(entry);
        if (fx) {
            startInstance(*fx, run.rate, blockSize);
            setAll(*fx, run.select, run.reso, run.depth);
        }
        return fx;
    };

    // Reference: the whole signal in one call.
    auto whole = prepared(static_cast<VstInt32>(longest));
    if (!whole) {
        why.add(where + ": the entry answered null");
        return;
    }
    Stereo<Sample> reference(longest);
    processRange(*whole, input, reference, 0, longest);
    const std::string problem = sampleProblem(reference, 0, longest, true);
    if (!problem.empty()) why.add(where + ", one block of " + std::to_string(longest) + ": " + problem);

    for (std::size_t blockSize : run.blockSizes) {
        const std::size_t frames = run.blocksPerSize * blockSize;
        for (bool inPlace : {false, true}) {
            auto fx = prepared(static_cast<VstInt32>(blockSize));
            if (!fx) {
                why.add(where + ": the entry answered null");
                return;
            }
            // The fill of -3 makes frames left unwritten show as differences; in place, the copied
            // input replaces it.
            Stereo<Sample> out(frames, Sample(-3));
            for (std::size_t b = 0; b < run.blocksPerSize; ++b)
                processRange(*fx, input, out, b * blockSize, blockSize, inPlace);
            const std::string label = where + ", blocks of " + std::to_string(blockSize) +
                                      (inPlace ? " in place" : "");
            const std::string bad = sampleProblem(out, 0, frames, true);
            if (!bad.empty()) why.add(label + ": " + bad);
            const long long diff = firstDifference(out, reference, frames);
            ++compared;
            if (diff >= 0)
                why.add(label + ": differs from one whole block from frame " + std::to_string(diff) +
                        " (" + formatFloat(out.left[diff]) + " vs " + formatFloat(reference.left[diff]) + ")");
        }
    }

    // Irregular cuts, empty blocks among them.
    {
        auto fx = prepared(700);
        if (!fx) {
            why.add(where + ": the entry answered null");
            return;
        }
        Noise cuts(seed ^ 0x5151);
        Stereo<Sample> out(longest, Sample(-3));
        std::size_t at = 0;
        while (at < longest) {
            // Cuts are 0 to 699 frames, below the announced 700, and the last is shortened to end
            // at longest. An empty block leaves at unchanged, so the loop simply draws again.
            std::size_t n = static_cast<std::size_t>(cuts.next64() % 700);
            if (cuts.next64() % 8 == 0) n = cuts.next64() % 2;  // 0 or 1 frames
            n = std::min(n, longest - at);
            processRange(*fx, input, out, at, n, (cuts.next64() & 1) != 0);
            at += n;
        }
        const long long diff = firstDifference(out, reference, longest);
        ++compared;
        if (diff >= 0) why.add(where + ", irregular cuts: differs from one whole block from frame " + std::to_string(diff));
    }
}

// The template's body is not in the header, so callers can link only to the sample types
// instantiated here.
template void checkBlockInvariance<float>(VstPluginMainProc, const ProcessingRun&, Reasons&,
                                          std::size_t&);
template void checkBlockInvariance<double>(VstPluginMainProc, const ProcessingRun&, Reasons&,
                                           std::size_t&);

}  // namespace halvenor::support::checks
