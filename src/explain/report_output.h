// The output buffer of the report: lines are gathered in 64 KiB and handed
// to a sink, whole lines at a time, when the buffer fills and at the end, so
// that a report of a million lines costs a few hundred writes and a
// terminal that also shows the progress line gets no line cut in two.
#ifndef MSGDECODE_EXPLAIN_REPORT_OUTPUT_H_
#define MSGDECODE_EXPLAIN_REPORT_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace msgdecode {

// Where the report's bytes go: returns 0, or the system code of a failed
// write (the standard output stream through write_standard_output, or a
// string in a test).
using ReportSink = std::int32_t (*)(void* context, const char* bytes,
                                    std::size_t length);

class ReportOutput {
 public:
  static constexpr std::size_t kBufferSize = 65536;

  ReportOutput(ReportSink sink, void* context)
      : sink_(sink), context_(context) {}
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;

  void append(std::string_view bytes);
  void append(char byte) {
    if (used_ == kBufferSize) write_lines();
    buffer_[used_++] = byte;
  }
  // A whole number in decimal: -6002, 0, 123456.
  void append_number(std::int64_t value);

  // Hands every byte held to the sink.
  void flush() { write_buffer(); }

  // 0, or the system code of the first write that failed; every byte after
  // a failure is dropped.
  std::int32_t failure() const { return failure_; }

 private:
  void write_buffer();
  // Hands over the lines the full buffer holds, keeping the start of the
  // last one.
  void write_lines();

  ReportSink sink_;
  void* context_;
  std::int32_t failure_ = 0;
  std::size_t used_ = 0;
  char buffer_[kBufferSize];
};

}  // namespace msgdecode

#endif  // MSGDECODE_EXPLAIN_REPORT_OUTPUT_H_
