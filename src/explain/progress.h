// Progress of a long report on a terminal: how much of the listing has been
// read, on one line of the standard error stream that is written over in
// place, at most four times a second, and cleared at the end. The clock is
// looked at once per block, so a slow feed shows its progress as well as a
// fast disk.
//   "msgdecode-explain: 12.3 MB of 45.6 MB read (26%)"
//   "msgdecode-explain: 12.3 MB read"         (a pipe: no size known)
#ifndef MSGDECODE_EXPLAIN_PROGRESS_H_
#define MSGDECODE_EXPLAIN_PROGRESS_H_

#include <cstddef>
#include <cstdint>

#include "runtime/progress_line.h"

namespace msgdecode {

class Progress {
 public:
  using Sink = ProgressLine::Sink;
  using Clock = ProgressLine::Clock;

  // total_bytes is the listing's size, or -1 when it is not known.
  Progress(std::int64_t total_bytes, Sink sink, Clock clock);

  // Called once per block as the listing is read, with the bytes read so
  // far: one look at the clock (tens of nanoseconds), and a line written
  // when its time has come.
  void advance(std::int64_t bytes_read) { check(bytes_read); }
  // Clears the line; false when none is shown. Before other output goes to
  // the terminal: show_again then writes the same line below it.
  bool hide() { return line_.hide(); }
  void show_again() { line_.show_again(); }
  // Clears the line at the end, if one is shown.
  void finish() { line_.hide(); }

 private:
  void check(std::int64_t bytes_read);

  std::int64_t total_;
  ProgressLine line_;
};

}  // namespace msgdecode

#endif  // MSGDECODE_EXPLAIN_PROGRESS_H_
