// No heap call and no mutex lock on the audio path (the native build's hooks).
#include <cstdlib>

#include "audio_path_hooks.h"
#include "validate.h"

namespace halvenor::validate {

void checkAudioPathHeap(Context& ctx) {
    if (!hooksAvailable()) {
        ctx.report.skip("audio path heap and locks", "allocator hooks exist only in the native Linux build");
        return;
    }
    Reasons why;
    // The hooks must see the validator's own calls and the plug-in's.
    beginCounting();
    void* (*volatile allocate)(std::size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    release(allocate(16));
    const AudioPathCounts self = endCounting();
    if (self.allocations != 1 || self.frees != 1) why.add("the hooks do not see the validator's malloc/free");
    beginCounting();
    auto fx = createMatched(ctx.entry);
    const AudioPathCounts creation = endCounting();
    if (!fx) {
        ctx.report.fail("audio path heap and locks", {"the entry answered null"});
        return;
    }
    if (creation.allocations == 0) why.add("creating an instance allocates nothing the hooks see: the module does not bind to them");

    startInstance(*fx, 44100.0f, 1024);
    const Stereo<float> inF = noiseSignal<float>(4096, 51);
    const Stereo<double> inD = noiseSignal<double>(4096, 52);
    Stereo<float> outF(4096);
    Stereo<double> outD(4096);
    Noise noise(53);
    // Counted from the very first block: set-up done lazily on a first call is a fault too.
    AudioPathCounts total;
    std::size_t calls = 0;
    for (int b = 0; b < 400; ++b) {
        if (b % 50 == 0) fx->dispatch(effSetSampleRate, 0, 0, nullptr, kRates[(b / 50) % std::size(kRates)]);
        setAll(*fx, static_cast<float>(noise.uniform01()), static_cast<float>(noise.uniform01()), static_cast<float>(noise.uniform01()));
        const std::size_t frames = kBlockSizes[noise.next64() % std::size(kBlockSizes)];
        const bool inPlace = (noise.next64() & 1) != 0;
        beginCounting();
        if (b % 2 == 0)
            processRange(*fx, inF, outF, 0, frames, inPlace);
        else
            processRange(*fx, inD, outD, 0, frames, inPlace);
        total += endCounting();
        ++calls;
    }
    if (total.any()) why.add(madeText(std::to_string(calls) + " process calls", total));

    // Requests hosts make from the audio thread: switching on, parameter reads and writes.
    beginCounting();
    for (int i = 0; i < 100; ++i) {
        fx->dispatch(effMainsChanged, 0, 0);
        fx->dispatch(effMainsChanged, 0, 1);
        fx->setParameter(i % 3, 0.25f);
        (void)fx->getParameter(i % 3);
    }
    const AudioPathCounts requests = endCounting();
    if (requests.any()) why.add(madeText("effMainsChanged / setParameter / getParameter", requests));
    ctx.report.verdict("audio path heap and locks", why.list(),
                       std::to_string(calls) + " process calls (both types, all block sizes, in place and not): no malloc, free or mutex lock; creation made " +
                           std::to_string(creation.allocations) + " allocations");
}

}  // namespace halvenor::validate
