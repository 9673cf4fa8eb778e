/*
 * Shows on one terminal line how much of the listing has been read. Each check asks the clock and,
 * once next_show_ is reached, builds the text in line_ and writes it over the previous one; hide
 * blanks it and show_again writes it back. shown_ holds the visible width, without the leading
 * carriage return, and is 0 while nothing is shown.
 */
#include "explain/progress.h"

#include <chrono>
#include <cstring>

namespace msgdecode {
namespace {

// Megabytes with one decimal: 12345678 -> "12.3". Appends at `out`, gives
// the characters written.
std::size_t format_megabytes(std::int64_t bytes, char* out) {
  // Cut off, not rounded: 12345678 gives 123 tenths, written as 12, a point and 3.
  const std::int64_t tenths = bytes / 100000;
  char digits[24];
  std::size_t n = 0;
  std::int64_t whole = tenths / 10;
  do {
    digits[n++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  std::size_t used = 0;
  while (n > 0) out[used++] = digits[--n];
  out[used++] = '.';
  out[used++] = static_cast<char>('0' + tenths % 10);
  return used;
}

std::size_t append(char* out, std::size_t used, const char* text) {
  const std::size_t n = std::strlen(text);
  std::memcpy(out + used, text, n);
  return used + n;
}

}  // namespace

Progress::Progress(std::int64_t total_bytes, Sink sink, Clock clock)
    : total_(total_bytes),
      sink_(sink),
      clock_(clock),
      next_show_(clock() + kFirstShow) {}

std::int64_t Progress::steady_milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Progress::check(std::int64_t bytes_read) {
  const std::int64_t now = clock_();
  if (now < next_show_) return;
  next_show_ = now + kInterval;

  // "\r" and the text, padded to cover a longer line shown before.
  std::size_t used = append(line_, 0, "\rmsgdecode-explain: ");
  used += format_megabytes(bytes_read, line_ + used);
  if (total_ > 0) {
    used = append(line_, used, " MB of ");
    used += format_megabytes(total_, line_ + used);
    used = append(line_, used, " MB read (");
    // A listing that grows while it is read stays at 100 instead of going above it.
    const std::int64_t percent =
        bytes_read >= total_ ? 100 : bytes_read * 100 / total_;
    if (percent >= 100) line_[used++] = '1';
    if (percent >= 10) {
      line_[used++] = static_cast<char>('0' + percent / 10 % 10);
    }
    line_[used++] = static_cast<char>('0' + percent % 10);
    used = append(line_, used, "%)");
  } else {
    used = append(line_, used, " MB read");
  }
  // Taken before the padding, so show_again writes the text without the blanks.
  line_length_ = used;
  while (used - 1 < shown_) line_[used++] = ' ';
  sink_(line_, used);
  shown_ = line_length_ - 1;
}

bool Progress::hide() {
  if (shown_ == 0) return false;
  // One more than line_, for the carriage return that follows the blanks.
  char blanks[sizeof line_ + 1];
  std::size_t used = 0;
  blanks[used++] = '\r';
  while (used - 1 < shown_) blanks[used++] = ' ';
  blanks[used++] = '\r';
  sink_(blanks, used);
  shown_ = 0;
  return true;
}

void Progress::show_again() {
  sink_(line_, line_length_);
  shown_ = line_length_ - 1;
}

}  // namespace msgdecode
