#include "explain/progress.h"

#include <chrono>
#include <cstring>

namespace msgdecode {
namespace {

// Megabytes with one decimal: 12345678 -> "12.3". Appends at `out`, gives
// the characters written.
std::size_t format_megabytes(std::int64_t bytes, char* out) {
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
  checked_ = bytes_read;
  const std::int64_t now = clock_();
  if (now < next_show_) return;
  next_show_ = now + kInterval;

  char line[128];
  std::size_t used = append(line, 0, "\rmsgdecode-explain: ");
  used += format_megabytes(bytes_read, line + used);
  if (total_ > 0) {
    used = append(line, used, " MB of ");
    used += format_megabytes(total_, line + used);
    used = append(line, used, " MB read (");
    const std::int64_t percent =
        bytes_read >= total_ ? 100 : bytes_read * 100 / total_;
    if (percent >= 100) line[used++] = '1';
    if (percent >= 10)
      line[used++] = static_cast<char>('0' + percent / 10 % 10);
    line[used++] = static_cast<char>('0' + percent % 10);
    used = append(line, used, "%)");
  } else {
    used = append(line, used, " MB read");
  }
  // A shorter line than the one before is padded to cover it.
  const std::size_t length = used - 1;
  while (used - 1 < shown_) line[used++] = ' ';
  shown_ = length;
  sink_(line, used);
}

void Progress::finish() {
  if (shown_ == 0) return;
  char line[128];
  std::size_t used = 0;
  line[used++] = '\r';
  while (used - 1 < shown_) line[used++] = ' ';
  line[used++] = '\r';
  sink_(line, used);
  shown_ = 0;
}

}  // namespace msgdecode
