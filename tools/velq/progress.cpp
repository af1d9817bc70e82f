/*
 * Draws a one-line bar on standard error by overwriting the same line. Update limits how often it
 * is drawn, and Clear, also run by the destructor, wipes it before other output.
 */
#include "progress.h"

#include "console.h"

#include <cstdio>

namespace velq {

Progress::Progress(std::string label, std::size_t total)
    : label_(std::move(label)), total_(total), enabled_(StandardErrorIsTerminal()),
      start_(std::chrono::steady_clock::now())
{
}

Progress::~Progress() { Clear(); }

void Progress::Update(std::size_t done, const std::string &note)
{
    if (!enabled_ || total_ == 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::milliseconds(500) || now - lastDraw_ < std::chrono::milliseconds(100))
        return;
    lastDraw_ = now;
    constexpr int kWidth = 30;
    // Multiplying first keeps the integer division useful: 16 of 64 gives 480 / 64 = 7 marks, and
    // the resize below adds 23 dots.
    const int filled = static_cast<int>(kWidth * done / total_);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::fprintf(stderr, "\r\033[K%s [%s] %zu/%zu%s%s", label_.c_str(), bar.c_str(), done, total_,
                 note.empty() ? "" : "  ", note.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Clear()
{
    // Without this check, escape codes would reach a standard error that never showed a bar.
    if (!drawn_)
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}

} // namespace velq
