#include "declared_header.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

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

}  // namespace

std::optional<DeclaredHeader> parseDeclaredHeader(const std::string& bytes, uint64_t fileSize) {
    if (bytes.size() < 12) return std::nullopt;
    const std::string magic = bytes.substr(0, 4);
    if (magic == "fLaC") return parseFlac(Bytes(bytes, true));
    if (magic == ".snd") return parseAu(Bytes(bytes, true), fileSize);
    if (magic == ".dns") return parseAu(Bytes(bytes, false), fileSize);
    if (magic == "caff") return parseCaf(Bytes(bytes, true), fileSize);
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
