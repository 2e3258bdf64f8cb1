/*
 * Renders a source into a sink: renderFile checks the source and picks the sample type, then
 * renderAs loops over read, split into channels, process, interleave and write. The planned length
 * from renderedFrames and the tail actually written both come from tailFramesOf, so they agree.
 */
#include "render_file.h"
#include "quoted.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace halvenor::render {

namespace {

constexpr double kMaxExactFrames = 9007199254740992.0;  // 2^53

int64_t tailFramesOf(const SampleSource& source, const RenderSettings& settings) {
    const auto frames = tailFramesFor(settings.tailSeconds, source.sampleRate());
    if (!frames) throw RenderError("--tail is too long for " + quotedName(source.name()));
    return *frames;
}

template <class Sample>
void renderAs(SampleSource& source, SampleSink& sink, const RenderSettings& settings,
              const ProgressFn& progress) {
    const int channels = source.channels();
    const int64_t declared = source.frames();
    const int64_t tail = tailFramesOf(source, settings);
    // One block's worth of buffers, no larger than the whole rendering needs: --block is
    // capped (kMaxBlockSize), so memory stays bounded however long the input is.
    const int64_t capacity = std::max<int64_t>(1, std::min<int64_t>(settings.blockSize, declared + tail));

    // Output is stereo even for mono input, so interleavedOut has two samples a frame while
    // interleavedIn follows the source's channel count.
    std::vector<Sample> interleavedIn(static_cast<size_t>(capacity * channels));
    std::vector<Sample> left(static_cast<size_t>(capacity));
    std::vector<Sample> right(channels == 2 ? static_cast<size_t>(capacity) : 0);
    std::vector<Sample> outLeft(static_cast<size_t>(capacity));
    std::vector<Sample> outRight(static_cast<size_t>(capacity));
    std::vector<Sample> interleavedOut(static_cast<size_t>(capacity * 2));

    Renderer renderer(static_cast<float>(source.sampleRate()), settings.controls, settings.seeds,
                      settings.blockSize);
    // Mono leaves right empty and passes the left buffer for both inputs.
    const Sample* inRight = channels == 2 ? right.data() : left.data();

    int64_t read = 0;
    int64_t done = 0;
    int64_t tailLeft = tail;
    for (;;) {
        // Never more than the source declares, so the output has exactly the length that was
        // planned for (and checked against the output type's limits).
        const int64_t want = std::min(capacity, declared - read);
        int64_t n = 0;
        if (want > 0) {
            n = source.read(interleavedIn.data(), want);
            read += n;
            // A short read is an error here because want never exceeds the declared frames still
            // unread.
            if (n < want) {
                throw RenderError(quotedName(source.name()) + " ended after " + std::to_string(read) +
                                  " frames, but its header declares " + std::to_string(declared) +
                                  "; the file may be truncated or its header wrong");
            }
            for (int64_t i = 0; i < n; ++i) {
                left[i] = interleavedIn[i * channels];
                if (channels == 2) right[i] = interleavedIn[i * 2 + 1];
            }
        }
        // The tail continues right after the input's last frame, in the same block.
        const int64_t silence = std::min(capacity - n, tailLeft);
        // The buffers still hold the previous block's samples, so the silence must be written out.
        // With a capacity of 512, 700 input frames and a tail of 100 run as 512, then 188 + 100 =
        // 288.
        std::fill(left.begin() + n, left.begin() + n + silence, Sample(0));
        if (channels == 2) std::fill(right.begin() + n, right.begin() + n + silence, Sample(0));
        tailLeft -= silence;
        n += silence;
        // Happens when the total length is an exact multiple of capacity: the last full block
        // could not show that nothing was left.
        if (n == 0) break;

        renderer.process(left.data(), inRight, outLeft.data(), outRight.data(), n);
        for (int64_t i = 0; i < n; ++i) {
            interleavedOut[i * 2] = outLeft[i];
            interleavedOut[i * 2 + 1] = outRight[i];
        }
        sink.write(interleavedOut.data(), n);
        done += n;
        if (progress) progress(done);
        // A block falls short only once both the input and the tail are used up, so another pass
        // would find nothing.
        if (n < capacity) break;
    }
}

}  // namespace

std::optional<int64_t> tailFramesFor(double seconds, int sampleRate) {
    const double frames = std::round(seconds * static_cast<double>(sampleRate));
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // test must come before the cast, which is undefined for values int64_t cannot hold. Half a
    // second at 44100 Hz gives 22050.
    if (!(frames >= 0.0 && frames <= kMaxExactFrames)) return std::nullopt;
    return static_cast<int64_t>(frames);
}

int64_t renderedFrames(const SampleSource& source, const RenderSettings& settings) {
    // A negative frame count is taken as 0 here, while renderFile refuses such a source.
    return std::max<int64_t>(source.frames(), 0) + tailFramesOf(source, settings);
}

void renderFile(SampleSource& source, SampleSink& sink, const RenderSettings& settings,
                const ProgressFn& progress) {
    // renderAs relies on these checks: it treats any channel count other than 2 as mono and sizes
    // its buffers from a positive frame count.
    if (source.channels() < 1 || source.channels() > 2) {
        throw RenderError(quotedName(source.name()) + " has " + std::to_string(source.channels()) +
                          " channels; only mono and stereo input can be rendered");
    }
    if (source.frames() <= 0) throw RenderError(quotedName(source.name()) + " holds no audio");
    // The sample type chosen here selects the matching read, process and write overloads, so
    // samples keep one width from source to sink.
    if (settings.doublePath) {
        renderAs<double>(source, sink, settings, progress);
    } else {
        renderAs<float>(source, sink, settings, progress);
    }
}

}  // namespace halvenor::render
