#include "temp_files.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace halvenor::render {

namespace {

// A slot's life: taken by one thread (kClaimed) to fill in its path, kCreating while mkstemp
// runs with the ending signals blocked in that thread, kLive once the file exists, back to
// kFree when the thread renames or removes it. The handler takes a kLive slot for itself
// (kRemoving) before it reads the path, so a thread never reuses a slot the handler reads.
enum SlotState : int { kFree, kClaimed, kCreating, kLive, kRemoving };

constexpr std::size_t kPathRoom = 4096;

struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathRoom];
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler relies on lock-free slots");
static_assert(std::atomic<bool>::is_always_lock_free, "the handler relies on a lock-free flag");

Slot slots[kMaxTemporaries];
// Set by the handler before it walks the table: no file is created after that.
std::atomic<bool> ending{false};

// Every signal whose default action ends the process and that can be caught: the classic
// ones, the stack fault and every real-time signal (SIGRTMIN..SIGRTMAX, whose numbers the C
// library decides at run time).
constexpr int kClassicEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT,
                                         SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE,
                                         SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                         SIGSYS,  SIGPOLL, SIGPWR,
#ifdef SIGSTKFLT
                                         SIGSTKFLT,
#endif
};

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kClassicEndingSignals) sigaddset(&set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
    return set;
}

void say(const char* text) {  // async-signal-safe
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Async-signal-safe: atomics, nanosleep, unlink, write, signal and raise only.
extern "C" void removeTemporariesAndReraise(int signal) {
    ending.store(true);
    bool removed = false;
    for (Slot& slot : slots) {
        int state = slot.state.load();
        // A file being created in another thread (which blocks these signals meanwhile):
        // wait for mkstemp to return, for at most about a second.
        for (int waited = 0; state == kCreating && waited < 1000; ++waited) {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
            state = slot.state.load();
        }
        if (state == kLive && slot.state.compare_exchange_strong(state, kRemoving)) {
            unlink(slot.path);
            removed = true;
        }
    }
    if (removed && signal == SIGXFSZ) {
        say("halvenor-render: the output reached the file-size limit (ulimit -f); "
            "the unfinished file was removed\n");
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);  // delivered once the handler returns, with its usual effect
}

}  // namespace

int TemporaryFile::create(const std::string& pattern) {
    remove();
    if (pattern.size() >= kPathRoom) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int slot = 0;
    for (; slot < kMaxTemporaries; ++slot) {
        int expected = kFree;
        if (slots[slot].state.compare_exchange_strong(expected, kClaimed)) break;
    }
    if (slot == kMaxTemporaries) {
        errno = EMFILE;
        return -1;
    }
    Slot& s = slots[slot];
    std::memcpy(s.path, pattern.c_str(), pattern.size() + 1);
    // No signal in this thread between creating the file and marking it live; a handler in
    // another thread either sees kCreating (and waits) or has set `ending` first (seen here,
    // and nothing is created).
    const sigset_t endingSet = endingSignals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &endingSet, &before);
    s.state.store(kCreating);
    int fd = -1;
    int error = EINTR;
    if (!ending.load()) {
        fd = mkstemp(s.path);
        error = errno;
    }
    s.state.store(fd >= 0 ? kLive : kFree);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        errno = error;
        return -1;
    }
    slot_ = slot;
    path_ = s.path;
    return fd;
}

void TemporaryFile::release() {
    if (slot_ >= 0) {
        // The handler may have taken the slot (the process is then ending); it stays its own.
        int live = kLive;
        slots[slot_].state.compare_exchange_strong(live, kFree);
    }
    slot_ = -1;
    path_.clear();
}

bool TemporaryFile::renameTo(const std::string& target) {
    if (std::rename(path_.c_str(), target.c_str()) != 0) return false;
    release();
    return true;
}

void TemporaryFile::remove() {
    if (!path_.empty()) unlink(path_.c_str());
    release();
}

void installCleanupOnSignals() {
    const sigset_t set = endingSignals();
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&set, s) != 1) continue;
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndReraise;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

mode_t creationMask() {
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

}  // namespace halvenor::render
