// The values derived from the sample rate at the top of a block.
#include <cmath>

#include "resonator.h"

namespace halvenor {

RateSetup makeRateSetup(float sampleRate) {
    RateSetup r;
    r.rateScale = static_cast<double>(sampleRate) * kInverse44100;
    // fmax/fmin return the other operand for a NaN, so a NaN or negative rate lands on
    // 0.0001 and a zero rate (1/0 = inf) on 1.0: rateMultiple always lies in 1..10000.
    const double period = std::fmin(std::fmax(1.0 / r.rateScale, 0.0001), 1.0);
    r.rateMultiple = truncateToInt32(1.0 / period);
    r.phaseIncrement = 1.0 / r.rateMultiple;
    r.interpScale = 1.0 - (r.rateMultiple / (r.rateMultiple + 1.0)) * r.phaseIncrement;
    return r;
}

BlockSetup makeBlockSetup(float sampleRate, float paramReso, float paramDepth) {
    return makeBlockSetup(makeRateSetup(sampleRate), paramReso, paramDepth);
}

}  // namespace halvenor
