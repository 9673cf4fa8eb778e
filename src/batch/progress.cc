/*
 * Formats the batch progress line and hands it to a ProgressLine, which decides when it is due and
 * supplies the elapsed time. The text is built piece by piece in a caller's buffer, with total,
 * rate and time left added only when the figures allow them.
 */
#include "batch/progress.h"

#include <cstdio>

namespace msgdecode::batch {

namespace {

// "m:ss" or "h:mm:ss".
void append_duration(std::int64_t seconds, char* out, std::size_t capacity) {
  const long long s = static_cast<long long>(seconds);
  // 65 seconds gives "1:05", and 3725 gives "1:02:05".
  if (s >= 3600) {
    std::snprintf(out, capacity, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60,
                  s % 60);
  } else {
    std::snprintf(out, capacity, "%lld:%02lld", s / 60, s % 60);
  }
}

}  // namespace

std::size_t progress_text(std::int64_t done, std::int64_t listings,
                          std::int64_t bytes, std::int64_t total,
                          std::int64_t milliseconds, char* out,
                          std::size_t capacity) {
  const double megabytes = static_cast<double>(bytes) / 1e6;
  int n = std::snprintf(out, capacity, "msgdecode-batch: %lld of %lld listings, %.1f MB",
                        static_cast<long long>(done),
                        static_cast<long long>(listings), megabytes);
  // snprintf returns the length it wanted, not what fitted, so the buffer must hold the whole line
  // or this subtraction wraps round.
  const auto room = [&] { return capacity - static_cast<std::size_t>(n); };
  if (total >= 0) {
    n += std::snprintf(out + n, room(), " of %.1f MB",
                       static_cast<double>(total) / 1e6);
  }
  if (milliseconds > 0) {
    const double rate = static_cast<double>(bytes) * 1000.0 /
                        static_cast<double>(milliseconds);
    n += std::snprintf(out + n, room(), ", %.1f MB/s", rate / 1e6);
    // Guards against dividing by zero and against a negative time. With 120 of 400 MB read in 2000
    // ms, the rate is 60 MB/s and 280 / 60 + 0.5 truncates to 5: "0:05 left".
    if (total >= 0 && rate > 0 && bytes <= total) {
      char left[32];
      append_duration(static_cast<std::int64_t>(
                          static_cast<double>(total - bytes) / rate + 0.5),
                      left, sizeof left);
      n += std::snprintf(out + n, room(), ", %s left", left);
    }
  }
  return static_cast<std::size_t>(n);
}

BatchProgress::BatchProgress(std::int64_t listings, std::int64_t total_bytes,
                             Sink sink, Clock clock)
    : listings_(listings), total_(total_bytes), line_(sink, clock) {}

void BatchProgress::update(std::int64_t done, std::int64_t bytes) {
  // Asked first, so calls between two showings skip the formatting.
  if (!line_.due()) return;
  char text[ProgressLine::kLongest + 1];
  line_.show(text, progress_text(done, listings_, bytes, total_,
                                 line_.elapsed(), text, sizeof text));
}

}  // namespace msgdecode::batch
