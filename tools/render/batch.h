// A batch of renderings on several threads. Each item is rendered by one call of the task,
// which is a function of the item alone, so an output does not depend on the number of jobs
// or on the order in which the items finish. Items are started in the order given; after the
// first failure no further item is started, and those running are finished. Only the calling
// thread writes to the terminal: the progress line and each item's messages, as it finishes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "progress.h"
#include "render_file.h"

namespace halvenor::render {

struct BatchItem {
    std::string label;   // shown on the progress line
    int64_t frames = 0;  // to render, for the progress and the time estimate
    int sampleRate = 0;  // for the length of audio rendered
};

// Renders item index; progress takes the frames done so far in it, messages what is to be
// said about it (printed when the item is done). Throws on failure.
using BatchTask = std::function<void(std::size_t index, const ProgressFn& progress, std::string& messages)>;

struct BatchResult {
    // Per item: its exception when it failed, else null.
    std::vector<std::exception_ptr> failures;
    // Per item: whether it was rendered completely.
    std::vector<bool> rendered;
    bool failed() const;
};

// The number of processors this process may run on (its CPU affinity), at least 1.
int usableProcessors();

// Runs every item through task on min(jobs, items) threads (jobs >= 1). messages and the
// progress bar are written by the calling thread alone.
BatchResult runBatch(const std::vector<BatchItem>& items, int jobs, const BatchTask& task,
                     std::ostream& messages, ProgressBar& bar);

// The progress line's text for a batch: "3/200 files, 0:01:05 of audio, 0:00:42 left" (the file
// count only when there is more than one file; the estimate only when known, secondsLeft >= 0).
std::string batchStatus(std::size_t filesDone, std::size_t files, double audioSeconds, double secondsLeft);

}  // namespace halvenor::render
