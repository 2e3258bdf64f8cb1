// Float samples to integers for integer output: scaled so that +-1.0 is full scale, with
// optional TPDF dither, rounded to the nearest step (halves away from zero) and limited to
// the integer's range. Every integer file type gets the same integers from the same samples.
#pragma once

#include <cstdint>

namespace halvenor::render {

// The dither generator's state when --dither-seed is not given.
constexpr uint32_t kDefaultDitherSeed = 1;

struct Quantization {
    int bits = 16;          // 16, 24 or 32
    bool dither = true;     // TPDF dither of one step either side, before rounding
    uint32_t seed = kDefaultDitherSeed;
};

class Quantizer {
public:
    explicit Quantizer(const Quantization& q);

    // One sample (in the order they go into the file: interleaved frames). The result is the
    // integer placed in the top bits of 32 (a 16-bit value v is v * 65536), as libsndfile's
    // integer writing takes it. NaN gives 0 and the infinities full scale, without dither.
    // The generator advances by one step per sample whatever the sample is, so the noise a
    // sample gets depends only on its place in the file.
    int32_t operator()(double sample);

    // The dither added to the next sample, in steps: the difference of two independent
    // uniform values in [0, 1), so triangular over (-1, 1). Advances the generator.
    double nextDither();

private:
    uint64_t next();

    int bits_;
    bool dither_;
    uint64_t state_;
    double scale_;  // 2^(bits - 1)
    double lowest_;
    double highest_;
};

}  // namespace halvenor::render
