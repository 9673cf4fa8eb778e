/*
 * Redraws one terminal line in place through the sink: due paces the calls, show keeps the text in
 * line_, hide blanks the shown_ characters on screen, and show_again repeats the kept text.
 */
#include "runtime/progress_line.h"

#include <chrono>
#include <cstring>

namespace msgdecode {

ProgressLine::ProgressLine(Sink sink, Clock clock)
    : sink_(sink),
      clock_(clock),
      start_(clock()),
      now_(start_),
      next_show_(start_ + kFirstShow) {}

bool ProgressLine::due() {
  now_ = clock_();
  if (now_ < next_show_) return false;
  // Counted from this look, so a late caller gets no burst of overdue lines.
  next_show_ = now_ + kInterval;
  return true;
}

void ProgressLine::show(const char* text, std::size_t length) {
  if (length > kLongest) length = kLongest;
  line_[0] = '\r';
  std::memcpy(line_ + 1, text, length);
  line_length_ = length + 1;
  // A text of 9 after one of 12 gets 3 blanks, which line_length_ leaves out.
  std::size_t used = line_length_;
  while (used - 1 < shown_ && used < sizeof line_) line_[used++] = ' ';
  sink_(line_, used);
  shown_ = length;
}

bool ProgressLine::hide() {
  if (shown_ == 0) return false;
  char blanks[sizeof line_ + 1];
  blanks[0] = '\r';
  std::memset(blanks + 1, ' ', shown_);
  blanks[shown_ + 1] = '\r';
  sink_(blanks, shown_ + 2);
  // line_ and line_length_ stay as they are for show_again.
  shown_ = 0;
  return true;
}

void ProgressLine::show_again() {
  if (line_length_ == 0) return;
  sink_(line_, line_length_);
  shown_ = line_length_ - 1;
}

std::int64_t ProgressLine::steady_milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace msgdecode
