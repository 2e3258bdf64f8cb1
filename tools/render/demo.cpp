#include "demo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace halvenor::render {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Small xorshift generator of its own, so the demo does not depend on the C library's rand.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    double next() {  // uniform in [-1, 1)
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

private:
    uint32_t state_;
};

enum class Where { kBoth, kLeft, kRight };

enum class Kind {
    kClick,  // one sample
    kBurst,  // noise with an exponential decay
    kPluck,  // a decaying sine with a short noise attack
};

struct Event {
    double start;      // seconds
    Kind kind;
    Where where;
    double level;      // peak amplitude
    double length;     // seconds (decay time constant for bursts and plucks)
    double frequency;  // plucks only, Hz
};

// Everything has faded by 4.2 s; the rest is silence for the resonance to ring out in.
// Left and right get their own noise in bursts that reach both, so the image stays wide.
constexpr Event kEvents[] = {
    {0.10, Kind::kClick, Where::kBoth, 0.8, 0.0, 0.0},
    {0.50, Kind::kBurst, Where::kLeft, 0.5, 0.03, 0.0},
    {0.90, Kind::kBurst, Where::kRight, 0.5, 0.03, 0.0},
    {1.30, Kind::kClick, Where::kBoth, 0.05, 0.0, 0.0},
    {1.60, Kind::kClick, Where::kLeft, 0.7, 0.0, 0.0},
    {1.85, Kind::kClick, Where::kRight, 0.7, 0.0, 0.0},
    {2.20, Kind::kPluck, Where::kLeft, 0.4, 0.15, 196.0},
    {2.60, Kind::kPluck, Where::kRight, 0.4, 0.15, 293.66},
    {3.00, Kind::kBurst, Where::kBoth, 0.4, 0.10, 0.0},
    {3.60, Kind::kBurst, Where::kLeft, 0.04, 0.05, 0.0},
    {3.80, Kind::kPluck, Where::kBoth, 0.05, 0.05, 440.0},
};

void addEvent(const Event& e, StereoSignal& s, Noise& noise) {
    const auto frames = static_cast<int64_t>(s.left.size());
    const auto first = static_cast<int64_t>(e.start * kDemoSampleRate);
    const bool toLeft = e.where != Where::kRight;
    const bool toRight = e.where != Where::kLeft;
    if (e.kind == Kind::kClick) {
        if (toLeft) s.left[first] += static_cast<float>(e.level);
        if (toRight) s.right[first] += static_cast<float>(e.level);
        return;
    }
    // Bursts and plucks run for eight time constants (down by about 70 dB).
    const auto count = static_cast<int64_t>(8.0 * e.length * kDemoSampleRate);
    for (int64_t i = 0; i < count && first + i < frames; ++i) {
        const double t = static_cast<double>(i) / kDemoSampleRate;
        const double envelope = e.level * std::exp(-t / e.length);
        double left = 0.0;
        double right = 0.0;
        if (e.kind == Kind::kBurst) {
            left = noise.next();
            right = noise.next();
        } else {
            const double attack = std::exp(-t / 0.004);
            const double tone = std::sin(2.0 * kPi * e.frequency * t);
            left = tone + 0.5 * attack * noise.next();
            right = left;
        }
        if (toLeft) s.left[first + i] += static_cast<float>(envelope * left);
        if (toRight) s.right[first + i] += static_cast<float>(envelope * right);
    }
}

}  // namespace

StereoSignal makeDemoSignal() {
    const auto frames = static_cast<size_t>(kDemoSeconds * kDemoSampleRate);
    StereoSignal s{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    Noise noise(0x2545F491u);
    for (const Event& e : kEvents) addEvent(e, s, noise);
    return s;
}

DemoSource::DemoSource() : signal_(makeDemoSignal()) {}

template <class Sample>
int64_t DemoSource::readAs(Sample* interleaved, int64_t frames) {
    const int64_t n = std::min(frames, this->frames() - position_);
    for (int64_t i = 0; i < n; ++i) {
        interleaved[i * 2] = static_cast<Sample>(signal_.left[static_cast<size_t>(position_ + i)]);
        interleaved[i * 2 + 1] = static_cast<Sample>(signal_.right[static_cast<size_t>(position_ + i)]);
    }
    position_ += n;
    return n;
}

int64_t DemoSource::read(float* interleaved, int64_t frames) { return readAs(interleaved, frames); }
int64_t DemoSource::read(double* interleaved, int64_t frames) { return readAs(interleaved, frames); }

}  // namespace halvenor::render
