// The text forms of the test hosts' dumps: hex bytes, hex words, float bits, and the saved and
// restored states of the save and restore commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halvenor::support {

// Lower-case hex of the bytes in order.
std::string hexOf(const unsigned char* bytes, std::size_t size);
// Lower-case hex of a word, most significant digit first.
std::string hex32(uint32_t v);
std::string hex64(uint64_t v);
// Reads pairs of hex digits (either case) into bytes; false for an odd length or a non-digit.
bool parseHex(const std::string& text, std::vector<unsigned char>& out);

uint32_t bitsOf(float f);

// The save and restore commands' ends: a saved state printed in hex (0 when it has the 12
// bytes of the state, else 1); a command-line hex state read, or said on stderr not to be one.
int printState(const std::vector<unsigned char>& state);
bool readHexArgument(const std::string& text, std::vector<unsigned char>& out);

}  // namespace halvenor::support
