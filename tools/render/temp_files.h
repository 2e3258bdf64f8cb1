// The temporary files of the outputs being written, for the signal handler: a fixed table of
// paths that any thread registers into and releases with atomics, so that a signal that ends
// the program removes every one of them, however many outputs are being written at once. The
// handler takes no lock and allocates nothing.
#pragma once

#include <sys/types.h>

#include <string>

namespace halvenor::render {

// The most temporary files that can be open at once: one per output being written, so this
// bounds the number of parallel jobs too.
constexpr int kMaxTemporaries = 256;

// A registered temporary file, released when the output is renamed into place or discarded.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile() { remove(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates a file from pattern (ending in XXXXXX, as mkstemp takes it) and registers it
    // before any signal can end the program in between. Returns the open descriptor, or -1
    // with errno set (EMFILE when the table is full, EINTR when the program is being ended
    // by a signal).
    int create(const std::string& pattern);
    // The path created ("" when none).
    const std::string& path() const { return path_; }
    // Renames the file to target and releases it; false with errno set when the rename fails
    // (the file then stays registered).
    bool renameTo(const std::string& target);
    // Removes the file and releases it (nothing when there is none).
    void remove();

private:
    void release();

    int slot_ = -1;
    std::string path_;
};

// Removes every registered temporary file when the process is stopped by a signal that ends
// it (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU, SIGALRM, ...), then lets the
// signal take its usual effect. Signals the caller ignores stay ignored.
void installCleanupOnSignals();

// The process's file creation mask, read once (reading it means setting it, which must not
// happen while another thread creates a file).
mode_t creationMask();

}  // namespace halvenor::render
