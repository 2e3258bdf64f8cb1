// The fixed audio run that the CLAP and VST 2.4 builds must render alike: the blocks, the
// fixed input, and what happens before and inside each block. The plain run is the test host's
// (halvenor-host audio) block plan; the run with events adds parameter changes inside blocks,
// which CLAP gets as events at their frames and VST 2.4 as blocks cut at those frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clap_host.h"

namespace halvenor::claphost {

struct RunOptions {
    bool useDouble = false;
    bool inPlace = false;
    bool events = false;  // parameter changes inside blocks
};

struct RunResult {
    bool ok = false;
    std::string report;               // one line per block and the total: frames and digest
    std::vector<unsigned char> raw;  // the output samples, interleaved, in their own size
};

// Renders the run through a .clap file (a fresh thread creates the instance).
RunResult runClap(const ClapLibrary& library, const RunOptions& options);

// Renders the same run through a VST 2.4 file, cutting the blocks at the changes' frames.
RunResult runVst2(const std::string& path, const RunOptions& options);

// FNV-1a 64 of bytes, and the hex texts used by the dumps.
uint64_t digestOf(const unsigned char* bytes, std::size_t size);
std::string hexOf(const unsigned char* bytes, std::size_t size);
std::string hex32(uint32_t v);
std::string hex64(uint64_t v);
bool parseHex(const std::string& text, std::vector<unsigned char>& out);

}  // namespace halvenor::claphost
