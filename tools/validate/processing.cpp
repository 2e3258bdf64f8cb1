// Processing: matched seeds, then the same output however the input is cut into blocks, at
// every rate and in both sample types.
#include <iterator>

#include "processing_checks.h"
#include "validate.h"

namespace halvenor::validate {
namespace {

// A different body and strength at each rate; ten blocks of each size.
ProcessingRun runFor(std::size_t rateIndex, uint64_t seed) {
    const float k = static_cast<float>(rateIndex);
    return {kRates[rateIndex], (3.0f * k + 1.5f) / 16.999f, 0.3f + 0.12f * k, 0.9f - 0.1f * k, seed,
            std::vector<std::size_t>(std::begin(kBlockSizes), std::end(kBlockSizes)), 10};
}

}  // namespace

void checkProcessing(Context& ctx) {
    // Precondition of every comparison below: instances made by createMatched start with the
    // same noise seeds. Two such instances must render the same float output.
    {
        Reasons why;
        const Stereo<float> input = noiseSignal<float>(4096, 99);
        Stereo<float> a(4096), b(4096);
        auto first = createMatched(ctx.entry);
        auto second = createMatched(ctx.entry);
        if (!first || !second) {
            ctx.report.fail("matched seeds", {"the entry answered null"});
            return;
        }
        processRange(*first, input, a, 0, 4096);
        processRange(*second, input, b, 0, 4096);
        if (firstDifference(a, b, 4096) >= 0)
            why.add("two instances made the same way render different float output; "
                    "the seed matching does not hold for this runtime");
        // Instances made one after another without it draw different seeds; say so, as a fact.
        auto third = EffectInstance::create(ctx.entry);
        auto fourth = EffectInstance::create(ctx.entry);
        if (!third || !fourth) {
            ctx.report.fail("matched seeds", {"the entry answered null"});
            return;
        }
        Stereo<float> c(4096), d(4096);
        processRange(*third, input, c, 0, 4096);
        processRange(*fourth, input, d, 0, 4096);
        ctx.report.verdict("matched seeds", why.list(),
                           std::string("instances made in a row without it render ") +
                               (firstDifference(c, d, 4096) >= 0 ? "differently" : "identically"));
    }

    Reasons why;
    std::size_t compared = 0;
    for (std::size_t r = 0; r < std::size(kRates); ++r) {
        checkBlockInvariance<float>(ctx.entry, runFor(r, 1000 + r), why, compared);
        checkBlockInvariance<double>(ctx.entry, runFor(r, 2000 + r), why, compared);
    }
    ctx.report.verdict("processing", why.list(),
                       "6 rates x 6 block sizes x 2 sample types, 10 blocks each: finite, no "
                       "subnormals; " + std::to_string(compared) +
                           " cut and in-place runs equal to one whole block");
}

}  // namespace halvenor::validate
