// The progress line of msgdecode-batch on the standard error stream: how
// many listings are done, how many bytes of them have been read, the rate
// and the time left, on one line written over in place at most four
// times a second, after the first half second (a short run shows none),
// and cleared at the end.
//   "msgdecode-batch: 3 of 16 listings, 120.5 MB of 400.0 MB, 85.2 MB/s,
//    0:03 left"
//   "msgdecode-batch: 0 of 1 listings, 12.3 MB, 8.1 MB/s"   (no size known)
#ifndef MSGDECODE_BATCH_PROGRESS_H_
#define MSGDECODE_BATCH_PROGRESS_H_

#include <cstddef>
#include <cstdint>

#include "runtime/progress_line.h"

namespace msgdecode::batch {

class BatchProgress {
 public:
  using Sink = ProgressLine::Sink;
  using Clock = ProgressLine::Clock;

  // total_bytes: the listings' sizes together, -1 when one is not known.
  BatchProgress(std::int64_t listings, std::int64_t total_bytes, Sink sink,
                Clock clock);

  // With `done` listings done and `bytes` read: the line written when its
  // time has come.
  void update(std::int64_t done, std::int64_t bytes);
  // Clears the line; false when none is shown. Before other output goes to
  // the terminal: show_again then writes the same line below it.
  bool hide() { return line_.hide(); }
  void show_again() { line_.show_again(); }
  void finish() { line_.hide(); }

 private:
  std::int64_t listings_;
  std::int64_t total_;
  ProgressLine line_;
};

// The line for these figures, without "\r": "msgdecode-batch: 3 of 16
// listings, 120.5 MB of 400.0 MB, 85.2 MB/s, 0:03 left"; the rate and the
// time left only when time has gone by, the time left only with a total.
// Gives its length.
std::size_t progress_text(std::int64_t done, std::int64_t listings,
                          std::int64_t bytes, std::int64_t total,
                          std::int64_t milliseconds, char* out,
                          std::size_t capacity);

}  // namespace msgdecode::batch

#endif  // MSGDECODE_BATCH_PROGRESS_H_
