// Audio files through libsndfile: an input opened for reading, and an output that is written
// to a temporary file beside its destination and renamed into place only when complete, so a
// failed or interrupted render never leaves a partial file or touches an existing one.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace halvenor::render {

// A failure to report to the user; the message says what went wrong and with which file.
class RenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class InputFile {
public:
    explicit InputFile(const std::string& path);  // throws RenderError
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& path() const { return path_; }
    int channels() const { return info_.channels; }
    int sampleRate() const { return info_.samplerate; }
    int64_t frames() const { return info_.frames; }  // as the file's header says

    // Reads up to frames interleaved frames, fewer only at the end of the data; throws on a
    // read error.
    int64_t read(float* interleaved, int64_t frames);
    int64_t read(double* interleaved, int64_t frames);

private:
    template <class Sample>
    int64_t readFrames(Sample* interleaved, int64_t frames);

    std::string path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
};

class OutputFile {
public:
    // format: a libsndfile major format | sample format. Creates the temporary file at once,
    // so an unwritable folder is reported before any work is done. Throws RenderError.
    OutputFile(const std::string& path, int format, int channels, int sampleRate);
    ~OutputFile();  // removes the temporary unless commit() succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const float* interleaved, int64_t frames);
    void write(const double* interleaved, int64_t frames);

    // Finishes the file, flushes it to disk and renames it to the destination.
    void commit();

    const std::string& path() const { return path_; }

private:
    template <class Sample>
    void writeFrames(const Sample* interleaved, int64_t frames);
    void discard();

    std::string path_;
    std::string tempPath_;
    int fd_ = -1;
    SNDFILE* file_ = nullptr;
    bool committed_ = false;
};

// Removes the pending temporary file (if any) when the process is stopped by SIGINT, SIGTERM,
// SIGHUP or SIGPIPE, then lets the signal take its usual effect.
void installCleanupOnSignals();

}  // namespace halvenor::render
