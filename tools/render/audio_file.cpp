#include "audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

namespace halvenor::render {

namespace {

// The temporary file being written, for the signal handler. Only one output is open at a time.
char pendingTemp[4096];
volatile sig_atomic_t havePendingTemp = 0;

void setPendingTemp(const std::string& path) {
    havePendingTemp = 0;
    if (path.size() < sizeof pendingTemp) {
        std::memcpy(pendingTemp, path.c_str(), path.size() + 1);
        havePendingTemp = 1;
    }
}

void clearPendingTemp() { havePendingTemp = 0; }

extern "C" void removePendingAndReraise(int signal) {
    if (havePendingTemp) unlink(pendingTemp);  // async-signal-safe
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string systemError() { return std::strerror(errno); }

std::string sndfileError(SNDFILE* file) { return sf_strerror(file); }

sf_count_t readInterleaved(SNDFILE* f, float* p, sf_count_t n) { return sf_readf_float(f, p, n); }
sf_count_t readInterleaved(SNDFILE* f, double* p, sf_count_t n) { return sf_readf_double(f, p, n); }
sf_count_t writeInterleaved(SNDFILE* f, const float* p, sf_count_t n) {
    return sf_writef_float(f, p, n);
}
sf_count_t writeInterleaved(SNDFILE* f, const double* p, sf_count_t n) {
    return sf_writef_double(f, p, n);
}

}  // namespace

void installCleanupOnSignals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, removePendingAndReraise);
}

InputFile::InputFile(const std::string& path) : path_(path) {
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (file_ == nullptr) {
        throw RenderError("cannot read '" + path + "': " + sndfileError(nullptr));
    }
}

InputFile::~InputFile() {
    if (file_ != nullptr) sf_close(file_);
}

template <class Sample>
int64_t InputFile::readFrames(Sample* interleaved, int64_t frames) {
    int64_t done = 0;
    while (done < frames) {
        const sf_count_t got = readInterleaved(file_, interleaved + done * info_.channels,
                                               frames - done);
        if (got <= 0) break;
        done += got;
    }
    if (sf_error(file_) != SF_ERR_NO_ERROR) {
        throw RenderError("error reading '" + path_ + "': " + sndfileError(file_));
    }
    return done;
}

int64_t InputFile::read(float* interleaved, int64_t frames) { return readFrames(interleaved, frames); }
int64_t InputFile::read(double* interleaved, int64_t frames) {
    return readFrames(interleaved, frames);
}

OutputFile::OutputFile(const std::string& path, int format, int channels, int sampleRate)
    : path_(path) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    if (target.filename().empty()) throw RenderError("output '" + path + "' names no file");
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info)) {
        throw RenderError("cannot write '" + path + "': the file type does not hold this format");
    }

    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) throw RenderError("cannot write '" + path + "': " + systemError());
    tempPath_ = name.data();
    setPendingTemp(tempPath_);

    // mkstemp creates the file private to its owner; give it the permissions a plainly
    // created file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);

    file_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr) {
        const std::string why = sndfileError(nullptr);
        discard();
        throw RenderError("cannot write '" + path + "': " + why);
    }
    // Float samples into a float file go out exactly as computed: libsndfile scales only
    // when converting to integers. There, +-1.0 is full scale, and samples beyond it are
    // clipped to the largest integer instead of wrapping around.
    const int subtype = format & SF_FORMAT_SUBMASK;
    const bool integer = subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE;
    sf_command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    sf_command(file_, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    sf_command(file_, SFC_SET_CLIPPING, nullptr, integer ? SF_TRUE : SF_FALSE);
}

OutputFile::~OutputFile() {
    if (!committed_) discard();
}

void OutputFile::discard() {
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    clearPendingTemp();
}

template <class Sample>
void OutputFile::writeFrames(const Sample* interleaved, int64_t frames) {
    if (writeInterleaved(file_, interleaved, frames) != frames) {
        throw RenderError("error writing '" + path_ + "': " + sndfileError(file_));
    }
}

void OutputFile::write(const float* interleaved, int64_t frames) { writeFrames(interleaved, frames); }
void OutputFile::write(const double* interleaved, int64_t frames) {
    writeFrames(interleaved, frames);
}

void OutputFile::commit() {
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != SF_ERR_NO_ERROR) {
        throw RenderError("error writing '" + path_ + "': " + sf_error_number(closed));
    }
    const bool synced = fsync(fd_) == 0;
    const bool flushed = close(fd_) == 0 && synced;
    fd_ = -1;
    if (!flushed) throw RenderError("error writing '" + path_ + "': " + systemError());
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        throw RenderError("cannot write '" + path_ + "': " + systemError());
    }
    tempPath_.clear();
    clearPendingTemp();
    committed_ = true;
}

}  // namespace halvenor::render
