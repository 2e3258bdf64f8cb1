#include "render_file.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace halvenor::render {

namespace {

constexpr double kMaxExactFrames = 9007199254740992.0;  // 2^53

int64_t tailFramesOf(const InputFile& in, const RenderSettings& settings) {
    const auto frames = tailFramesFor(settings.tailSeconds, in.sampleRate());
    if (!frames) throw RenderError("--tail is too long for '" + in.path() + "'");
    return *frames;
}

template <class Sample>
void renderAs(InputFile& in, OutputFile& out, const RenderSettings& settings,
              const ProgressFn& progress) {
    const int channels = in.channels();
    const int64_t tail = tailFramesOf(in, settings);
    const int64_t expected = std::max<int64_t>(in.frames(), 0) + tail;
    // One block's worth of buffers, no larger than the whole rendering needs.
    const int64_t capacity = std::max<int64_t>(1, std::min<int64_t>(settings.blockSize, expected));

    std::vector<Sample> interleavedIn(static_cast<size_t>(capacity * channels));
    std::vector<Sample> left(static_cast<size_t>(capacity));
    std::vector<Sample> right(channels == 2 ? static_cast<size_t>(capacity) : 0);
    std::vector<Sample> outLeft(static_cast<size_t>(capacity));
    std::vector<Sample> outRight(static_cast<size_t>(capacity));
    std::vector<Sample> interleavedOut(static_cast<size_t>(capacity * 2));

    Renderer renderer(static_cast<float>(in.sampleRate()), settings.controls, settings.seeds,
                      settings.blockSize);
    const Sample* inRight = channels == 2 ? right.data() : left.data();

    int64_t done = 0;
    int64_t tailLeft = tail;
    bool inputEnded = false;
    for (;;) {
        int64_t n = 0;
        if (!inputEnded) {
            n = in.read(interleavedIn.data(), capacity);
            inputEnded = n < capacity;
            for (int64_t i = 0; i < n; ++i) {
                left[i] = interleavedIn[i * channels];
                if (channels == 2) right[i] = interleavedIn[i * 2 + 1];
            }
        }
        // The tail continues right after the input's last frame, in the same block.
        const int64_t silence = std::min(capacity - n, tailLeft);
        std::fill(left.begin() + n, left.begin() + n + silence, Sample(0));
        if (channels == 2) std::fill(right.begin() + n, right.begin() + n + silence, Sample(0));
        tailLeft -= silence;
        n += silence;
        if (n == 0) break;

        renderer.process(left.data(), inRight, outLeft.data(), outRight.data(), n);
        for (int64_t i = 0; i < n; ++i) {
            interleavedOut[i * 2] = outLeft[i];
            interleavedOut[i * 2 + 1] = outRight[i];
        }
        out.write(interleavedOut.data(), n);
        done += n;
        if (progress) progress(done);
        if (n < capacity) break;
    }
}

}  // namespace

std::optional<int64_t> tailFramesFor(double seconds, int sampleRate) {
    const double frames = std::round(seconds * static_cast<double>(sampleRate));
    if (!(frames >= 0.0 && frames <= kMaxExactFrames)) return std::nullopt;
    return static_cast<int64_t>(frames);
}

int64_t renderedFrames(const InputFile& in, const RenderSettings& settings) {
    return std::max<int64_t>(in.frames(), 0) + tailFramesOf(in, settings);
}

void renderFile(InputFile& in, OutputFile& out, const RenderSettings& settings,
                const ProgressFn& progress) {
    if (in.channels() < 1 || in.channels() > 2) {
        throw RenderError("'" + in.path() + "' has " + std::to_string(in.channels()) +
                          " channels; only mono and stereo input can be rendered");
    }
    if (settings.doublePath) {
        renderAs<double>(in, out, settings, progress);
    } else {
        renderAs<float>(in, out, settings, progress);
    }
}

}  // namespace halvenor::render
