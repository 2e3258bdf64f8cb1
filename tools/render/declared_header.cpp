#include "declared_header.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace halvenor::render {

namespace {

// The header is read up to this far; chunks before the audio data are rarely larger.
constexpr uint64_t kHeaderBytes = 1 << 20;
constexpr int kMaxChunks = 256;

class Bytes {
public:
    Bytes(const std::string& bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}
    bool has(uint64_t at, uint64_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }
    std::string id(uint64_t at) const { return bytes_.substr(at, 4); }
    uint64_t uint(uint64_t at, int n) const {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            const auto byte = static_cast<unsigned char>(bytes_[at + (bigEndian_ ? i : n - 1 - i)]);
            v = (v << 8) | byte;
        }
        return v;
    }

private:
    const std::string& bytes_;
    bool bigEndian_;
};

// An 80-bit IEEE extended value (AIFF's sample rate): sign, 15-bit exponent, 64-bit mantissa
// with an explicit integer bit.
std::optional<double> extended80(const Bytes& b, uint64_t at) {
    const uint64_t signExponent = b.uint(at, 2);
    const uint64_t mantissa = b.uint(at + 2, 8);
    const int exponent = static_cast<int>(signExponent & 0x7fff);
    if (exponent == 0x7fff) return std::nullopt;  // infinity or not a number
    const double magnitude = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (signExponent & 0x8000) != 0 ? -magnitude : magnitude;
}

// The chunks after the 12-byte file header, in order: visit(id, size, body) for each (body
// is where its contents start), until visit answers false or the chunks end.
template <class Visit>
void walkChunks(const Bytes& b, Visit&& visit) {
    uint64_t at = 12;
    for (int n = 0; n < kMaxChunks && b.has(at, 8); ++n) {
        const std::string id = b.id(at);
        const uint64_t size = b.uint(at + 4, 4);
        const uint64_t body = at + 8;
        if (!visit(id, size, body)) return;
        at = body + size + (size & 1);
    }
}

std::optional<DeclaredHeader> parseWav(const Bytes& b, uint64_t fileSize, bool rf64) {
    DeclaredHeader h;
    h.kind = DeclaredHeader::Kind::kWav;
    std::optional<uint64_t> ds64Data;
    walkChunks(b, [&](const std::string& id, uint64_t size, uint64_t body) {
        if (id == "ds64" && b.has(body, 16)) {
            ds64Data = b.uint(body + 8, 8);
        } else if (id == "fact" && b.has(body, 4)) {
            h.factFrames = b.uint(body, 4);
        } else if (id == "fmt " && b.has(body, 8)) {
            h.sampleRate = static_cast<double>(b.uint(body + 4, 4));
            const uint64_t tag = b.uint(body, 2);
            if ((tag == 0x0002 || tag == 0x0011) && size >= 20 && b.has(body, 20)) h.framesPerBlock = b.uint(body + 18, 2);
            if (tag == 0x0031) h.framesPerBlock = 320;
        } else if (id == "data") {
            h.dataBytes = rf64 && size == 0xffffffffu && ds64Data ? *ds64Data : size;
            h.bytesAfterDataStart = fileSize > body ? fileSize - body : 0;
            return false;  // the audio follows; libsndfile reads no further either
        }
        return true;
    });
    return h;
}

std::optional<DeclaredHeader> parseAiff(const Bytes& b, uint64_t fileSize) {
    DeclaredHeader h;
    h.kind = DeclaredHeader::Kind::kAiff;
    walkChunks(b, [&](const std::string& id, uint64_t size, uint64_t body) {
        if (id == "COMM" && b.has(body, 18)) {
            h.commFrames = b.uint(body + 2, 4);
            h.sampleRate = extended80(b, body + 8);
        } else if (id == "SSND" && b.has(body, 8)) {
            const uint64_t offset = b.uint(body, 4);
            const uint64_t start = body + 8 + offset;
            h.dataBytes = size >= 8 + offset ? size - 8 - offset : 0;
            h.bytesAfterDataStart = fileSize > start ? fileSize - start : 0;
        }
        return !(h.commFrames && h.dataBytes);
    });
    return h;
}

// "fLaC", then the STREAMINFO block: its header (4 bytes), block and frame sizes (10 bytes),
// then 20 bits of sample rate, 3 of channels - 1, 5 of bits - 1 and 36 of total samples.
std::optional<DeclaredHeader> parseFlac(const Bytes& b) {
    DeclaredHeader h;
    h.kind = DeclaredHeader::Kind::kFlac;
    if (!b.has(8, 18) || (b.uint(4, 1) & 0x7f) != 0) return h;  // STREAMINFO comes first
    const uint64_t packed = b.uint(18, 8);
    h.sampleRate = static_cast<double>(packed >> 44);
    h.commFrames = packed & ((uint64_t{1} << 36) - 1);
    return h;
}

// ".snd" (big-endian) or ".dns" (little-endian): data offset, data size, encoding, rate and
// channels, 32 bits each.
std::optional<DeclaredHeader> parseAu(const Bytes& b, uint64_t fileSize) {
    DeclaredHeader h;
    h.kind = DeclaredHeader::Kind::kAu;
    if (!b.has(0, 24)) return h;
    const uint64_t offset = b.uint(4, 4);
    const uint64_t size = b.uint(8, 4);
    h.sampleRate = static_cast<double>(b.uint(16, 4));
    if (size != 0xffffffffu) h.dataBytes = size;
    h.bytesAfterDataStart = fileSize > offset ? fileSize - offset : 0;
    return h;
}

// W64: 16-byte GUIDs instead of four-letter ids, and 64-bit little-endian sizes that count
// the 24-byte chunk header; chunks are aligned to 8 bytes.
const std::string kW64Riff("riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00", 16);
const std::string kW64Wave("wave\xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a", 16);
const std::string kW64Tail("\xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a", 12);

std::optional<DeclaredHeader> parseW64(const std::string& bytes, uint64_t fileSize) {
    const Bytes b(bytes, false);
    DeclaredHeader h;
    h.kind = DeclaredHeader::Kind::kW64;
    uint64_t at = 40;
    for (int n = 0; n < kMaxChunks && b.has(at, 24); ++n) {
        const std::string guid = bytes.substr(at, 16);
        const uint64_t size = b.uint(at + 16, 8);
        const uint64_t body = at + 24;
        if (guid.substr(4) != kW64Tail || size < 24) break;
        const std::string id = guid.substr(0, 4);
        if (id == "fmt " && b.has(body, 8)) h.sampleRate = static_cast<double>(b.uint(body + 4, 4));
        if (id == "fact" && b.has(body, 8)) h.factFrames = b.uint(body, 8);
        if (id == "data") {
            h.dataBytes = size - 24;
            h.bytesAfterDataStart = fileSize > body ? fileSize - body : 0;
            break;
        }
        if (size > UINT64_MAX - at - 7) break;
        at = (at + size + 7) & ~uint64_t{7};
    }
    return h;
}

// CAF: "caff", version and flags, then chunks of a four-letter type and a 64-bit big-endian
// size; the data chunk starts with a 32-bit edit count and may give -1 as its size ("to the
// end of the file").
std::optional<DeclaredHeader> parseCaf(const Bytes& b, uint64_t fileSize) {
    DeclaredHeader h;
    h.kind = DeclaredHeader::Kind::kCaf;
    uint64_t at = 8;
    for (int n = 0; n < kMaxChunks && b.has(at, 12); ++n) {
        const std::string id = b.id(at);
        const uint64_t size = b.uint(at + 4, 8);
        const uint64_t body = at + 12;
        if (id == "desc" && b.has(body, 8)) {
            const uint64_t bits = b.uint(body, 8);
            double rate = 0.0;
            std::memcpy(&rate, &bits, sizeof rate);
            if (std::isfinite(rate)) h.sampleRate = rate;
        }
        if (id == "data") {
            if (size != UINT64_MAX && size >= 4) h.dataBytes = size - 4;
            h.bytesAfterDataStart = fileSize > body + 4 ? fileSize - body - 4 : 0;
            break;
        }
        if (size > UINT64_MAX - body) break;
        at = body + size;
    }
    return h;
}

// AVR: "2BIT", an 8-byte name, then 16-bit fields (channels: 0 mono, 0xffff stereo; bits;
// signedness; loop; MIDI note), the rate (its low 24 bits) and the frame count; the audio
// starts after the 128-byte header.
std::optional<DeclaredHeader> parseAvr(const Bytes& b, uint64_t fileSize) {
    DeclaredHeader h;
    h.kind = DeclaredHeader::Kind::kAvr;
    if (!b.has(0, 128)) return h;
    const uint64_t channels = b.uint(12, 2) == 0 ? 1 : 2;
    const uint64_t bits = b.uint(14, 2);
    h.sampleRate = static_cast<double>(b.uint(22, 4) & 0xffffff);
    if (bits == 8 || bits == 16) h.dataBytes = b.uint(26, 4) * channels * (bits / 8);
    h.bytesAfterDataStart = fileSize > 128 ? fileSize - 128 : 0;
    return h;
}

// NIST SPHERE: "NIST_1A", the header's size as text, then "name -type value" lines up to
// "end_head"; the audio starts after the header.
std::optional<DeclaredHeader> parseNist(const std::string& bytes, uint64_t fileSize) {
    DeclaredHeader h;
    h.kind = DeclaredHeader::Kind::kNist;
    std::istringstream text(bytes.substr(0, std::min<size_t>(bytes.size(), 4096)));
    std::string magic;
    uint64_t headerSize = 0;
    if (!(text >> magic >> headerSize) || headerSize == 0) return h;
    std::optional<uint64_t> samples, channels, sampleBytes;
    std::string name, type;
    while (text >> name && name != "end_head" && text >> type) {
        std::string value;
        if (!(text >> value)) break;
        if (type != "-i") continue;
        const uint64_t v = std::strtoull(value.c_str(), nullptr, 10);
        if (name == "sample_count") samples = v;
        if (name == "channel_count") channels = v;
        if (name == "sample_n_bytes") sampleBytes = v;
        if (name == "sample_rate") h.sampleRate = static_cast<double>(v);
    }
    if (samples && channels && sampleBytes) h.dataBytes = *samples * *channels * *sampleBytes;
    h.bytesAfterDataStart = fileSize > headerSize ? fileSize - headerSize : 0;
    return h;
}

}  // namespace

namespace {

// Walks the pages; read(at, n) answers up to n bytes from at (fewer at the end of the file).
template <class Read>
std::optional<std::string> oggChainDamageBy(Read&& read, uint64_t fileSize) {
    std::set<uint64_t> open;  // streams begun and not yet ended
    uint64_t pages = 0;
    for (uint64_t at = 0; at < fileSize; ++pages) {
        const std::string head = read(at, 27);
        if (head.size() < 27) return "it ends inside an Ogg page header (at byte " + std::to_string(at) + ")";
        if (head.compare(0, 4, "OggS") != 0) return "byte " + std::to_string(at) + " does not start an Ogg page";
        const Bytes b(head, false);
        const uint64_t segments = b.uint(26, 1);
        const std::string table = read(at + 27, segments);
        if (table.size() < segments) return "it ends inside an Ogg page header (at byte " + std::to_string(at) + ")";
        uint64_t body = 0;
        for (const char c : table) body += static_cast<unsigned char>(c);
        const uint64_t next = at + 27 + segments + body;
        if (next > fileSize) {
            return "its last Ogg page is cut off (" + std::to_string(next - at) + " bytes from byte " +
                   std::to_string(at) + ", of which the file holds " + std::to_string(fileSize - at) + ")";
        }
        const uint64_t flags = b.uint(5, 1);
        const uint64_t serial = b.uint(14, 4);
        if ((flags & 0x02) != 0) open.insert(serial);
        if ((flags & 0x04) != 0) open.erase(serial);
        at = next;
    }
    if (!open.empty()) {
        return "its last Ogg page (of " + std::to_string(pages) + ") does not end the stream, so pages are missing";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> oggChainDamageOf(const std::string& bytes) {
    return oggChainDamageBy([&](uint64_t at, uint64_t n) { return at < bytes.size() ? bytes.substr(at, n) : std::string(); },
                            bytes.size());
}

std::optional<std::string> oggChainDamage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (end < 4) return std::nullopt;
    char magic[4] = {};
    in.seekg(0);
    if (!in.read(magic, 4) || std::memcmp(magic, "OggS", 4) != 0) return std::nullopt;  // not Ogg
    return oggChainDamageBy(
        [&](uint64_t at, uint64_t n) {
            std::string bytes(n, '\0');
            in.clear();
            in.seekg(static_cast<std::streamoff>(at));
            in.read(bytes.data(), static_cast<std::streamsize>(n));
            bytes.resize(static_cast<size_t>(in.gcount()));
            return bytes;
        },
        static_cast<uint64_t>(end));
}

std::optional<DeclaredHeader> parseDeclaredHeader(const std::string& bytes, uint64_t fileSize) {
    if (bytes.size() < 12) return std::nullopt;
    const std::string magic = bytes.substr(0, 4);
    if (magic == "fLaC") return parseFlac(Bytes(bytes, true));
    if (magic == ".snd") return parseAu(Bytes(bytes, true), fileSize);
    if (magic == ".dns") return parseAu(Bytes(bytes, false), fileSize);
    if (magic == "caff") return parseCaf(Bytes(bytes, true), fileSize);
    if (magic == "2BIT") return parseAvr(Bytes(bytes, true), fileSize);
    if (bytes.compare(0, 8, "NIST_1A\n") == 0) return parseNist(bytes, fileSize);
    if (bytes.size() >= 40 && bytes.substr(0, 16) == kW64Riff && bytes.substr(24, 16) == kW64Wave) {
        return parseW64(bytes, fileSize);
    }
    const std::string type = bytes.substr(8, 4);
    if ((magic == "RIFF" || magic == "RIFX" || magic == "RF64" || magic == "BW64") && type == "WAVE") {
        return parseWav(Bytes(bytes, magic == "RIFX"), fileSize, magic == "RF64" || magic == "BW64");
    }
    if (magic == "FORM" && (type == "AIFF" || type == "AIFC")) {
        return parseAiff(Bytes(bytes, true), fileSize);
    }
    return std::nullopt;
}

std::optional<DeclaredHeader> readDeclaredHeader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (end < 0) return std::nullopt;
    const auto fileSize = static_cast<uint64_t>(end);
    in.seekg(0);
    std::string bytes(static_cast<size_t>(std::min(fileSize, kHeaderBytes)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return parseDeclaredHeader(bytes, fileSize);
}

}  // namespace halvenor::render
