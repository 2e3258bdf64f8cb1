#include "progress.h"

#include <algorithm>

#include "quoted.h"

namespace halvenor::render {

ProgressBar::ProgressBar(std::ostream& out, bool enabled, int64_t total, Clock clock, Columns columns)
    : out_(out),
      enabled_(enabled),
      total_(std::max<int64_t>(total, 1)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      columns_(columns ? std::move(columns) : Columns([] { return 80; })) {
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

    const int64_t clamped = std::clamp<int64_t>(done, 0, total_);
    const int percent = static_cast<int>(clamped * 100 / total_);
    const std::string percentText = std::to_string(percent) + "%";
    // Room on the line: all columns but the last. The bar (with its brackets and a space)
    // keeps its full width while a dozen columns of label still fit beside it, then shrinks,
    // and goes below 5 columns.
    const int room = std::max(columns_() - 1, 1);
    constexpr int kLabelRoom = 12;
    int width = std::min(kWidth, room - 3 - 5 - kLabelRoom);
    if (width < 5) width = 0;
    std::string line;
    if (width > 0) {
        const int filled = static_cast<int>(clamped * width / total_);
        line = "[" + std::string(filled, '#') + std::string(width - filled, '-') + "] ";
    }
    line += percentText.substr(0, static_cast<size_t>(room));
    const int left = room - static_cast<int>(line.size()) - 1;
    if (left > 0 && !label.empty()) line += " " + fitted(escaped(label), static_cast<size_t>(left));
    out_ << "\r" << line << "\033[K" << std::flush;
}

void ProgressBar::finish() {
    if (drawn_) out_ << "\r\033[K" << std::flush;
    drawn_ = false;
}

}  // namespace halvenor::render
