// A progress bar on a terminal. It stays hidden for short work: nothing is drawn until the
// work has run for about a second, and nothing at all when it is not enabled (stderr is not
// a terminal).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace halvenor::render {

class ProgressBar {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The terminal's width in columns, asked before each drawing (the window may change).
    using Columns = std::function<int()>;

    // clock: empty for the steady clock; columns: empty for 80.
    ProgressBar(std::ostream& out, bool enabled, int64_t total, Clock clock = {}, Columns columns = {});
    ~ProgressBar();  // clears the bar if one was drawn

    // done: work finished so far, in the same unit as total; label: what is being worked on
    // (shown escaped, and cut to fit). The line never takes the terminal's last column, so it
    // cannot wrap: the bar shrinks or goes on a narrow terminal, then the label is cut.
    void update(int64_t done, const std::string& label);
    void finish();  // clears the bar

    bool shown() const { return drawn_; }

    static constexpr std::chrono::milliseconds kDelay{1000};
    static constexpr std::chrono::milliseconds kInterval{100};
    static constexpr int kWidth = 30;

private:
    std::ostream& out_;
    bool enabled_;
    int64_t total_;
    Clock clock_;
    Columns columns_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
    bool drawn_ = false;
};

}  // namespace halvenor::render
