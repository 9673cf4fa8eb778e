/*
 * Builds the progress line's text and hands it to ProgressLine, which decides when a line is due
 * and shows it. check asks due() first, so no text is made for a block that shows nothing. The
 * helpers write into one stack buffer, `used` holding the length so far; no terminating zero is
 * written, so show gets the length.
 */
#include "explain/progress.h"

#include <cstring>

namespace msgdecode {
namespace {

// Megabytes with one decimal: 12345678 -> "12.3". Appends at `out`, gives
// the characters written.
std::size_t format_megabytes(std::int64_t bytes, char* out) {
  // Cut, not rounded: 12345678 gives 123 tenths, then "12", '.' and '3'.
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
    : total_(total_bytes), line_(sink, clock) {}

void Progress::check(std::int64_t bytes_read) {
  if (!line_.due()) return;
  char text[ProgressLine::kLongest];
  std::size_t used = append(text, 0, "msgdecode-explain: ");
  used += format_megabytes(bytes_read, text + used);
  if (total_ > 0) {
    used = append(text, used, " MB of ");
    used += format_megabytes(total_, text + used);
    used = append(text, used, " MB read (");
    // Division rounds down, so 100 appears only once bytes_read reaches total_: 12300000 of
    // 45600000 gives 26.
    const std::int64_t percent =
        bytes_read >= total_ ? 100 : bytes_read * 100 / total_;
    if (percent >= 100) text[used++] = '1';
    if (percent >= 10) {
      text[used++] = static_cast<char>('0' + percent / 10 % 10);
    }
    text[used++] = static_cast<char>('0' + percent % 10);
    used = append(text, used, "%)");
  } else {
    used = append(text, used, " MB read");
  }
  line_.show(text, used);
}

}  // namespace msgdecode
