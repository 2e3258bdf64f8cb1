/*
 * Hands out item indices from one atomic counter to worker threads, while the calling thread
 * sleeps on a condition variable and wakes to print messages and redraw the progress line. Frame
 * counts reach it through atomics, one per item; outcomes and messages go through one mutex. It
 * leaves its loop when no thread is working any more, joins them and moves the results out.
 */
#include "batch.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace halvenor::render {

bool BatchResult::failed() const {
    // An item that was never started has a null exception too, so rendered, not this, tells which
    // items were completed.
    return std::any_of(failures.begin(), failures.end(), [](const std::exception_ptr& e) { return e != nullptr; });
}

int usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    // hardware_concurrency may answer 0 when the number is unknown, hence the floor of 1.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {

std::string clockText(double seconds) {
    // Rounding comes before the split, so 3599.5 carries over to 1:00:00; negative input gives
    // 0:00:00.
    const auto whole = static_cast<long long>(seconds < 0.0 ? 0.0 : seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

// What the workers and the calling thread share. The counters are atomics (the calling
// thread reads them while the workers run); the rest is guarded by the mutex.
struct Shared {
    // The vectors get their full size here, since atomics cannot be moved and framesDone could not
    // grow later.
    explicit Shared(std::size_t count) : framesDone(count), failures(count), rendered(count, false) {}

    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::vector<std::atomic<int64_t>> framesDone;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::exception_ptr> failures;
    std::vector<bool> rendered;
    std::vector<std::string> said;  // messages of finished items, not printed yet
    std::size_t latest = 0;         // the item started last (for the label)
    // Counts failed items as well as rendered ones.
    std::size_t finished = 0;
    int working = 0;  // threads not yet done
};

void work(Shared& shared, const std::vector<BatchItem>& items, const BatchTask& task) {
    for (;;) {
        if (shared.stop.load()) break;
        const std::size_t k = shared.next.fetch_add(1);
        if (k >= items.size()) break;
        {
            const std::lock_guard<std::mutex> lock(shared.mutex);
            // Threads may get the lock in another order than their indices: if 5 comes before 4,
            // the label stays at 5.
            shared.latest = std::max(shared.latest, k);
        }
        std::string messages;
        std::exception_ptr failure;
        try {
            // Relaxed order is enough because the count is used for display alone; the outcome is
            // published under the mutex.
            task(k, [&shared, k](int64_t done) { shared.framesDone[k].store(done, std::memory_order_relaxed); },
                 messages);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept for
            // the caller.
            failure = std::current_exception();
            shared.stop.store(true);
        }
        const std::lock_guard<std::mutex> lock(shared.mutex);
        shared.failures[k] = failure;
        shared.rendered[k] = failure == nullptr;
        if (!messages.empty()) shared.said.push_back(std::move(messages));
        ++shared.finished;
        shared.changed.notify_all();
    }
    const std::lock_guard<std::mutex> lock(shared.mutex);
    --shared.working;
    shared.changed.notify_all();
}

}  // namespace

std::string batchStatus(std::size_t filesDone, std::size_t files, double audioSeconds, double secondsLeft) {
    std::string text;
    if (files > 1) text = std::to_string(filesDone) + "/" + std::to_string(files) + " files, ";
    text += clockText(audioSeconds) + " of audio";
    if (secondsLeft >= 0.0) text += ", " + clockText(secondsLeft) + " left";
    return text;
}

BatchResult runBatch(const std::vector<BatchItem>& items, int jobs, const BatchTask& task,
                     std::ostream& messages, ProgressBar& bar) {
    Shared shared(items.size());
    // With 3 items, 8 jobs give 3 threads; no items still give one, which finds nothing to do and
    // ends.
    const int threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)),
                                                               std::max<std::size_t>(items.size(), 1)));
    int64_t totalFrames = 0;
    for (const BatchItem& item : items) totalFrames += item.frames;
    const auto start = std::chrono::steady_clock::now();

    std::vector<std::thread> workers;
    shared.working = threads;
    try {
        for (int t = 0; t < threads; ++t) workers.emplace_back(work, std::ref(shared), std::cref(items), std::cref(task));
    } catch (const std::system_error&) {
        // Fewer threads than asked for: those that started do the work.
        const std::lock_guard<std::mutex> lock(shared.mutex);
        shared.working = static_cast<int>(workers.size());
        if (workers.empty()) throw;
    }

    std::unique_lock<std::mutex> lock(shared.mutex);
    for (;;) {
        // Progress stores do not notify, so the timeout keeps the line moving; an early or
        // spurious wake merely redraws it.
        shared.changed.wait_for(lock, ProgressBar::kInterval);
        if (!shared.said.empty()) {
            bar.finish();
            for (const std::string& text : shared.said) messages << text;
            messages.flush();
            shared.said.clear();
        }
        // Tested after printing, under the same lock: a worker queues its messages before it
        // lowers working, so none are left unprinted.
        if (shared.working == 0) break;
        int64_t frames = 0;
        double audio = 0.0;
        for (std::size_t k = 0; k < items.size(); ++k) {
            const int64_t done = shared.framesDone[k].load(std::memory_order_relaxed);
            frames += done;
            // Summed in seconds item by item, because sample rates may differ.
            if (items[k].sampleRate > 0) audio += static_cast<double>(done) / items[k].sampleRate;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Assumes the average speed so far: 250 of 1000 frames in 10 s leaves 10 * 750 / 250 = 30
        // s. The -1 makes batchStatus omit the estimate.
        const double left = frames > 0 && elapsed > 0.5
                                ? elapsed * static_cast<double>(totalFrames - frames) / static_cast<double>(frames)
                                : -1.0;
        const std::string label = batchStatus(shared.finished, items.size(), audio, left) + "  " +
                                  (items.empty() ? std::string() : items[shared.latest].label);
        bar.update(frames, label);
    }
    lock.unlock();
    // The workers hold references to shared, so they must have ended before its vectors are moved
    // out and it is destroyed.
    for (std::thread& worker : workers) worker.join();
    bar.finish();
    return BatchResult{std::move(shared.failures), std::move(shared.rendered)};
}

}  // namespace halvenor::render
