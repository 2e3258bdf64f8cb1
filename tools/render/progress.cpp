/*
 * Draws a bar that overwrites its own terminal line, with drawn_ recording whether there is
 * anything for finish to erase.
 */
#include "progress.h"

#include <algorithm>

namespace halvenor::render {

// The total is raised to at least 1 because update divides by it.
ProgressBar::ProgressBar(std::ostream& out, bool enabled, int64_t total, Clock clock)
    : out_(out), enabled_(enabled), total_(std::max<int64_t>(total, 1)), clock_(std::move(clock)) {
    if (enabled_) start_ = clock_();
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(int64_t done, const std::string& label) {
    if (!enabled_) return;
    const auto now = clock_();
    if (now - start_ < kDelay) return;
    if (drawn_ && now - lastDraw_ < kInterval) return;
    lastDraw_ = now;
    drawn_ = true;

    // Clamping keeps the repeat counts below from going negative. With 50 of 200 done, the bar
    // shows 25% and 7 of 30 marks.
    const int64_t clamped = std::clamp<int64_t>(done, 0, total_);
    const int percent = static_cast<int>(clamped * 100 / total_);
    const int filled = static_cast<int>(clamped * kWidth / total_);
    out_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '-') << "] "
         << percent << "% " << label << "\033[K" << std::flush;
}

void ProgressBar::finish() {
    if (drawn_) out_ << "\r\033[K" << std::flush;
    drawn_ = false;
}

}  // namespace halvenor::render
