// A progress line on a terminal: one line of the standard error stream
// written over in place, first after half a second and then at most four
// times a second, padded over a longer line shown before, and cleared
// before other output or at the end. The programs give it their texts:
//   line.due() -> true from 500 ms on; line.show("read 12.3 MB", 12)
//   writes "\rread 12.3 MB"; line.hide() writes "\r" 12 blanks "\r".
#ifndef MSGDECODE_RUNTIME_PROGRESS_LINE_H_
#define MSGDECODE_RUNTIME_PROGRESS_LINE_H_

#include <cstddef>
#include <cstdint>

namespace msgdecode {

class ProgressLine {
 public:
  using Sink = void (*)(const char* bytes, std::size_t length);
  using Clock = std::int64_t (*)();  // milliseconds from any fixed start

  static constexpr std::int64_t kFirstShow = 500;
  static constexpr std::int64_t kInterval = 250;
  static constexpr std::size_t kLongest = 190;  // characters of a line

  // Looks at the clock once: the start.
  ProgressLine(Sink sink, Clock clock);

  // One look at the clock: whether a line is to be shown now (the next one
  // then not before kInterval from now).
  bool due();
  // Milliseconds from the start to the last look at the clock.
  std::int64_t elapsed() const { return now_ - start_; }

  // Writes "\r" and the text (its first kLongest characters), blanks over
  // the rest of a longer line shown before.
  void show(const char* text, std::size_t length);
  // Clears the line; false when none is shown. Before other output goes to
  // the terminal: show_again then writes the same line below it.
  bool hide();
  void show_again();

  // Milliseconds of the system's steady clock.
  static std::int64_t steady_milliseconds();

 private:
  Sink sink_;
  Clock clock_;
  std::int64_t start_;
  std::int64_t now_;
  std::int64_t next_show_;
  std::size_t shown_ = 0;  // characters of the line on the terminal
  char line_[kLongest + 2];  // the line last shown, "\r" first
  std::size_t line_length_ = 0;
};

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_PROGRESS_LINE_H_
