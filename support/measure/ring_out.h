// Measures how long the effect rings on: the impulse response of the wet path, taken as the
// difference of two identical instances of which only one is given a unit impulse (both get the
// same noise, so the difference is the network's response alone), and from it the frame from
// which the summed magnitude of the rest of the response stays below a threshold. That sum
// bounds what any input of peak 1.0 that ended before can still add to the output.
#pragma once

#include <cstdint>

namespace halvenor::tail_model {

struct RingOutCase {
    float select;
    float reso;
    float depth;
    float sampleRate;
};

// The first frame (counted from the impulse) from which the summed magnitude of the rest of the
// response stays below each of thresholds[0..count-1] (written to frames[]). maxFrames bounds
// the run; a threshold not reached by then gives -1.
void measureRingOut(const RingOutCase& c, const double* thresholds, int count, int64_t* frames,
                    int64_t maxFrames = 40000000);

}  // namespace halvenor::tail_model
