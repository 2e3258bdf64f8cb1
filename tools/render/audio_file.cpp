#include "audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <limits>
#include <sstream>

#include "declared_header.h"
#include "quoted.h"

namespace halvenor::render {

namespace {

// ---- libsndfile ------------------------------------------------------------------------------

// Room for the broadcast extension's coding history (free text; a few lines in practice).
constexpr int kCodingHistoryBytes = 16384;
// Chunks kept whole through libsndfile's chunk interface: iXML (production and scene data),
// axml and XMP (_PMX).
constexpr const char* kKeptChunks[] = {"iXML", "axml", "_PMX"};

std::string sndfileError(SNDFILE* file) { return sf_strerror(file); }

sf_count_t readInterleaved(SNDFILE* f, float* p, sf_count_t n) { return sf_readf_float(f, p, n); }
sf_count_t readInterleaved(SNDFILE* f, double* p, sf_count_t n) { return sf_readf_double(f, p, n); }
sf_count_t writeInterleaved(SNDFILE* f, const float* p, sf_count_t n) {
    return sf_writef_float(f, p, n);
}
sf_count_t writeInterleaved(SNDFILE* f, const double* p, sf_count_t n) {
    return sf_writef_double(f, p, n);
}

// Bytes per sample of the uncompressed subtypes, whose length follows from the data size.
int fixedSampleBytes(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;
    }
}

std::string rateText(double rate) {
    if (rate == std::floor(rate) && std::fabs(rate) < 1e18) {
        return std::to_string(static_cast<long long>(rate)) + " Hz";
    }
    return std::to_string(rate) + " Hz";
}

// Virtual I/O over OutputFile::Channel. A stream cannot go back: its length is the bytes
// sent. An encoder that goes back to complete a header it wrote earlier (the FLAC encoder
// fills in its STREAMINFO's frame count and checksum when it finishes) is let seek, but
// what it writes before the end of the stream is dropped: those bytes are gone already, and
// appending them would corrupt the stream. The header then keeps the values a streamed FLAC
// has: "unknown" length and no checksum.
using Channel = OutputFile::Channel;

sf_count_t channelLength(void* user) {
    auto* c = static_cast<Channel*>(user);
    if (c->ogg) return c->position;
    if (c->stream) return c->sent;
    struct stat st {};
    return fstat(c->fd, &st) == 0 ? st.st_size : -1;
}

sf_count_t channelSeek(sf_count_t offset, int whence, void* user) {
    auto* c = static_cast<Channel*>(user);
    if (c->ogg) {  // written straight through, never rewound
        const sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? c->position + offset : -1;
        if (target == c->position) return target;
        errno = ESPIPE;
        return -1;
    }
    if (!c->stream) return lseek(c->fd, offset, whence);
    const sf_count_t target = whence == SEEK_SET   ? offset
                              : whence == SEEK_CUR ? c->position + offset
                                                   : c->sent + offset;
    if (target < 0 || target > c->sent) {
        errno = ESPIPE;
        return -1;
    }
    c->position = target;
    return target;
}

sf_count_t channelRead(void* data, sf_count_t count, void* user) {
    auto* c = static_cast<Channel*>(user);
    if (c->stream) return 0;
    const ssize_t n = ::read(c->fd, data, static_cast<size_t>(count));
    return n < 0 ? 0 : n;
}

sf_count_t rawWrite(Channel* c, const void* data, sf_count_t count) {
    const auto* bytes = static_cast<const char*>(data);
    sf_count_t done = 0;
    if (c->stream && !c->ogg && c->position < c->sent) {
        // Behind the end of a stream: dropped (see above).
        done = std::min(count, c->sent - c->position);
        c->position += done;
    }
    while (done < count) {
        const ssize_t n = ::write(c->fd, bytes + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            c->error = errno;
            break;
        }
        done += n;
        if (!c->ogg) c->position += n;
        if (c->stream && !c->ogg) c->sent = c->position;
    }
    return done;
}

// Ogg pages: "OggS", version, flags, granule position (8 bytes), serial number (4), page
// number (4), checksum (4), segment count, segment table, body. The checksum is a CRC-32
// (polynomial 0x04c11db7, no reflection, initial 0) over the page with its checksum field 0.
constexpr uint32_t kOggSerial = 0x48616c76;

uint32_t oggCrc(const std::string& page) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (const char ch : page) crc = (crc << 8) ^ table[((crc >> 24) ^ static_cast<unsigned char>(ch)) & 0xff];
    return crc;
}

void putLe32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Sends every whole page in the buffer, with the fixed serial number; the rest waits. With
// all, whatever remains is sent as it is.
void sendOggPages(Channel* c, bool all) {
    size_t at = 0;
    for (;;) {
        const size_t left = c->pages.size() - at;
        if (left < 27 || c->pages.compare(at, 4, "OggS") != 0) break;
        const size_t segments = static_cast<unsigned char>(c->pages[at + 26]);
        if (left < 27 + segments) break;
        size_t body = 0;
        for (size_t k = 0; k < segments; ++k) body += static_cast<unsigned char>(c->pages[at + 27 + k]);
        const size_t size = 27 + segments + body;
        if (left < size) break;
        std::string page = c->pages.substr(at, size);
        putLe32(page, 14, kOggSerial);
        putLe32(page, 22, 0);
        putLe32(page, 22, oggCrc(page));
        if (rawWrite(c, page.data(), static_cast<sf_count_t>(page.size())) != static_cast<sf_count_t>(page.size())) {
            return;
        }
        at += size;
    }
    c->pages.erase(0, at);
    if (all && !c->pages.empty()) {
        rawWrite(c, c->pages.data(), static_cast<sf_count_t>(c->pages.size()));
        c->pages.clear();
    }
}

sf_count_t channelWrite(const void* data, sf_count_t count, void* user) {
    auto* c = static_cast<Channel*>(user);
    if (!c->ogg) return rawWrite(c, data, count);
    // Counted as written at once: libsndfile sees a plain stream.
    c->pages.append(static_cast<const char*>(data), static_cast<size_t>(count));
    c->position += count;
    sendOggPages(c, false);
    return c->error != 0 ? 0 : count;
}

sf_count_t channelTell(void* user) {
    auto* c = static_cast<Channel*>(user);
    return c->stream || c->ogg ? c->position : lseek(c->fd, 0, SEEK_CUR);
}

SF_VIRTUAL_IO channelIo = {channelLength, channelSeek, channelRead, channelWrite, channelTell};

// NaN as silence and the infinities as full scale, for the encoders of lossy output.
template <class Sample>
Sample cleanForInteger(Sample v) {
    if (std::isnan(v)) return Sample(0);
    if (std::isinf(v)) return v > 0 ? Sample(1) : Sample(-1);  // full scale once converted
    return v;
}

}  // namespace

// ---- input -----------------------------------------------------------------------------------

InputFile::InputFile(const std::string& path) : path_(path) {
    // The checks read the file more than once, which a pipe or a device cannot take.
    struct stat st {};
    if (path_ == "-") {
        throw RenderError("cannot read standard input ('-'): the input must be a file, since it "
                          "is checked before rendering; save it to a file first");
    }
    if (stat(path_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw RenderError("cannot read " + quotedName(path_) + ": it is a folder, not an audio file");
        if (!S_ISREG(st.st_mode)) {
            throw RenderError("cannot read " + quotedName(path_) + ": it is not a regular file (the input is "
                              "checked before rendering, which takes a file that can be read again)");
        }
        if (st.st_size == 0) throw RenderError("cannot read " + quotedName(path_) + ": the file is empty (0 bytes)");
    }
    open();
    if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) {
        // libsndfile takes the length from the last whole page and says nothing of the rest.
        if (const auto damage = oggChainDamage(path_)) {
            throw RenderError(quotedName(path_) + ": " + *damage + "; the file may be truncated");
        }
    }
    if (info_.samplerate < 1) {
        throw RenderError("cannot read " + quotedName(path_) + ": its header gives a sample rate of " +
                          std::to_string(info_.samplerate) + " Hz");
    }
    frames_ = info_.frames;
    if (frames_ < 0 || frames_ == SF_COUNT_MAX) {
        // The length is not in the header (a streamed FLAC, for one): count the frames.
        frames_ = countFrames();
        close();
        open();
    } else {
        checkAgainstHeader();
    }
    if (frames_ == 0) {
        const auto header = readDeclaredHeader(path_);
        std::string more;
        if (header && header->dataBytes == uint64_t{0} && header->bytesAfterDataStart.value_or(0) > 0) {
            more = " (its header declares 0 frames, but " + std::to_string(*header->bytesAfterDataStart) +
                   " bytes follow the start of its audio data; the writer may not have filled in the size)";
        }
        throw RenderError(quotedName(path_) + " holds no audio" + more);
    }
    checkLastFrame();
    readMetadata();
}

InputFile::~InputFile() { close(); }

void InputFile::readMetadata() {
    SF_BROADCAST_INFO_VAR(kCodingHistoryBytes) bext{};
    if (sf_command(file_, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE) {
        // Kept as long as its coding history (libsndfile reports no size for it when
        // reading, and takes no more than the text when writing).
        const size_t history = strnlen(bext.coding_history, sizeof bext.coding_history - 1);
        bext.coding_history_size = static_cast<uint32_t>(history);
        const auto* bytes = reinterpret_cast<const char*>(&bext);
        metadata_.broadcast.assign(bytes, bytes + offsetof(decltype(bext), coding_history) + history);
    }
    uint32_t cueCount = 0;
    if (sf_command(file_, SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount) == SF_TRUE && cueCount > 0) {
        std::vector<char> cues(sizeof(uint32_t) + static_cast<size_t>(cueCount) * sizeof(SF_CUE_POINT));
        if (sf_command(file_, SFC_GET_CUE, cues.data(), static_cast<int>(cues.size())) == SF_TRUE) {
            metadata_.cues = std::move(cues);
        }
    }
    if (metadata_.cues.empty() && (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF) readAiffMarkers();
    SF_INSTRUMENT instrument{};
    if (sf_command(file_, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
        const auto* bytes = reinterpret_cast<const char*>(&instrument);
        metadata_.instrument.assign(bytes, bytes + sizeof instrument);
    }
    for (int id = SF_STR_FIRST; id <= SF_STR_LAST; ++id) {
        const char* text = sf_get_string(file_, id);
        if (text != nullptr && *text != '\0') metadata_.strings.emplace_back(id, text);
    }
    for (const char* id : kKeptChunks) {
        SF_CHUNK_INFO info{};
        std::strncpy(info.id, id, sizeof info.id - 1);
        info.id_size = static_cast<unsigned>(std::strlen(id));
        for (SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file_, &info); it != nullptr; it = sf_next_chunk_iterator(it)) {
            SF_CHUNK_INFO chunk{};
            if (sf_get_chunk_size(it, &chunk) != SF_ERR_NO_ERROR || chunk.datalen == 0) continue;
            std::string data(chunk.datalen, '\0');
            chunk.data = data.data();
            if (sf_get_chunk_data(it, &chunk) != SF_ERR_NO_ERROR) continue;
            metadata_.chunks.emplace_back(id, std::move(data));
        }
    }
}

// libsndfile reads an AIFF's markers (MARK) only for its loops, not as cue points: they are
// read here. MARK: a 16-bit count, then per marker a 16-bit id, a 32-bit frame position and
// its name (a count byte and the text, padded to an even length), all big-endian.
void InputFile::readAiffMarkers() {
    SF_CHUNK_INFO info{};
    std::strncpy(info.id, "MARK", sizeof info.id - 1);
    info.id_size = 4;
    SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file_, &info);
    SF_CHUNK_INFO chunk{};
    if (it == nullptr || sf_get_chunk_size(it, &chunk) != SF_ERR_NO_ERROR || chunk.datalen < 2) return;
    std::string data(chunk.datalen, '\0');
    chunk.data = data.data();
    if (sf_get_chunk_data(it, &chunk) != SF_ERR_NO_ERROR) return;
    const auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(data[at])); };
    const size_t count = byte(0) << 8 | byte(1);
    std::vector<SF_CUE_POINT> points;
    for (size_t at = 2, k = 0; k < count && at + 7 <= data.size(); ++k) {
        SF_CUE_POINT point{};
        point.indx = static_cast<int32_t>(byte(at) << 8 | byte(at + 1));
        point.position = byte(at + 2) << 24 | byte(at + 3) << 16 | byte(at + 4) << 8 | byte(at + 5);
        point.sample_offset = point.position;
        point.fcc_chunk = 0x61746164;  // "data"
        const size_t length = byte(at + 6);
        if (at + 7 + length > data.size()) break;
        std::memcpy(point.name, data.data() + at + 7, std::min(length, sizeof point.name - 1));
        points.push_back(point);
        at += 7 + length + ((1 + length) & 1);
    }
    if (points.empty()) return;
    const uint32_t n = static_cast<uint32_t>(points.size());
    std::vector<char> cues(sizeof n + points.size() * sizeof(SF_CUE_POINT));
    std::memcpy(cues.data(), &n, sizeof n);
    std::memcpy(cues.data() + sizeof n, points.data(), points.size() * sizeof(SF_CUE_POINT));
    metadata_.cues = std::move(cues);
}

void InputFile::open() {
    info_ = SF_INFO{};
    file_ = sf_open(path_.c_str(), SFM_READ, &info_);
    if (file_ != nullptr) return;
    const std::string why = sndfileError(nullptr);
    // libsndfile takes sample rates from 1 to INT_MAX Hz and says little about others.
    const auto header = readDeclaredHeader(path_);
    if (header && header->sampleRate &&
        !(*header->sampleRate >= 1.0 && *header->sampleRate <= static_cast<double>(INT_MAX))) {
        throw RenderError("cannot read " + quotedName(path_) + ": its header gives a sample rate of " +
                          rateText(*header->sampleRate) + "; a sample rate must be from 1 to " +
                          std::to_string(INT_MAX) + " Hz");
    }
    if (header && !header->sampleRate) {
        throw RenderError("cannot read " + quotedName(path_) + ": its header gives no valid sample rate (" + why + ")");
    }
    if (const auto damage = oggChainDamage(path_)) {
        throw RenderError("cannot read " + quotedName(path_) + ": " + *damage + "; the file may be truncated (" + why + ")");
    }
    // libsndfile's word for a header that leaves out or garbles a required field.
    if (why.find("SF_INFO struct incomplete") != std::string::npos) {
        throw RenderError("cannot read " + quotedName(path_) + ": its header is incomplete or invalid (" + why + ")");
    }
    // libsndfile says this of a regular file too when its contents end before the first
    // frame (an MP3 cut inside its first frame, for one).
    if (why.find("possibly a pipe") != std::string::npos) {
        throw RenderError("cannot read " + quotedName(path_) + ": it holds no complete audio that libsndfile can "
                          "read (it may be truncated or damaged)");
    }
    throw RenderError("cannot read " + quotedName(path_) + ": " + why);
}

void InputFile::close() {
    if (file_ != nullptr) sf_close(file_);
    file_ = nullptr;
}

int64_t InputFile::countFrames() {
    std::vector<float> buffer(static_cast<size_t>(4096) * static_cast<size_t>(std::max(info_.channels, 1)));
    int64_t total = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(file_, buffer.data(), 4096);
        if (got <= 0) break;
        total += got;
    }
    if (sf_error(file_) != SF_ERR_NO_ERROR) {
        throw RenderError("error reading " + quotedName(path_) + ": " + sndfileError(file_));
    }
    return total;
}

// libsndfile fits a header to the file: a data size beyond the end of the file is cut to
// what is there, without a word, and an AIFF rate of 0 becomes 1 Hz. The header's own
// figures decide here, for every type whose header states the size of its audio (WAV, RF64,
// AIFF, AU, W64, CAF, with any sample encoding, compressed ones included).
void InputFile::checkAgainstHeader() {
    const auto header = readDeclaredHeader(path_);
    if (!header) {
        checkReaderLog();
        return;
    }
    using Kind = DeclaredHeader::Kind;
    const bool wav = header->kind == Kind::kWav;
    const bool aiff = header->kind == Kind::kAiff;
    if ((wav || aiff) && header->sampleRate &&
        !(*header->sampleRate >= 1.0 && *header->sampleRate <= static_cast<double>(INT_MAX))) {
        throw RenderError("cannot read " + quotedName(path_) + ": its header gives a sample rate of " +
                          rateText(*header->sampleRate) + "; a sample rate must be from 1 to " +
                          std::to_string(INT_MAX) + " Hz");
    }
    if (info_.channels < 1) return;
    const int sampleBytes = fixedSampleBytes(info_.format);
    const uint64_t frameBytes = static_cast<uint64_t>(sampleBytes) * static_cast<uint64_t>(info_.channels);
    const auto mismatch = [&](uint64_t declared, uint64_t holds) {
        return RenderError(quotedName(path_) + ": its header declares " + std::to_string(declared) +
                           " frames, but the file holds " + std::to_string(holds) +
                           "; the file may be truncated or its header wrong");
    };
    if (header->dataBytes && header->bytesAfterDataStart &&
        *header->dataBytes > *header->bytesAfterDataStart) {
        if (sampleBytes != 0) {
            throw mismatch(*header->dataBytes / frameBytes, *header->bytesAfterDataStart / frameBytes);
        }
        if (header->factFrames && *header->factFrames > static_cast<uint64_t>(frames_)) {
            throw mismatch(*header->factFrames, static_cast<uint64_t>(frames_));
        }
        throw RenderError(quotedName(path_) + ": its header declares " + std::to_string(*header->dataBytes) +
                          " bytes of audio, but the file holds " +
                          std::to_string(*header->bytesAfterDataStart) +
                          "; the file may be truncated or its header wrong");
    }
    // Compressed audio comes in whole blocks; the fact chunk says where the sound ends in
    // the last one (libsndfile counts the whole block, and after GSM data with a pad byte
    // one block more). A count that leaves two blocks or more is not believed, nor the one
    // libsndfile's own IMA ADPCM writer puts there: the frames of all blocks divided by the
    // channels.
    if (sampleBytes == 0 && wav && header->factFrames && header->framesPerBlock) {
        const uint64_t frames = static_cast<uint64_t>(frames_);
        const uint64_t fact = *header->factFrames;
        const bool imaWriters = info_.channels > 1 && fact == frames / static_cast<uint64_t>(info_.channels);
        if (fact > 0 && fact < frames && frames - fact < 2 * *header->framesPerBlock && !imaWriters) {
            frames_ = static_cast<int64_t>(fact);
        }
    }
    if (sampleBytes == 0 || !(wav || aiff)) return;
    std::optional<uint64_t> declared;
    if (wav && header->dataBytes) declared = *header->dataBytes / frameBytes;
    if (aiff && header->commFrames) declared = header->commFrames;
    if (declared && *declared != static_cast<uint64_t>(frames_)) {
        throw mismatch(*declared, static_cast<uint64_t>(frames_));
    }
}

// For the types read here without a header of our own (8SVX, VOC, MAT, WVE, ...),
// libsndfile's reader notes a size the file does not hold in its log ("... should be ...",
// "truncated") and then reads what there is.
void InputFile::checkReaderLog() {
    const int major = info_.format & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_OGG || major == SF_FORMAT_MPEG || major == SF_FORMAT_FLAC) return;
    std::vector<char> log(16384, '\0');
    sf_command(file_, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    std::istringstream lines(std::string(log.data()));
    for (std::string line; std::getline(lines, line);) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower.find("should be") == std::string::npos && lower.find("truncated") == std::string::npos) continue;
        const size_t first = line.find_first_not_of(" *");
        throw RenderError(quotedName(path_) + ": its header declares more than the file holds (" +
                          escaped(line.substr(first == std::string::npos ? 0 : first)) +
                          "); the file may be truncated or its header wrong");
    }
}

// A cheap look at the end before any work: the last declared frame must be readable. For
// uncompressed samples and FLAC, libsndfile seeks reliably, so the last frame must be
// reached; in other encodings (GSM 6.10, ADPCM, ...) it may not seek at all, and a failed
// seek leaves the check to the header's sizes and to the frame count after reading.
void InputFile::checkLastFrame() {
    std::vector<double> frame(static_cast<size_t>(info_.channels));
    const bool reached = sf_seek(file_, frames_ - 1, SEEK_SET) == frames_ - 1;
    const bool readable = reached && sf_readf_double(file_, frame.data(), 1) == 1;
    const bool rewound = reached && sf_seek(file_, 0, SEEK_SET) == 0;
    const bool seekable = fixedSampleBytes(info_.format) != 0 ||
                          (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    if (!reached && !seekable) {
        close();
        open();
        return;
    }
    if (!readable || !rewound) {
        throw RenderError(quotedName(path_) + ": its header declares " + std::to_string(frames_) +
                          " frames, but the file ends before the last of them; it may be truncated");
    }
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
        throw RenderError("error reading " + quotedName(path_) + ": " + sndfileError(file_));
    }
    return done;
}

int64_t InputFile::read(float* interleaved, int64_t frames) { return readFrames(interleaved, frames); }
int64_t InputFile::read(double* interleaved, int64_t frames) {
    return readFrames(interleaved, frames);
}

// ---- output ----------------------------------------------------------------------------------

OutputFile::OutputFile(const Destination& destination, int format, int channels, int sampleRate,
                       const OutputOptions& options)
    : destination_(destination), format_(format), channels_(channels), sampleRate_(sampleRate) {
    namespace fs = std::filesystem;
    const int subtype = format & SF_FORMAT_SUBMASK;
    lossy_ = subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS;
    integer_ = !lossy_ && subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE;
    if (integer_) {
        Quantization q;
        q.bits = subtype == SF_FORMAT_PCM_16 ? 16 : subtype == SF_FORMAT_PCM_24 ? 24 : 32;
        q.dither = options.dither && q.bits < 32;
        q.seed = options.ditherSeed;
        quantizer_ = Quantizer(q);
    }
    channel_.ogg = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
    const std::string& out = destination_.name;

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info)) {
        throw RenderError("cannot write " + quotedName(out) + ": the file type does not hold this format");
    }

    if (destination_.inPlace()) {
        channel_.stream = true;
        channel_.fd = destination_.kind == Destination::Kind::kStandardOutput
                          ? STDOUT_FILENO
                          : ::open(destination_.target.c_str(), O_WRONLY | O_CLOEXEC);
        if (channel_.fd < 0) throw RenderError("cannot write " + quotedName(out) + ": " + std::strerror(errno));
        if (isatty(channel_.fd) == 1) {
            discard();
            throw RenderError("cannot write " + quotedName(out) + ": it is a terminal");
        }
    } else {
        // ".NAME.XXXXXX", NAME cut (at a character boundary) so that the temporary name is no
        // longer than a file name may be.
        std::string base = fs::path(destination_.target).filename().string();
        constexpr size_t kNameMax = 255 - 8;
        if (base.size() > kNameMax) {
            size_t cut = kNameMax;
            while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xc0) == 0x80) --cut;
            base.resize(cut);
        }
        std::string pattern = (fs::path(destination_.folder()) / ("." + base + ".XXXXXX")).string();
        channel_.fd = temporary_.create(pattern);
        if (channel_.fd < 0) throw RenderError("cannot write " + quotedName(out) + ": " + std::strerror(errno));
        if (destination_.kind == Destination::Kind::kReplaceFile) {
            // The replacement keeps the file's permissions and, where allowed, its owner and
            // group. Only root may give a file away; anyone else keeps the new file, and its
            // group if they are not in the old one.
            if (fchown(channel_.fd, destination_.owner, destination_.group) != 0 &&
                fchown(channel_.fd, static_cast<uid_t>(-1), destination_.group) != 0) {
                errno = 0;
            }
            fchmod(channel_.fd, destination_.mode);
        } else {
            // mkstemp creates the file private to its owner; give it the permissions a plainly
            // created file would get.
            fchmod(channel_.fd, 0666 & ~creationMask());
        }
    }

    file_ = sf_open_virtual(&channelIo, SFM_WRITE, &info, &channel_);
    if (file_ == nullptr) {
        const std::string why = sndfileError(nullptr);
        discard();
        throw RenderError("cannot write " + quotedName(out) + ": " + why);
    }
    // Float samples into a float file go out exactly as computed; integers are made here
    // (see Quantizer) and written as they are. No PEAK chunk: it would carry the time of
    // writing.
    sf_command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    sf_command(file_, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (options.metadata != nullptr) applyMetadata(*options.metadata);
}

// Each field is offered to libsndfile, which takes what the output type has a place for;
// what the finished file really holds is checked when it is read back (see verifyWritten).
void OutputFile::applyMetadata(const Metadata& m) {
    metadata_ = &m;
    if (!m.broadcast.empty()) {
        std::vector<char> bext = m.broadcast;
        sf_command(file_, SFC_SET_BROADCAST_INFO, bext.data(), static_cast<int>(bext.size()));
    }
    if (!m.cues.empty()) {
        std::vector<char> cues = m.cues;
        sf_command(file_, SFC_SET_CUE, cues.data(), static_cast<int>(cues.size()));
    }
    if (!m.instrument.empty()) {
        std::vector<char> instrument = m.instrument;
        sf_command(file_, SFC_SET_INSTRUMENT, instrument.data(), static_cast<int>(instrument.size()));
    }
    for (const auto& [id, text] : m.strings) sf_set_string(file_, id, text.c_str());
    for (const auto& [id, data] : m.chunks) {
        SF_CHUNK_INFO chunk{};
        std::strncpy(chunk.id, id.c_str(), sizeof chunk.id - 1);
        chunk.id_size = static_cast<unsigned>(id.size());
        std::string copy = data;
        chunk.datalen = static_cast<unsigned>(copy.size());
        chunk.data = copy.data();
        sf_set_chunk(file_, &chunk);
    }
}

namespace {

bool hasChunk(SNDFILE* file, const std::string& id) {
    SF_CHUNK_INFO info{};
    std::strncpy(info.id, id.c_str(), sizeof info.id - 1);
    info.id_size = static_cast<unsigned>(id.size());
    SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(file, &info);
    return it != nullptr;
}

// The fields of m that the file read back does not hold.
std::vector<std::string> missingMetadata(SNDFILE* file, const Metadata& m) {
    std::vector<std::string> missing;
    SF_BROADCAST_INFO bext{};
    if (!m.broadcast.empty() && sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) != SF_TRUE) {
        missing.emplace_back("broadcast extension (bext)");
    }
    uint32_t cues = 0;
    if (!m.cues.empty() && (sf_command(file, SFC_GET_CUE_COUNT, &cues, sizeof cues) != SF_TRUE || cues == 0)) {
        missing.emplace_back("cue points");
    }
    SF_INSTRUMENT instrument{};
    if (!m.instrument.empty() && sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) != SF_TRUE) {
        missing.emplace_back("instrument and loop data (smpl, INST)");
    }
    for (const auto& [id, text] : m.strings) {
        const char* back = sf_get_string(file, id);
        // libsndfile adds its own name to the software field: "NAME (libsndfile-1.2.0)".
        const bool kept = back != nullptr && (id == SF_STR_SOFTWARE ? std::string(back).rfind(text, 0) == 0 : text == back);
        if (!kept) {
            missing.emplace_back("text fields");
            break;
        }
    }
    for (const auto& [id, data] : m.chunks) {
        if (!hasChunk(file, id)) missing.emplace_back(id + " chunk");
    }
    return missing;
}

}  // namespace

OutputFile::~OutputFile() {
    if (!committed_) discard();
}

void OutputFile::discard() {
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
    if (channel_.fd >= 0 && channel_.fd != STDOUT_FILENO) ::close(channel_.fd);
    channel_.fd = -1;
    temporary_.remove();
}

std::string OutputFile::failure() const {
    if (channel_.error != 0) {
        std::string why = std::strerror(channel_.error);
        if (channel_.error == EFBIG) why += " (the file-size limit was reached)";
        return why;
    }
    const std::string why = sndfileError(file_);
    // libsndfile's FLAC encoder does not pass on why it stopped.
    return why == sf_error_number(SF_ERR_NO_ERROR) ? "the encoder stopped" : why;
}

template <class Sample>
void OutputFile::writeFrames(const Sample* interleaved, int64_t frames) {
    const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
    int64_t nonFinite = 0;
    for (size_t i = 0; i < count; ++i) nonFinite += std::isfinite(interleaved[i]) ? 0 : 1;
    nonFinite_ += nonFinite;
    sf_count_t written = 0;
    if (integer_) {
        integers_.resize(count);
        for (size_t i = 0; i < count; ++i) integers_[i] = quantizer_(static_cast<double>(interleaved[i]));
        written = sf_writef_int(file_, integers_.data(), frames);
    } else if (lossy_ && nonFinite > 0) {
        // An encoder given NaN or infinities makes noise of the whole block.
        std::vector<Sample>& clean = [this]() -> std::vector<Sample>& {
            if constexpr (std::is_same_v<Sample, float>) return cleanFloat_;
            else return cleanDouble_;
        }();
        clean.assign(interleaved, interleaved + count);
        for (Sample& v : clean) v = cleanForInteger(v);
        written = writeInterleaved(file_, clean.data(), frames);
    } else {
        written = writeInterleaved(file_, interleaved, frames);
    }
    if (written != frames) {
        throw RenderError("error writing " + quotedName(destination_.name) + ": " + failure());
    }
    framesWritten_ += frames;
}

void OutputFile::write(const float* interleaved, int64_t frames) { writeFrames(interleaved, frames); }
void OutputFile::write(const double* interleaved, int64_t frames) {
    writeFrames(interleaved, frames);
}

void OutputFile::commit() {
    const std::string& out = destination_.name;
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (channel_.ogg) sendOggPages(&channel_, true);
    if (closed != SF_ERR_NO_ERROR || channel_.error != 0) {
        throw RenderError("error writing " + quotedName(out) + ": " +
                          (channel_.error != 0 ? failure() : sf_error_number(closed)));
    }
    if (destination_.inPlace()) {
        const int fd = channel_.fd;
        channel_.fd = -1;
        committed_ = true;
        if (fd != STDOUT_FILENO && ::close(fd) != 0) {
            throw RenderError("error writing " + quotedName(out) + ": " + std::strerror(errno));
        }
        return;
    }
    const int major = format_ & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_RF64 && !integer_ && !clearPeakTimeStamp(channel_.fd)) {
        throw RenderError("error writing " + quotedName(out) + ": " + std::strerror(errno));
    }
    if (major == SF_FORMAT_WAV && !integer_ && !completeFloatFmtChunk(channel_.fd)) {
        throw RenderError("error writing " + quotedName(out) + ": " + std::strerror(errno));
    }
    verifyWritten();
    const bool synced = fsync(channel_.fd) == 0;
    const bool flushed = ::close(channel_.fd) == 0 && synced;
    channel_.fd = -1;
    if (!flushed) throw RenderError("error writing " + quotedName(out) + ": " + std::strerror(errno));
    if (!temporary_.renameTo(destination_.target)) {
        throw RenderError("cannot write " + quotedName(out) + ": " + std::strerror(errno));
    }
    committed_ = true;
}

// The finished file must read back as what was written: libsndfile has limits of its own (it
// reads an AIFF rate of 2^30 Hz or more as 800 MHz, for one).
void OutputFile::verifyWritten() {
    SF_INFO info{};
    SNDFILE* check = sf_open(temporary_.path().c_str(), SFM_READ, &info);
    if (check == nullptr) {
        throw RenderError("error writing " + quotedName(destination_.name) + ": the file does not read back (" +
                          sndfileError(nullptr) + ")");
    }
    if (metadata_ != nullptr) dropped_ = missingMetadata(check, *metadata_);
    sf_close(check);
    if (info.samplerate != sampleRate_ || info.channels != channels_ || info.frames != framesWritten_) {
        throw RenderError("error writing " + quotedName(destination_.name) + ": the file reads back as " +
                          std::to_string(info.frames) + " frames of " + std::to_string(info.channels) +
                          " channels at " + std::to_string(info.samplerate) + " Hz instead of " +
                          std::to_string(framesWritten_) + " frames of " + std::to_string(channels_) +
                          " channels at " + std::to_string(sampleRate_) + " Hz");
    }
}

bool completeFloatFmtChunk(int fd) {
    char head[512];
    const ssize_t n = pread(fd, head, sizeof head, 0);
    if (n < 0) return false;
    auto u32 = [&](ssize_t at) {
        const auto* b = reinterpret_cast<const unsigned char*>(head + at);
        return uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
    };
    if (n < 12 + 24 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return true;
    const ssize_t fmt = 12;
    if (std::memcmp(head + fmt, "fmt ", 4) != 0 || u32(fmt + 4) != 16) return true;
    // The chunks between the fmt chunk and the PAD chunk move up by two bytes.
    ssize_t pad = fmt + 24;
    while (pad + 8 <= n && std::memcmp(head + pad, "PAD ", 4) != 0) {
        if (std::memcmp(head + pad, "data", 4) == 0) return true;
        pad += 8 + static_cast<ssize_t>(u32(pad + 4));
    }
    if (pad + 8 > n || u32(pad + 4) < 2) return true;
    const uint32_t padSize = u32(pad + 4);
    std::string region(head + fmt, head + pad);  // fmt and the chunks after it
    region.insert(24, 2, '\0');                  // cbSize 0
    region[4] = 18;
    region += "PAD ";
    for (int i = 0; i < 4; ++i) region += static_cast<char>(((padSize - 2) >> (8 * i)) & 0xff);
    region.append(padSize - 2, '\0');
    return pwrite(fd, region.data(), region.size(), fmt) == static_cast<ssize_t>(region.size());
}

bool clearPeakTimeStamp(int fd) {
    char head[4096];
    const ssize_t n = pread(fd, head, sizeof head, 0);
    if (n < 12) return n >= 0;
    const std::string magic(head, 4);
    const bool big = magic == "FORM";
    if (!(magic == "RIFF" || magic == "RF64" || big)) return true;
    auto size = [&](ssize_t at) {
        const auto* b = reinterpret_cast<const unsigned char*>(head + at);
        return big ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3])
                   : (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
    };
    for (ssize_t at = 12; at + 16 <= n;) {
        const std::string id(head + at, 4);
        if (id == "PEAK") {
            const char zero[4] = {0, 0, 0, 0};
            return pwrite(fd, zero, sizeof zero, at + 12) == static_cast<ssize_t>(sizeof zero);
        }
        if (id == "data" || id == "SSND") return true;
        const uint64_t chunk = size(at + 4);
        at += static_cast<ssize_t>(8 + chunk + (chunk & 1));
    }
    return true;
}

}  // namespace halvenor::render
