#include "render_file.h"

#include <algorithm>
#include <vector>

namespace halvenor::render {

namespace {

template <class Sample>
void renderAs(InputFile& in, OutputFile& out, const RenderSettings& settings,
              const ProgressFn& progress) {
    const int channels = in.channels();
    const int64_t expected = std::max<int64_t>(in.frames(), 0);
    // One block's worth of buffers, no larger than the whole file needs.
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
    for (;;) {
        const int64_t n = in.read(interleavedIn.data(), capacity);
        if (n == 0) break;
        for (int64_t i = 0; i < n; ++i) {
            left[i] = interleavedIn[i * channels];
            if (channels == 2) right[i] = interleavedIn[i * 2 + 1];
        }
        renderer.process(left.data(), inRight, outLeft.data(), outRight.data(), n);
        for (int64_t i = 0; i < n; ++i) {
            interleavedOut[i * 2] = outLeft[i];
            interleavedOut[i * 2 + 1] = outRight[i];
        }
        out.write(interleavedOut.data(), n);
        done += n;
        if (progress) progress(done, std::max(expected, done));
        if (n < capacity) break;
    }
}

}  // namespace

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
