// The text forms of the test hosts' dumps (hex bytes, hex words, float bits), and the fresh
// thread every host creates its instances on.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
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

// The survival checks' report: a line per check, "ok   what" or "FAIL what", then the counts.
class CheckList {
public:
    void operator()(bool ok, const std::string& what);
    // Prints "N passed, M failed"; 0 when none failed, else 1.
    int finish() const;

private:
    int passed_ = 0, failed_ = 0;
};

// The survival checks' input: sin(0.05 i) on the left, cos(0.03 i) on the right.
template <typename Sample>
void fillCheckInput(Sample* left, Sample* right, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = static_cast<Sample>(std::sin(static_cast<int>(i) * 0.05));
        right[i] = static_cast<Sample>(std::cos(static_cast<int>(i) * 0.03));
    }
}

// Runs f on a new thread and waits for it. Instances are made on a fresh thread: the Windows
// C runtime keeps one rand state per thread, starting from 1, so the noise seeds are the same
// on every run, in every build and format.
template <typename F>
void onFreshThread(F&& f) {
    std::thread worker(std::forward<F>(f));
    worker.join();
}

}  // namespace halvenor::support
