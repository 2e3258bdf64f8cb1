// State: save, randomise, restore, save again; a fresh instance restoring it renders alike.
#include "validate.h"

namespace halvenor::validate {
namespace {
// Feeds the same noise to both instances in eight blocks of 512 and requires equal output. That is
// a fair test only if both start with the same noise seeds, which is why the caller makes them
// with createMatched.
template <typename Sample>
void renderBoth(EffectInstance& a, EffectInstance& b, uint64_t seed, Reasons& why, const char* what) {
    constexpr std::size_t kFrames = 4096;
    const Stereo<Sample> input = noiseSignal<Sample>(kFrames, seed);
    Stereo<Sample> outA(kFrames), outB(kFrames);
    for (std::size_t at = 0; at < kFrames; at += 512) {
        processRange(a, input, outA, at, 512);
        processRange(b, input, outB, at, 512);
    }
    const long long diff = firstDifference(outA, outB, kFrames);
    if (diff >= 0)
        why.add(std::string(what) + " (" + typeName(Sample()) + "): renders differently from frame " + std::to_string(diff));
}
}  // namespace

void checkState(Context& ctx) {
    Reasons why;
    Noise noise(7);
    // The low two bits of round pick the case: bit 0 the sample type, bit 1 the chunk kind. Round
    // 3 is double with preset set, round 4 float without it, so 20 rounds meet each of the four
    // pairs five times.
    for (int round = 0; round < 20; ++round) {
        const bool useDouble = (round & 1) != 0;
        auto original = createMatched(ctx.entry);
        if (!original) {
            why.add("the entry answered null");
            break;
        }
        startInstance(*original, 44100.0f, 512);
        for (VstInt32 i = 0; i < 3; ++i) original->setParameter(i, static_cast<float>(noise.uniform01()));
        const bool preset = (round & 2) != 0;
        const std::vector<unsigned char> saved = original->getChunk(preset);
        const std::string tag = "round " + std::to_string(round);
        // Three values are read from the chunk below, so another size ends this round before
        // chunkValue is called; later rounds still run.
        if (saved.size() != 12) {
            why.add(tag + ": the chunk has " + std::to_string(saved.size()) + " bytes, expected 12");
            continue;
        }
        for (int i = 0; i < 3; ++i)
            if (chunkValue(saved, i) != original->getParameter(i))
                why.add(tag + ": chunk value " + std::to_string(i) + " is not the parameter's value");
        if (original->getChunk(!preset) != saved) why.add(tag + ": program and bank chunks differ");

        // Randomise, restore, save again.
        const float before[3] = {original->getParameter(0), original->getParameter(1), original->getParameter(2)};
        // New values are needed before restoring: if the old ones stayed, a setChunk that did
        // nothing would pass the comparison with before.
        for (VstInt32 i = 0; i < 3; ++i) original->setParameter(i, static_cast<float>(noise.uniform01()));
        const VstIntPtr answer = original->setChunk(saved.data(), static_cast<VstIntPtr>(saved.size()), preset);
        if (answer != 0) why.add(tag + ": effSetChunk answered " + std::to_string(answer));
        for (VstInt32 i = 0; i < 3; ++i)
            if (original->getParameter(i) != before[i]) why.add(tag + ": parameter " + std::to_string(i) + " not restored");
        const std::vector<unsigned char> again = original->getChunk(preset);
        if (again != saved) why.add(tag + ": the chunk saved after restoring differs from the first");

        // A fresh instance restoring the chunk renders like the original.
        auto fresh = createMatched(ctx.entry);
        if (!fresh) {
            why.add(tag + ": the entry answered null");
            break;
        }
        startInstance(*fresh, 44100.0f, 512);
        // Restored with the opposite flag to the one it was saved with, so a chunk saved as one
        // kind must also load as the other. In round 2 it is saved with true and restored here
        // with false.
        fresh->setChunk(saved.data(), static_cast<VstIntPtr>(saved.size()), !preset);
        if (fresh->getChunk() != saved) why.add(tag + ": a fresh instance's chunk after restoring differs");
        for (VstInt32 i = 0; i < 3; ++i) {
            const std::string a = original->text(effGetParamDisplay, i, kVstMaxParamStrLen);
            const std::string b = fresh->text(effGetParamDisplay, i, kVstMaxParamStrLen);
            if (a != b) why.add(tag + ": display " + std::to_string(i) + " \"" + a + "\" vs \"" + b + "\"");
        }
        // This function has processed no audio with either instance until now, so a difference
        // points to something the chunk did not carry over. The input seed changes with the round.
        if (useDouble)
            renderBoth<double>(*original, *fresh, 300 + round, why, tag.c_str());
        else
            renderBoth<float>(*original, *fresh, 300 + round, why, tag.c_str());
    }
    ctx.report.verdict("state", why.list(), "20 rounds: save, randomise, restore, save; fresh instance renders alike");
}

}  // namespace halvenor::validate
