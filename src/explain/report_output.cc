/*
 * Gathers the report's bytes in a fixed buffer and hands them to the sink when it is full or
 * flushed; after a failed write the buffer still fills and empties, but the sink is not called
 * again.
 */
#include "explain/report_output.h"

#include <charconv>
#include <cstring>

namespace msgdecode {

void ReportOutput::append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used_ == kBufferSize) write_lines();
    const std::size_t room = kBufferSize - used_;
    const std::size_t n = bytes.size() < room ? bytes.size() : room;
    std::memcpy(buffer_ + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
  }
}

void ReportOutput::append_number(std::int64_t value) {
  char digits[24];
  const std::to_chars_result end =
      std::to_chars(digits, digits + sizeof digits, value);
  append(std::string_view(digits, static_cast<std::size_t>(end.ptr - digits)));
}

void ReportOutput::write_buffer() {
  if (used_ > 0 && failure_ == 0) failure_ = sink_(context_, buffer_, used_);
  used_ = 0;
}

void ReportOutput::write_lines() {
  // With "ab\ncd" held, whole becomes 3: "ab\n" goes out and "cd" moves to the front.
  std::size_t whole = used_;
  while (whole > 0 && buffer_[whole - 1] != '\n') --whole;
  if (whole == 0) {
    write_buffer();  // one line longer than the buffer
    return;
  }
  if (failure_ == 0) failure_ = sink_(context_, buffer_, whole);
  std::memmove(buffer_, buffer_ + whole, used_ - whole);
  used_ -= whole;
}

}  // namespace msgdecode
