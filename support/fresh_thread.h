// The fresh thread every host creates its instances on.
#pragma once

#include <thread>
#include <utility>

namespace halvenor::support {

// Runs f on a new thread and waits for it. Instances are made on a fresh thread: the Windows
// C runtime keeps one rand state per thread, starting from 1, so the noise seeds are the same
// on every run, in every build and format.
template <typename F>
void onFreshThread(F&& f) {
    std::thread worker(std::forward<F>(f));
    worker.join();
}

}  // namespace halvenor::support
