// Audio files through libsndfile: an input opened for reading and checked against its own
// header, and an output that is written to a temporary file beside its destination and renamed
// into place only when complete, so a failed or interrupted render never leaves a partial file
// or touches an existing one. Outputs that are FIFOs, devices or standard output are written
// in place instead (see destination.h).
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "destination.h"
#include "dither.h"
#include "samples.h"
#include "temp_files.h"

namespace halvenor::render {

// What an input file carries besides its audio and an output can keep: the broadcast
// extension (bext), cue points, the sampler/instrument data (smpl, AIFF's INST), the text
// fields (WAV LIST/INFO, AIFF's NAME/AUTH/(c)/ANNO, FLAC and Ogg comments) and the iXML,
// axml and XMP (_PMX) chunks. Timing data stays valid since the output has the input's
// frames at the same places (a tail only adds frames at the end).
struct Metadata {
    std::vector<char> broadcast;  // an SF_BROADCAST_INFO_VAR, empty when there is none
    std::vector<char> cues;       // an SF_CUES_VAR: the count, then the points
    std::vector<char> instrument; // an SF_INSTRUMENT
    std::vector<std::pair<int, std::string>> strings;         // SF_STR_* and the text
    std::vector<std::pair<std::string, std::string>> chunks;  // id and contents
    bool empty() const {
        return broadcast.empty() && cues.empty() && instrument.empty() && strings.empty() && chunks.empty();
    }
};

// How an output is written besides its format: integer samples dithered or not, from which
// seed, and the metadata to keep.
struct OutputOptions {
    bool dither = true;  // TPDF dither for 16- and 24-bit integer output
    uint32_t ditherSeed = kDefaultDitherSeed;
    const Metadata* metadata = nullptr;
};

class InputFile : public SampleSource {
public:
    // Opens the file and checks it: a sample rate libsndfile cannot take is explained from the
    // header; the frames the header declares must all be there; a file with no audio, or
    // whose last declared frame cannot be read, is refused. Throws RenderError.
    explicit InputFile(const std::string& path);
    ~InputFile() override;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& name() const override { return path_; }
    int channels() const override { return info_.channels; }
    int sampleRate() const override { return info_.samplerate; }
    int64_t frames() const override { return frames_; }
    int format() const { return info_.format; }  // libsndfile major type | subtype
    // The metadata the file carries (read once, when it was opened).
    const Metadata& metadata() const { return metadata_; }

    int64_t read(float* interleaved, int64_t frames) override;
    int64_t read(double* interleaved, int64_t frames) override;

private:
    template <class Sample>
    int64_t readFrames(Sample* interleaved, int64_t frames);
    void open();
    void close();
    int64_t countFrames();
    void checkAgainstHeader();
    void checkReaderLog();
    void checkLastFrame();
    void readMetadata();
    void readAiffMarkers();

    std::string path_;
    Metadata metadata_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    int64_t frames_ = 0;
};

class OutputFile : public SampleSink {
public:
    // format: a libsndfile major format | sample format. Creates the temporary file (or opens
    // the stream) at once, so an unwritable folder is reported before any work is done.
    // Throws RenderError.
    OutputFile(const Destination& destination, int format, int channels, int sampleRate,
               const OutputOptions& options = {});
    ~OutputFile() override;  // removes the temporary unless commit() succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Integer output: samples are scaled (+-1.0 full scale), dithered at 16 and 24 bits
    // unless the options say not to, rounded to the nearest step and clipped (see
    // Quantizer); a NaN sample is written as 0, an infinite one as full scale. Lossy output
    // (Ogg Vorbis, Opus) gets NaN as 0 and the infinities as +-1.0, the rest as it is. Float
    // output: every sample as it is. Either way the samples that were not finite are counted.
    void write(const float* interleaved, int64_t frames) override;
    void write(const double* interleaved, int64_t frames) override;

    // Finishes the file, checks that it reads back with the rate, channels and frames written,
    // flushes it to disk and renames it to the destination.
    void commit();

    const std::string& path() const { return destination_.name; }
    bool integer() const { return integer_; }
    // Whether samples that are not finite are replaced (integer and lossy output).
    bool replacesNonFinite() const { return integer_ || lossy_; }
    // Metadata fields of the input that the finished file does not hold, its type having no
    // place for them (known after commit, for a warning; streams are not read back).
    const std::vector<std::string>& metadataDropped() const { return dropped_; }
    int64_t nonFiniteSamples() const { return nonFinite_; }

    // The bytes libsndfile writes through: the file descriptor; for a stream (which cannot
    // go back) the bytes sent and the position the encoder believes it is at; the error of
    // the last failed write.
    // Ogg output goes through a page buffer that gives every page the same stream serial
    // number (libsndfile draws one from the clock), so the same render gives the same bytes.
    struct Channel {
        int fd = -1;
        bool stream = false;
        int64_t position = 0;
        int64_t sent = 0;
        int error = 0;
        bool ogg = false;
        std::string pages;  // Ogg bytes not yet a whole page
    };

private:
    template <class Sample>
    void writeFrames(const Sample* interleaved, int64_t frames);
    void applyMetadata(const Metadata& metadata);
    std::string failure() const;
    void verifyWritten();
    void discard();

    Destination destination_;
    int format_ = 0;
    int channels_ = 0;
    int sampleRate_ = 0;
    int64_t framesWritten_ = 0;
    bool integer_ = false;
    bool lossy_ = false;
    Quantizer quantizer_{Quantization{}};
    std::vector<int32_t> integers_;
    std::vector<std::string> dropped_;
    const Metadata* metadata_ = nullptr;
    TemporaryFile temporary_;
    Channel channel_;
    SNDFILE* file_ = nullptr;
    bool committed_ = false;
    int64_t nonFinite_ = 0;
    std::vector<float> cleanFloat_;
    std::vector<double> cleanDouble_;
};

// Gives a finished float WAV file's 16-byte fmt chunk the size field (cbSize, 0) that every
// format but integer PCM must have, so that readers take it without a warning. libsndfile
// leaves it out; the two bytes come from the PAD chunk it writes after the fmt and fact
// chunks, so nothing else in the file moves. Returns false if the file cannot be read or
// written; a file of another layout is left as it is.
bool completeFloatFmtChunk(int fd);

// Sets the PEAK chunk's time stamp of a finished WAV, RF64 or AIFF file to zero, so that the
// same render gives the same bytes (libsndfile writes the chunk into RF64 float files even
// when asked not to). Returns false if the file cannot be read or written.
bool clearPeakTimeStamp(int fd);

}  // namespace halvenor::render
