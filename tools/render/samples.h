// Where the renderer's samples come from and go to: interleaved frames read from an input
// file or a generated signal, and written to an output file or a test's buffer.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace halvenor::render {

// A failure to report to the user; the message says what went wrong and with which file.
class RenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SampleSource {
public:
    virtual ~SampleSource() = default;
    virtual const std::string& name() const = 0;  // for messages
    virtual int channels() const = 0;
    virtual int sampleRate() const = 0;
    // The frames the source declares (a file: as its header says, checked against what the
    // file holds when it was opened).
    virtual int64_t frames() const = 0;
    // Reads up to frames interleaved frames, fewer only at the end; throws RenderError on a
    // read error.
    virtual int64_t read(float* interleaved, int64_t frames) = 0;
    virtual int64_t read(double* interleaved, int64_t frames) = 0;
};

class SampleSink {
public:
    virtual ~SampleSink() = default;
    // Writes interleaved frames; throws RenderError on a write error.
    virtual void write(const float* interleaved, int64_t frames) = 0;
    virtual void write(const double* interleaved, int64_t frames) = 0;
};

}  // namespace halvenor::render
