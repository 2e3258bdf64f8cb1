#include "dither.h"

#include <cmath>

namespace halvenor::render {

Quantizer::Quantizer(const Quantization& q)
    : bits_(q.bits),
      dither_(q.dither),
      // splitmix64 from the seed: distinct seeds give unrelated sequences, and 0 works too.
      state_(uint64_t{q.seed} * 0x9e3779b97f4a7c15u + 0x632be59bd9b4e019u),
      scale_(std::ldexp(1.0, q.bits - 1)),
      lowest_(-std::ldexp(1.0, q.bits - 1)),
      highest_(std::ldexp(1.0, q.bits - 1) - 1.0) {}

uint64_t Quantizer::next() {
    state_ += 0x9e3779b97f4a7c15u;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

double Quantizer::nextDither() {
    // 53-bit uniform values; their difference is exact in a double.
    const double a = std::ldexp(static_cast<double>(next() >> 11), -53);
    const double b = std::ldexp(static_cast<double>(next() >> 11), -53);
    return a - b;
}

int32_t Quantizer::operator()(double sample) {
    const double noise = dither_ ? nextDither() : 0.0;
    double steps = 0.0;
    if (std::isnan(sample)) {
        steps = 0.0;
    } else if (std::isinf(sample)) {
        steps = sample > 0 ? highest_ : lowest_;
    } else {
        const double scaled = sample * scale_;
        // Far beyond full scale the noise does not matter; keeps the sum finite.
        steps = scaled >= highest_ + 2.0 ? highest_ : scaled <= lowest_ - 2.0 ? lowest_
                                                                             : std::round(scaled + noise);
        if (steps > highest_) steps = highest_;
        if (steps < lowest_) steps = lowest_;
    }
    return static_cast<int32_t>(static_cast<int64_t>(steps) * (int64_t{1} << (32 - bits_)));
}

}  // namespace halvenor::render
